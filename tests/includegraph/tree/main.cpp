#include "main.h"
#include "About.h"
