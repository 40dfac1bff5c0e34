// mojihyo and tblit: any text, size and place, onto a small target
#include <cstring>

#include "fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* d, std::size_t n) {
  fz::window();
  static const bool once = (nm::init(), true);
  (void)once;
  double v[3] = {0, 0, 20};
  if (n >= sizeof v) std::memcpy(v, d, sizeof v), d += sizeof v, n -= sizeof v;
  surf_ptr s(SDL_CreateRGBSurfaceWithFormat(0, 53, 41, 32, nm::dispfmt()));
  const nm::col c{Uint8(n), Uint8(n * 7), Uint8(n * 13)};
  fz::run([&] { nm::mojihyo(fz::str(d, n), s.get(), c, v[2], v[0], v[1]); });
  fz::run([&] { nm::tblit(int(n % 545) - 1, s.get(), v[0], v[1], v[2], c); });
  return 0;
}
