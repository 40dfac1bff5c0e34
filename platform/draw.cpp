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

cap capsule(int x0, int y0, int x1, int y1, int w) {
  cap c{};
  c.w = w;
  if (w <= 0) return c;
  const double off = (w & 1) ? 0.5 : 0.0;
  c.ax = x0 + off, c.ay = y0 + off, c.bx = x1 + off, c.by = y1 + off;
  c.r = w / 2.0, c.rr = c.r * c.r;
  c.dx = c.bx - c.ax, c.dy = c.by - c.ay, c.l2 = c.dx * c.dx + c.dy * c.dy, c.l = std::sqrt(c.l2);
  c.ylo = static_cast<int>(std::floor(std::min(c.ay, c.by) - c.r));
  c.yhi = static_cast<int>(std::ceil(std::max(c.ay, c.by) + c.r));
  c.xlo = static_cast<int>(std::floor(std::min(c.ax, c.bx) - c.r));
  c.xhi = static_cast<int>(std::ceil(std::max(c.ax, c.bx) + c.r));
  return c;
}

bool capspan(const cap& c, int y, int xmin, int xmax, int& x0, int& x1) {
  if (c.w <= 0) return false;
  const double eps = 1e-9;
  const double yc = y + 0.5;
  double lo = HUGE_VAL, hi = -HUGE_VAL;
  // the two end discs
  for (int e = 0; e < 2; e++) {
    double ex = e ? c.bx : c.ax, ey = e ? c.by : c.ay, d = yc - ey;
    if (d * d <= c.rr + eps) {
      double h = std::sqrt(std::max(c.rr - d * d, 0.0));
      lo = std::min(lo, ex - h);
      hi = std::max(hi, ex + h);
    }
  }
  // the band between them: 0 <= projection <= l2 and |cross| <= r*l
  if (c.l2 > 0) {
    double plo, phi, qlo, qhi;
    double pb = (yc - c.ay) * c.dy - c.ax * c.dx;  // projection = dx*x + pb
    double qb = -c.ax * c.dy - (yc - c.ay) * c.dx; // cross = dy*x + qb
    if (band(c.dx, pb, 0, c.l2, plo, phi) && band(c.dy, qb, -c.r * c.l - eps, c.r * c.l + eps, qlo, qhi)) {
      double a = std::max(plo, qlo), b = std::min(phi, qhi);
      if (a <= b) {
        lo = std::min(lo, a);
        hi = std::max(hi, b);
      }
    }
  }
  if (lo > hi) return false;
  // pixels whose centre x + 0.5 lies in [lo, hi]
  double fx0 = std::ceil(lo - 0.5 - eps), fx1 = std::floor(hi - 0.5 + eps);
  fx0 = std::max(fx0, static_cast<double>(xmin));
  fx1 = std::min(fx1, static_cast<double>(xmax));
  if (fx0 > fx1) return false;
  x0 = static_cast<int>(fx0), x1 = static_cast<int>(fx1);
  return true;
}

void line(SDL_Surface* s, int x0, int y0, int x1, int y1, int w, SDL_Color c) {
  if (w <= 0) return;
  const cap k = capsule(x0, y0, x1, y1, w);
  const SDL_Rect& cr = s->clip_rect;
  // rows and columns the capsule can touch, met with the clip rect
  const int ylo = std::max(k.ylo, cr.y), yhi = std::min(k.yhi, cr.y + cr.h - 1);
  if (ylo > yhi || k.xhi < cr.x || k.xlo >= cr.x + cr.w) return;

  lock lk(s);
  if (!lk.ok) return;
  Uint32 pix = map(s, c);
  for (int y = ylo; y <= yhi; y++) {
    int a, b;
    if (capspan(k, y, cr.x, cr.x + cr.w - 1, a, b)) span(s, y, a, b, pix);
  }
}

} // namespace dr
