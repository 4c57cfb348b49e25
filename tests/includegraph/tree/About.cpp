#include "About.h"
#include <shell/window.h>
