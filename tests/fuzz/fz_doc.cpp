// doc::read: whatever it accepts passes the checks and writes back to a
// file that reads as the same state, byte for byte the same file again;
// whatever it refuses leaves the state as it was and says why on one line
#include <cstdlib>

#include "doc.h"
#include "fuzz.h"

static bool same(const doc::state& a, const doc::state& b) {
  return a.editor_x == b.editor_x && a.editor_y == b.editor_y && a.pointer_x == b.pointer_x &&
         a.pointer_y == b.pointer_y && a.temp_p == b.temp_p && a.senpx == b.senpx && a.pxx == b.pxx &&
         a.list == b.list;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* d, std::size_t n) {
  doc::state s;
  s.editor_x = 3, s.pointer_x = 3;
  const doc::state was = s;
  if (const failure why = doc::read(reinterpret_cast<const char*>(d), n, s)) {
    if (why->empty() || why->find('\n') != std::string::npos || !same(s, was)) std::abort();
    return 0;
  }
  if (doc::check(s)) std::abort();
  const std::string f = doc::write(s);
  doc::state t;
  if (doc::read(f.data(), f.size(), t) || !same(s, t) || doc::write(t) != f) std::abort();
  return 0;
}
