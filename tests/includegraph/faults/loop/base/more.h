#pragma once
#include "errors.h"
