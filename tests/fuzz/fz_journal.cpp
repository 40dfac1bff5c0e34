// journal::replay: whatever a recovery journal holds, it is played into the
// editor or refused with one line; what it plays, its whole records alone
// play again to the same drawing
#include <cstdlib>
#include <sstream>

#include "fuzz.h"
#include "index.h"
#include "journal.h"

static std::string drawing() {
  std::ostringstream o;
  o << idx::pointer_x << "," << idx::pointer_y << " " << idx::temp_p.x << "," << idx::temp_p.y << " " << idx::senpx
    << " " << idx::pxx << " " << idx::editor_x << "x" << idx::editor_y << ":";
  for (const idx::seg& s : idx::p_list) o << " " << s[0].x << "," << s[0].y << "-" << s[1].x << "," << s[1].y;
  return o.str();
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* d, std::size_t n) {
  const std::string t(reinterpret_cast<const char*>(d), n);
  std::size_t used = 0;
  if (const failure why = idx::journal::replay(t, &used)) {
    if (why->empty() || why->find('\n') != std::string::npos) std::abort();
    return 0;
  }
  if (used > n) std::abort();
  const std::string a = drawing();
  std::size_t again = 0;
  if (idx::journal::replay(t.substr(0, used), &again) || again != used || drawing() != a) std::abort();
  return 0;
}
