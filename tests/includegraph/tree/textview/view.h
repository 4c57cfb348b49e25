#pragma once
#include "../document/text.h"
