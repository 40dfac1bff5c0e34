// the wide-line rasteriser as it was before rows were skipped and band
// edges evaluated without divisions: the reference its pixels are held to
#pragma once
#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace ref {

// one row of pixels [x0, x1], clipped
inline void span(SDL_Surface* s, int y, int x0, int x1, Uint32 pix) {
  const SDL_Rect& cr = s->clip_rect;
  if (y < cr.y || y >= cr.y + cr.h) return;
  x0 = std::max(x0, cr.x);
  x1 = std::min(x1, cr.x + cr.w - 1);
  if (x0 > x1) return;
  auto* row = static_cast<std::uint8_t*>(s->pixels) + static_cast<std::ptrdiff_t>(y) * s->pitch;
  int n = x1 - x0 + 1;
  switch (s->format->BytesPerPixel) {
  case 4: {
    auto* p = reinterpret_cast<std::uint32_t*>(row) + x0;
    std::fill(p, p + n, pix);
    break;
  }
  case 2: {
    auto* p = reinterpret_cast<std::uint16_t*>(row) + x0;
    std::fill(p, p + n, static_cast<std::uint16_t>(pix));
    break;
  }
  case 1:
    std::memset(row + x0, static_cast<int>(pix), static_cast<std::size_t>(n));
    break;
  default: { // 3 bytes: copy the pixel's bytes as the format stores them
    std::uint8_t b[4];
    std::memcpy(b, &pix, 4);
    const std::uint8_t* src = b;
#if SDL_BYTEORDER == SDL_BIG_ENDIAN
    src = b + 1;
#endif
    for (std::uint8_t* p = row + x0 * 3; n--; p += 3) std::memcpy(p, src, 3);
  }
  }
}

inline Uint32 map(SDL_Surface* s, SDL_Color c) { return SDL_MapRGBA(s->format, c.r, c.g, c.b, c.a); }

// [lo, hi] of x where a*x + b lies in [mn, mx]; false when empty
inline bool band(double a, double b, double mn, double mx, double& lo, double& hi) {
  if (a == 0) {
    if (b < mn || b > mx) return false;
    lo = -HUGE_VAL;
    hi = HUGE_VAL;
    return true;
  }
  lo = (mn - b) / a;
  hi = (mx - b) / a;
  if (lo > hi) std::swap(lo, hi);
  return true;
}

inline void line(SDL_Surface* s, long long x0, long long y0, long long x1, long long y1, int w, SDL_Color c) {
  if (w <= 0) return;
  const double off = (w & 1) ? 0.5 : 0.0;
  const double ax = double(x0) + off, ay = double(y0) + off, bx = double(x1) + off, by = double(y1) + off;
  const double r = w / 2.0, rr = r * r;
  const SDL_Rect& cr = s->clip_rect;

  // rows and columns the capsule can touch, met with the clip rect
  // (clamped in double first: far ends do not fit an int)
  int ylo = static_cast<int>(std::max(std::floor(std::min(ay, by) - r), double(cr.y)));
  int yhi = static_cast<int>(std::min(std::ceil(std::max(ay, by) + r), double(cr.y + cr.h - 1)));
  double xlo = std::floor(std::min(ax, bx) - r);
  double xhi = std::ceil(std::max(ax, bx) + r);
  if (ylo > yhi || xhi < cr.x || xlo >= cr.x + cr.w) return;

  Uint32 pix = map(s, c);
  const double dx = bx - ax, dy = by - ay, l2 = dx * dx + dy * dy, l = std::sqrt(l2);
  const double eps = 1e-9;

  for (int y = ylo; y <= yhi; y++) {
    const double yc = y + 0.5;
    double lo = HUGE_VAL, hi = -HUGE_VAL;
    // the two end discs
    for (int e = 0; e < 2; e++) {
      double ex = e ? bx : ax, ey = e ? by : ay, d = yc - ey;
      if (d * d <= rr + eps) {
        double h = std::sqrt(std::max(rr - d * d, 0.0));
        lo = std::min(lo, ex - h);
        hi = std::max(hi, ex + h);
      }
    }
    // the band between them: 0 <= projection <= l2 and |cross| <= r*l
    if (l2 > 0) {
      double plo, phi, qlo, qhi;
      double pb = (yc - ay) * dy - ax * dx;    // projection = dx*x + pb
      double qb = -ax * dy - (yc - ay) * dx;   // cross = dy*x + qb
      if (band(dx, pb, 0, l2, plo, phi) && band(dy, qb, -r * l - eps, r * l + eps, qlo, qhi)) {
        double a = std::max(plo, qlo), b = std::min(phi, qhi);
        if (a <= b) {
          lo = std::min(lo, a);
          hi = std::max(hi, b);
        }
      }
    }
    if (lo > hi) continue;
    // pixels whose centre x + 0.5 lies in [lo, hi]
    double fx0 = std::ceil(lo - 0.5 - eps), fx1 = std::floor(hi - 0.5 + eps);
    fx0 = std::max(fx0, static_cast<double>(cr.x));
    fx1 = std::min(fx1, static_cast<double>(cr.x + cr.w - 1));
    if (fx0 > fx1) continue;
    span(s, y, static_cast<int>(fx0), static_cast<int>(fx1), pix);
  }
}

} // namespace ref
