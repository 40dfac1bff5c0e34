#include "nmlib.h"

namespace nm {

const double nomoka_lib_version = 1.0;

} // namespace nm
