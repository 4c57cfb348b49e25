#pragma once
#include "base/errors.h"
