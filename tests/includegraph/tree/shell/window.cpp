#include "window.h"
#include <sys/stat.h>
