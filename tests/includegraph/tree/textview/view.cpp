#include "view.h"
#ifdef SOMETHING
  #  include "document/../base/errors.h"
#endif
