// the program's vector width, gfx::vector(), in a file of its own: a
// benchmark that sets the width beside the editor's frames links its own
// vector() in place of this one, and the program keeps no switch for it
#include <libintl.h>

#include <cstdio>
#include <cstdlib>

#include "gfx.h"

namespace gfx {

int vector() {
  // read once: every frame draws at the same width
  static const int v = [] {
    const char* e = std::getenv("MIRUTERA_VECTOR");
    const int most = widest(), a = asked(e, most);
    if (a >= 0) return a;
    std::fprintf(stderr,
                 gettext("mirutera: MIRUTERA_VECTOR is '%s', not 512, 256 or 0: the widest this processor has "
                         "(%d) is used\n"),
                 e, most);
    return most;
  }();
  return v;
}

} // namespace gfx
