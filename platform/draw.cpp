#include "draw.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace dr {

namespace {

// locks the surface for direct writes when it needs it (RLE surfaces)
struct lock {
  SDL_Surface* s;
  bool ok;
  explicit lock(SDL_Surface* s_) : s(s_), ok(!SDL_MUSTLOCK(s_) || SDL_LockSurface(s_) == 0) {}
  ~lock() {
    if (ok && SDL_MUSTLOCK(s)) SDL_UnlockSurface(s);
  }
};

// one row of pixels [x0, x1], clipped
void span(SDL_Surface* s, int y, int x0, int x1, Uint32 pix) {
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

Uint32 map(SDL_Surface* s, SDL_Color c) { return SDL_MapRGBA(s->format, c.r, c.g, c.b, c.a); }

// [lo, hi] of x where a*x + b lies in [mn, mx]; false when empty
bool band(double a, double b, double mn, double mx, double& lo, double& hi) {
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

} // namespace

void rect(SDL_Surface* s, int x, int y, int w, int h, SDL_Color c) {
  if (w <= 0 || h <= 0) return;
  SDL_Rect r{x, y, w, h};
  SDL_FillRect(s, &r, map(s, c)); // clips, and writes without blending
}

// a ring's spans relative to its centre; the editor draws thousands of rings
// of one size per frame, so the last size's table is kept
struct rspan {
  int dy, x0, x1;
};
static const std::vector<rspan>& ring_spans(int r, int t) {
  static int lr = -1, lt = -1;
  static std::vector<rspan> tab;
  if (r == lr && t == lt) return tab;
  auto isqrt = [](int v) { // largest x with x * x <= v
    int x = static_cast<int>(std::sqrt(static_cast<double>(v)));
    while ((x + 1) * (x + 1) <= v) x++;
    while (x * x > v) x--;
    return x;
  };
  tab.clear();
  const int in = std::max(r - t, 0);
  for (int dy = -r; dy <= r; dy++) {
    int xo = isqrt(r * r - dy * dy);
    int ri = in * in - dy * dy; // inside the hole when dx * dx <= ri
    if (ri < 0 || t >= r) {
      tab.push_back({dy, -xo, xo});
      continue;
    }
    int xi = isqrt(ri);
    if (xi + 1 > xo) continue;
    tab.push_back({dy, -xo, -xi - 1});
    tab.push_back({dy, xi + 1, xo});
  }
  lr = r, lt = t;
  return tab;
}

void ring(SDL_Surface* s, int cx, int cy, int r, int t, SDL_Color c) {
  const SDL_Rect& cr = s->clip_rect;
  if (r < 0 || cx + r < cr.x || cx - r >= cr.x + cr.w || cy + r < cr.y || cy - r >= cr.y + cr.h) return;
  const std::vector<rspan>& tab = ring_spans(r, t);
  lock lk(s);
  if (!lk.ok) return;
  const Uint32 pix = map(s, c);
  const bool inside = cx - r >= cr.x && cx + r < cr.x + cr.w && cy - r >= cr.y && cy + r < cr.y + cr.h;
  if (inside && s->format->BytesPerPixel == 4) { // the common case, without clipping
    auto* base = static_cast<std::uint8_t*>(s->pixels);
    for (const rspan& sp : tab) {
      auto* row = reinterpret_cast<std::uint32_t*>(base + static_cast<std::ptrdiff_t>(cy + sp.dy) * s->pitch);
      std::fill(row + cx + sp.x0, row + cx + sp.x1 + 1, pix);
    }
    return;
  }
  for (const rspan& sp : tab) span(s, cy + sp.dy, cx + sp.x0, cx + sp.x1, pix);
}

// pixels x0..x1 of a 32-bit row, two at a time
static inline void fill32(std::uint32_t* p, int n, std::uint32_t v) {
  const std::uint64_t vv = static_cast<std::uint64_t>(v) << 32 | v;
  if ((reinterpret_cast<std::uintptr_t>(p) & 4) && n > 0) *p++ = v, n--;
  for (; n >= 2; n -= 2, p += 2) std::memcpy(p, &vv, 8);
  if (n > 0) *p = v;
}

void line(SDL_Surface* s, long long x0, long long y0, long long x1, long long y1, int w, SDL_Color c) {
  if (w <= 0) return;
  const double off = (w & 1) ? 0.5 : 0.0;
  const double ax = double(x0) + off, ay = double(y0) + off, bx = double(x1) + off, by = double(y1) + off;
  const double r = w / 2.0, rr = r * r;
  const SDL_Rect& cr = s->clip_rect;

  // rows and columns the capsule can touch, met with the clip rect
  double fy0 = std::floor(std::min(ay, by) - r), fy1 = std::ceil(std::max(ay, by) + r);
  const double fx0 = std::floor(std::min(ax, bx) - r), fx1 = std::ceil(std::max(ax, bx) + r);
  if (fx1 < cr.x || fx0 >= cr.x + cr.w || fy1 < cr.y || fy0 >= cr.y + cr.h) return;
  // a slanted line crosses the clip rect's columns in only some of its rows:
  // the part of it within r (and a pixel) of those columns, and its rows
  if (ax != bx) {
    const double xa = cr.x - r - 1, xb = cr.x + cr.w + r + 1;
    double t0 = (xa - ax) / (bx - ax), t1 = (xb - ax) / (bx - ax);
    if (t0 > t1) std::swap(t0, t1);
    t0 = std::max(t0, 0.0), t1 = std::min(t1, 1.0);
    if (t0 > t1) return;
    const double ya = ay + t0 * (by - ay), yb = ay + t1 * (by - ay);
    fy0 = std::max(fy0, std::floor(std::min(ya, yb) - r - 1));
    fy1 = std::min(fy1, std::ceil(std::max(ya, yb) + r + 1));
  }
  const int ylo = static_cast<int>(std::max(fy0, static_cast<double>(cr.y)));
  const int yhi = static_cast<int>(std::min(fy1, static_cast<double>(cr.y + cr.h - 1)));
  if (ylo > yhi) return;

  lock lk(s);
  if (!lk.ok) return;
  Uint32 pix = map(s, c);
  const double dx = bx - ax, dy = by - ay, l2 = dx * dx + dy * dy, l = std::sqrt(l2);
  const double eps = 1e-9;
  const double cx0 = cr.x, cx1 = cr.x + cr.w - 1;
  const bool four = s->format->BytesPerPixel == 4;
  auto* base = static_cast<std::uint8_t*>(s->pixels);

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
    double px0 = std::ceil(lo - 0.5 - eps), px1 = std::floor(hi - 0.5 + eps);
    px0 = std::max(px0, cx0);
    px1 = std::min(px1, cx1);
    if (px0 > px1) continue;
    const int i0 = static_cast<int>(px0), i1 = static_cast<int>(px1);
    if (four)
      fill32(reinterpret_cast<std::uint32_t*>(base + static_cast<std::ptrdiff_t>(y) * s->pitch) + i0, i1 - i0 + 1,
             pix);
    else
      span(s, y, i0, i1, pix);
  }
}

} // namespace dr
