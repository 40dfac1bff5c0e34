// tedit: any cell string at any place and size, onto a small target
#include <cstring>

#include "fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* d, std::size_t n) {
  double v[3] = {0, 0, 40};
  if (n >= sizeof v) std::memcpy(v, d, sizeof v), d += sizeof v, n -= sizeof v;
  surf_ptr s(SDL_CreateRGBSurfaceWithFormat(0, 61, 47, 32, SDL_PIXELFORMAT_RGBA32));
  fz::run([&] { nm::tedit(fz::str(d, n), s.get(), v[0], v[1], v[2], {1, 2, 3, 4}); });
  return 0;
}
