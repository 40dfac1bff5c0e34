// wide lines drawn row by row into RGBA bytes, for images too large to hold:
// the pixels are exactly gfx::line's on a whole image. pure logic, and safe
// to read from many threads once made.
#pragma once
#include <cstdint>
#include <vector>

#include "gfx.h"

namespace rast {

struct line {
  int x0, y0, x1, y1, w;
};

struct scene {
  int w, h;
  std::uint8_t ground[4], ink[4];
  std::vector<gfx::cap> caps;
  int brows;                          // rows per bucket
  std::vector<std::vector<int>> bk;   // the caps that can touch each bucket
};

// a w x h image of ground with the lines in ink (R, G, B, A each)
scene make(int w, int h, const std::vector<line>& lines, const std::uint8_t ground[4], const std::uint8_t ink[4]);

// pixels [x0, x1) of row y, 4 bytes each, into out
void row(const scene& s, int y, int x0, int x1, std::uint8_t* out);

} // namespace rast
