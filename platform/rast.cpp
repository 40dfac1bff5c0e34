#include "rast.h"

#include <algorithm>
#include <cstring>

namespace rast {

scene make(int w, int h, const std::vector<line>& lines, const std::uint8_t ground[4], const std::uint8_t ink[4]) {
  scene s;
  s.w = w, s.h = h;
  std::memcpy(s.ground, ground, 4);
  std::memcpy(s.ink, ink, 4);
  // a row looks only at the lines of its bucket; at most 1024 buckets keep
  // the table small for any height
  const long long hh = h, nb = std::max(1LL, std::min(1024LL, (hh + 63) / 64));
  s.brows = int((hh + nb - 1) / nb);
  s.bk.resize(size_t((hh + s.brows - 1) / s.brows));
  for (const line& l : lines) {
    gfx::cap c = gfx::capsule(l.x0, l.y0, l.x1, l.y1, l.w);
    if (c.w <= 0 || c.yhi < 0 || c.ylo >= h || c.xhi < 0 || c.xlo >= w) continue;
    const int i = int(s.caps.size());
    s.caps.push_back(c);
    const int b0 = std::max(c.ylo, 0) / s.brows, b1 = std::min(c.yhi, h - 1) / s.brows;
    for (int b = b0; b <= b1; b++) s.bk[size_t(b)].push_back(i);
  }
  return s;
}

// n copies of the 4-byte pixel p, by doubling
static void fill(std::uint8_t* out, const std::uint8_t* p, size_t n) {
  if (!n) return;
  std::memcpy(out, p, 4);
  size_t have = 1;
  while (have < n) {
    const size_t k = std::min(have, n - have);
    std::memcpy(out + have * 4, out, k * 4);
    have += k;
  }
}

void row(const scene& s, int y, int x0, int x1, std::uint8_t* out) {
  fill(out, s.ground, size_t(x1 - x0));
  for (int i : s.bk[size_t(y / s.brows)]) {
    const gfx::cap& c = s.caps[size_t(i)];
    int a, b;
    if (y < c.ylo || y > c.yhi || c.xhi < x0 || c.xlo >= x1) continue;
    if (gfx::capspan(c, y, x0, x1 - 1, a, b)) fill(out + size_t(a - x0) * 4, s.ink, size_t(b - a + 1));
  }
}

} // namespace rast
