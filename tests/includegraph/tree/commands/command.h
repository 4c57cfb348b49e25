#pragma once
#include <textview/view.h>
#include <vector>
