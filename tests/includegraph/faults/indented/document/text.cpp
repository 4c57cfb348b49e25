#include "text.h"
#if 1
  #  include "shell/timer.h"
#endif
