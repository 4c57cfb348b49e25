#pragma once
# include <locale/names.h>
