#pragma once
#include "commands/command.h"
#include "timer.h"
