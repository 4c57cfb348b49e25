#include "About.h"
#include "main.h"
