// the drawing as a file
#include "internal.h"

namespace idx {
void savefile(bool) {}
void openfile() {}
} // namespace idx
