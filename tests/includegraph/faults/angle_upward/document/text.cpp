#include "text.h"
#include <textview/caret.h>
