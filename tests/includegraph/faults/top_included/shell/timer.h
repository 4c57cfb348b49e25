#pragma once
#include "About.h"
