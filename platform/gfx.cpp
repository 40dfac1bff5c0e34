// the drawing primitives of gfx.h. a line's pixels are those of one rule
// (row_exact); spans() reaches them by faster arithmetic where that is sure
// to agree. what is kept between calls to go faster is in one object a
// thread (kept, below); the vector width is chosen once (vector.cpp)
#include "gfx.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "px.h"

#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
#include <immintrin.h>
#define GFX_X86 1
#endif

namespace gfx {

namespace {

// one row of pixels [x0, x1], clipped
void span(SDL_Surface* s, int y, int x0, int x1, Uint32 pix) {
  const SDL_Rect& cr = s->clip_rect;
  if (y < cr.y || y >= cr.y + cr.h) return;
  x0 = std::max(x0, cr.x);
  x1 = std::min(x1, cr.x + cr.w - 1);
  if (x0 > x1) return;
  Uint8* row = px::row(s, y);
  int n = x1 - x0 + 1;
  px::bpp(s, [&](auto k) {
    constexpr int N = decltype(k)::v;
    if constexpr (N == 4) {
      auto* p = reinterpret_cast<std::uint32_t*>(row) + x0;
      std::fill(p, p + n, pix);
    } else if constexpr (N == 2) {
      auto* p = reinterpret_cast<std::uint16_t*>(row) + x0;
      std::fill(p, p + n, static_cast<std::uint16_t>(pix));
    } else if constexpr (N == 1) {
      std::memset(row + x0, static_cast<int>(pix), static_cast<std::size_t>(n));
    } else {
      for (Uint8* p = row + x0 * 3; n--; p += 3) px::put<3>(p, pix);
    }
  });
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

// n pixels of a 32-bit row from p, four at a time
static inline void fill32(std::uint32_t* p, int n, std::uint32_t v) {
  const std::uint32_t q[4] = {v, v, v, v};
  for (; n >= 4; n -= 4, p += 4) std::memcpy(p, q, 16);
  if (n >= 2) std::memcpy(p, q, 8), p += 2, n -= 2;
  if (n > 0) *p = v;
}

int widest() {
#ifdef GFX_X86
  __builtin_cpu_init(); // this may run before the library's own constructor
  if (__builtin_cpu_supports("avx512f")) return 512;
  if (__builtin_cpu_supports("avx2")) return 256;
#endif
  return 0;
}

int asked(const char* text, int most) {
  if (!text || !*text) return most;
  for (const int v : {512, 256, 0})
    if (std::strcmp(text, std::to_string(v).c_str()) == 0) return std::min(v, most);
  return -1;
}

// the width a caller gives, cut to what the processor has
static int usable(int v) {
  static const int can = widest();
  return std::min(v, can);
}

failure rect(SDL_Surface* s, int x, int y, int w, int h, SDL_Color c) {
  if (w <= 0 || h <= 0) return std::nullopt;
  SDL_Rect r{x, y, w, h};
  px::lock lk(s); // SDL fills no RLE surface unlocked
  if (!lk.ok) return std::string(lk.why);
  if (SDL_FillRect(s, &r, map(s, c)) != 0) return std::string(SDL_GetError()); // clips, writes without blending
  return std::nullopt;
}

// a ring's spans relative to its centre
struct rspan {
  int dy, x0, x1;
};

// a short line's spans relative to its first end (see shape())
struct rel {
  int dy, x0, x1;
};

// what drawing keeps between calls only to go faster; no pixel depends on
// it, and each part is made again when what it was made for changes. one a
// thread, and no lock: the editor's tiles are drawn on helper threads at
// once, each with its own; a reference into it never leaves its thread
struct kept {
  // the last ring size's spans: a frame draws thousands of rings of one size
  struct {
    int r = -1, t = -1;
    std::vector<rspan> tab;
  } ring;
  // short lines' spans by (dx, dy, width), up to 4096 of them
  std::unordered_map<std::uint64_t, std::vector<rel>> shapes;
  // cover::paint's eight pixels for each byte of bits, in colours b and f
  struct {
    std::uint32_t pat[256][8];
    Uint32 b = 0, f = 0;
    bool made = false;
  } eight;
  // cover::paint's rings: each ring row across a rect, for the grid's
  // columns and the rect it was made for (a frame paints in parts)
  struct {
    std::vector<std::uint64_t> pat;
    long long x0 = 0, nx = -1;
    int p = 0, r = -1, t = -1, x = 0, w = -1;
  } grid;
};
static thread_local kept here;

static const std::vector<rspan>& ring_spans(int r, int t) {
  std::vector<rspan>& tab = here.ring.tab;
  if (r == here.ring.r && t == here.ring.t) return tab;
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
  here.ring.r = r, here.ring.t = t;
  return tab;
}

failure ring(SDL_Surface* s, int cx, int cy, int r, int t, SDL_Color c) {
  return ring(s, cx, cy, r, t, map(s, c));
}

failure ring(SDL_Surface* s, int cx, int cy, int r, int t, Uint32 pix) {
  const SDL_Rect& cr = s->clip_rect;
  if (r < 0 || cx + r < cr.x || cx - r >= cr.x + cr.w || cy + r < cr.y || cy - r >= cr.y + cr.h) return std::nullopt;
  const std::vector<rspan>& tab = ring_spans(r, t);
  px::lock lk(s);
  if (!lk.ok) return std::string(lk.why);
  const bool inside = cx - r >= cr.x && cx + r < cr.x + cr.w && cy - r >= cr.y && cy + r < cr.y + cr.h;
  if (inside && s->format->BytesPerPixel == 4) { // the common case, without clipping
    const px::rows rows(s);
    for (const rspan& sp : tab) {
      auto* row = reinterpret_cast<std::uint32_t*>(rows[cy + sp.dy]);
      std::fill(row + cx + sp.x0, row + cx + sp.x1 + 1, pix);
    }
    return std::nullopt;
  }
  for (const rspan& sp : tab) span(s, cy + sp.dy, cx + sp.x0, cx + sp.x1, pix);
  return std::nullopt;
}

#ifdef GFX_X86
// a row of every ring of the grid wholly inside columns [X0, X1], rings
// [ia, ib] of centres x0 + p i: one store of sixteen lanes each, the ring's
// row (both of its spans) as the mask from its left edge x0 + p i - r
__attribute__((target("avx512f"))) static void ringrow_512(std::uint32_t* row, long long x0, int p, long long ia,
                                                           long long ib, int r, unsigned m, std::uint32_t pix) {
  const __m512i v = _mm512_set1_epi32(int(pix));
  std::uint32_t* q = row + (x0 + p * ia - r);
  for (long long i = ia; i <= ib; i++, q += p) _mm512_mask_storeu_epi32(q, __mmask16(m), v);
}
#endif

failure rings(SDL_Surface* s, long long x0, long long y0, int p, long long nx, long long ny, int r,
             int t, SDL_Color c) {
  return rings(s, x0, y0, p, nx, ny, r, t, map(s, c));
}

failure rings(SDL_Surface* s, long long x0, long long y0, int p, long long nx, long long ny, int r,
             int t, Uint32 pix, int vec) {
  const SDL_Rect& cr = s->clip_rect;
  if (nx <= 0 || ny <= 0 || r < 0 || p <= 0) return std::nullopt;
  if (s->format->BytesPerPixel != 4 || SDL_MUSTLOCK(s)) { // one by one, as ring() draws them
    for (long long j = 0; j < ny; j++) {
      const long long cy = y0 + p * j;
      if (cy + r < cr.y || cy - r >= cr.y + cr.h) continue;
      const long long ia = std::max(0LL, (cr.x - r - x0) / p - 1), ib = std::min(nx - 1, (cr.x + cr.w + r - x0) / p + 1);
      for (long long i = ia; i <= ib; i++)
        if (auto why = ring(s, int(x0 + p * i), int(cy), r, t, pix)) return why;
    }
    return std::nullopt;
  }
  const std::vector<rspan>& tab = ring_spans(r, t);
  const std::uint32_t four[4] = {pix, pix, pix, pix};
  const px::rows rows(s);
  const long long X0 = cr.x, X1 = cr.x + cr.w - 1;
  auto fdiv = [](long long a, long long b) { return a >= 0 ? a / b : -((-a + b - 1) / b); };
#ifdef GFX_X86
  if (usable(vec) >= 512 && r <= 7) { // a ring's row fits sixteen lanes
    // each row of a ring as a mask from its left edge
    unsigned mk[15] = {};
    for (const rspan& sp : tab)
      for (int x = sp.x0; x <= sp.x1; x++) mk[sp.dy + r] |= 1u << (x + r);
    for (long long j = std::max(0LL, -fdiv(y0 - cr.y + r, p) - 1); j < ny; j++) {
      const long long cy = y0 + p * j;
      if (cy - r >= cr.y + cr.h) break;
      if (cy + r < cr.y) continue;
      for (int dy = -r; dy <= r; dy++) {
        const long long y = cy + dy;
        if (y < cr.y || y >= cr.y + cr.h || !mk[dy + r]) continue;
        auto* row = reinterpret_cast<std::uint32_t*>(rows[int(y)]);
        // the rings wholly inside, and those cut by an edge
        const long long ia = std::max(0LL, -fdiv(x0 - r - X0, p)), ib = std::min(nx - 1, fdiv(X1 - x0 - r, p));
        const long long ea = std::max(0LL, -fdiv(x0 + r - X0, p) - 1), eb = std::min(nx - 1, fdiv(X1 - x0 + r, p) + 1);
        if (ia <= ib) ringrow_512(row, x0, p, ia, ib, r, mk[dy + r], pix);
        for (long long i = ea; i <= eb; i++) {
          if (i >= ia && i <= ib) {
            i = ib;
            continue;
          }
          const long long cx = x0 + p * i;
          for (long long x = std::max(cx - r, X0); x <= std::min(cx + r, X1); x++)
            if (mk[dy + r] >> (x - cx + r) & 1) row[x] = pix;
        }
      }
    }
    return std::nullopt;
  }
#endif
  // row by row of the window: each ring's span of that row
  for (long long j = std::max(0LL, -fdiv(y0 - cr.y + r, p) - 1); j < ny; j++) {
    const long long cy = y0 + p * j;
    if (cy - r >= cr.y + cr.h) break;
    if (cy + r < cr.y) continue;
    for (const rspan& sp : tab) {
      const long long y = cy + sp.dy;
      if (y < cr.y || y >= cr.y + cr.h) continue;
      auto* row = reinterpret_cast<std::uint32_t*>(rows[int(y)]);
      // the rings whose span lies wholly inside, and those cut by an edge
      const long long ia = std::max(0LL, -fdiv(x0 + sp.x0 - X0, p)), ib = std::min(nx - 1, fdiv(X1 - x0 - sp.x1, p));
      const long long ea = std::max(0LL, -fdiv(x0 + sp.x1 - X0, p) - 1), eb = std::min(nx - 1, fdiv(X1 - x0 - sp.x0, p) + 1);
      if (vec > 0 && ia <= ib) { // the inside ones by stores of a fixed size: no loop over their pixels
        const int n = sp.x1 - sp.x0 + 1;
        std::uint32_t* q = row + (x0 + p * ia + sp.x0);
        std::uint32_t* const e = row + (x0 + p * ib + sp.x0);
        if (n >= 4 && n <= 8)
          for (; q <= e; q += p) std::memcpy(q, four, 16), std::memcpy(q + n - 4, four, 16);
        else if (n >= 2 && n < 4)
          for (; q <= e; q += p) std::memcpy(q, four, 8), std::memcpy(q + n - 2, four, 8);
        else if (n == 1)
          for (; q <= e; q += p) *q = pix;
        else
          for (; q <= e; q += p) fill32(q, n, pix);
        for (long long i = ea; i <= eb; i++) {
          if (i == ia) i = ib + 1;
          if (i > eb) break;
          const long long cx = x0 + p * i, a = std::max(cx + sp.x0, X0), b = std::min(cx + sp.x1, X1);
          for (long long x = a; x <= b; x++) row[x] = pix;
        }
        continue;
      }
      for (long long i = ea; i <= eb; i++) {
        const long long cx = x0 + p * i;
        if (i >= ia && i <= ib) {
          std::uint32_t* q = row + (cx + sp.x0);
          for (int k = 0, n = sp.x1 - sp.x0; k <= n; k++) q[k] = pix;
          continue;
        }
        const long long a = std::max(cx + sp.x0, X0), b = std::min(cx + sp.x1, X1);
        for (long long x = a; x <= b; x++) row[x] = pix;
      }
    }
  }
  return std::nullopt;
}

// one row of the line, by the rule itself: the x range [lo, hi] where pixel
// centres of row y lie in the capsule; false when the row is empty
static constexpr double EPS = 1e-9;

static bool row_exact(const cap& c, int y, double& lo, double& hi) {
  const double yc = y + 0.5;
  lo = HUGE_VAL, hi = -HUGE_VAL;
  // the two end discs
  for (int e = 0; e < 2; e++) {
    double ex = e ? c.bx : c.ax, ey = e ? c.by : c.ay, d = yc - ey;
    if (d * d <= c.rr + EPS) {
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
    if (band(c.dx, pb, 0, c.l2, plo, phi) && band(c.dy, qb, -c.r * c.l - EPS, c.r * c.l + EPS, qlo, qhi)) {
      double a = std::max(plo, qlo), b = std::min(phi, qhi);
      if (a <= b) {
        lo = std::min(lo, a);
        hi = std::max(hi, b);
      }
    }
  }
  return lo <= hi;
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
  double lo, hi;
  if (c.w <= 0 || !row_exact(c, y, lo, hi)) return false;
  // pixels whose centre x + 0.5 lies in [lo, hi]
  const double fx0 = std::max(std::ceil(lo - 0.5 - EPS), static_cast<double>(xmin));
  const double fx1 = std::min(std::floor(hi - 0.5 + EPS), static_cast<double>(xmax));
  if (fx0 > fx1) return false;
  x0 = static_cast<int>(fx0), x1 = static_cast<int>(fx1);
  return true;
}

// floor and ceiling as std::floor and std::ceil give them, without a call
// into libm on targets that lack a rounding instruction
static inline double ffloor(double v) {
  if (!(std::fabs(v) < 4.0e15)) return std::floor(v);
  const double t = static_cast<double>(static_cast<long long>(v));
  return t - static_cast<double>(t > v);
}
static inline double fceil(double v) {
  if (!(std::fabs(v) < 4.0e15)) return std::ceil(v);
  const double t = static_cast<double>(static_cast<long long>(v));
  return t + static_cast<double>(t < v);
}

// a line's rows, worked out once for spans() and the parts below.
//
// the band's edges are linear in y: (0 - pb) / dx is ax - t * dy / dx with
// t = y + 0.5 - ay, and so on. evaluated that way they differ from
// row_exact's divisions by far less than D, so where they lie further than
// D from a pixel boundary they give its pixels; the rare other rows, and
// lines with very far ends, take row_exact. an axis-parallel line's edges
// are the same in every row: worked out once, exactly as row_exact would.
// so three tiers of precision: row_exact; the edges in doubles, a row at a
// time (row(), stepped()); the middle rows' edges in 32.32 fixed point
// (middle()), each tier used only where it is shown to give the one before's
constexpr double D = 1e-6;

struct lrows {
  cap c;                    // the ends, the radius, and (from slopes()) the direction and length
  int ylo, yhi;             // the rows of the clip rect it may cover
  int kind;                 // 0: every row by row_exact; 1: upright; 2: level; 3: slanted
  double rle;               // the band's half width times its length: the cross edges' bound
  double kp, l2dx, kq, rdy; // slanted: the edges' steps a row
  double clo, chi;          // axis-parallel: the edges that do not change
  double cx0, cx1;          // the clip rect's columns
};

// the capsule of a line of width w > 0 and the rows of cr it can touch;
// false when none
static bool reach(const SDL_Rect& cr, long long x0, long long y0, long long x1, long long y1, int w, lrows& L) {
  const double off = (w & 1) ? 0.5 : 0.0;
  cap& c = L.c;
  c = cap{};
  c.ax = double(x0) + off, c.ay = double(y0) + off, c.bx = double(x1) + off, c.by = double(y1) + off;
  c.r = w / 2.0, c.rr = c.r * c.r;
  const double ax = c.ax, ay = c.ay, bx = c.bx, by = c.by, r = c.r;

  // rows and columns the capsule can touch, met with the clip rect
  double fy0 = std::floor(std::min(ay, by) - r), fy1 = std::ceil(std::max(ay, by) + r);
  const double fx0 = std::floor(std::min(ax, bx) - r), fx1 = std::ceil(std::max(ax, bx) + r);
  if (fx1 < cr.x || fx0 >= cr.x + cr.w || fy1 < cr.y || fy0 >= cr.y + cr.h) return false;
  // a slanted line crosses the clip rect's columns in only some of its rows:
  // the part of it within r (and a pixel) of those columns, and its rows
  if (ax != bx) {
    const double xa = cr.x - r - 1, xb = cr.x + cr.w + r + 1;
    double t0 = (xa - ax) / (bx - ax), t1 = (xb - ax) / (bx - ax);
    if (t0 > t1) std::swap(t0, t1);
    t0 = std::max(t0, 0.0), t1 = std::min(t1, 1.0);
    if (t0 > t1) return false;
    const double ya = ay + t0 * (by - ay), yb = ay + t1 * (by - ay);
    fy0 = std::max(fy0, std::floor(std::min(ya, yb) - r - 1));
    fy1 = std::min(fy1, std::ceil(std::max(ya, yb) + r + 1));
  }
  L.ylo = static_cast<int>(std::max(fy0, static_cast<double>(cr.y)));
  L.yhi = static_cast<int>(std::min(fy1, static_cast<double>(cr.y + cr.h - 1)));
  return L.ylo <= L.yhi;
}

// the band's edges as functions of the row, and which tier a row starts in
static void slopes(const SDL_Rect& cr, lrows& L) {
  cap& c = L.c;
  const double ax = c.ax, ay = c.ay, bx = c.bx, by = c.by, r = c.r;
  c.dx = bx - ax, c.dy = by - ay, c.l2 = c.dx * c.dx + c.dy * c.dy, c.l = std::sqrt(c.l2);
  const double dx = c.dx, dy = c.dy, l2 = c.l2;
  L.cx0 = cr.x, L.cx1 = cr.x + cr.w - 1;
  const double far = 16777216.0; // 2^24
  const bool near = std::fabs(ax) < far && std::fabs(ay) < far && std::fabs(bx) < far && std::fabs(by) < far;
  const int kind = !near || l2 == 0 ? 0 : dx == 0 ? 1 : dy == 0 ? 2 : 3;
  const double rle = r * c.l + EPS;
  L.kind = kind, L.rle = rle;
  L.kp = kind == 3 ? dy / dx : 0;
  L.l2dx = kind == 3 ? l2 / dx : 0;
  L.kq = kind == 3 ? dx / dy : 0;
  L.rdy = kind == 3 ? rle / dy : 0;
  L.clo = -HUGE_VAL, L.chi = HUGE_VAL;
  if (kind == 1) band(dy, -ax * dy, -rle, rle, L.clo, L.chi);
  if (kind == 2) band(dx, -ax * dx, 0, l2, L.clo, L.chi);
}

static inline bool near_int(double v) { return std::fabs(v - ffloor(v + 0.5)) < D; }

// row y by the edges in doubles, or by row_exact where they lie too near a
// pixel boundary to be sure of (or the line is of kind 0)
template <class F>
static inline void row(const lrows& L, int y, F& emit) {
  const cap& c = L.c;
  const double ax = c.ax, ay = c.ay, bx = c.bx, by = c.by, rr = c.rr, dx = c.dx, dy = c.dy, l2 = c.l2;
  const double rle = L.rle, clo = L.clo, chi = L.chi;
  const int kind = L.kind;
  double lo = HUGE_VAL, hi = -HUGE_VAL;
  bool ok = kind != 0;
  if (ok) {
    const double yc = y + 0.5;
    for (int e = 0; e < 2; e++) {
      double ex = e ? bx : ax, ey = e ? by : ay, d = yc - ey;
      if (d * d <= rr + EPS) {
        double h = std::sqrt(std::max(rr - d * d, 0.0));
        lo = std::min(lo, ex - h);
        hi = std::max(hi, ex + h);
      }
    }
    const double t = yc - ay;
    if (kind == 3) {
      const double p1 = ax - t * L.kp, p2 = p1 + L.l2dx, q = ax + t * L.kq, q1 = q - L.rdy, q2 = q + L.rdy;
      const double a = std::max(std::min(p1, p2), std::min(q1, q2)),
                   b = std::min(std::max(p1, p2), std::max(q1, q2));
      ok = std::fabs(a - b) >= D;
      if (ok && a <= b) {
        // an edge the band gives must be clear of pixel boundaries
        if (a <= lo + D) ok = !near_int(a - 0.5 - EPS);
        if (b >= hi - D) ok = ok && !near_int(b - 0.5 + EPS);
        lo = std::min(lo, a);
        hi = std::max(hi, b);
      }
    } else if (kind == 1) { // projection dy * t within [0, l2]: all of the constant edges, or none
      const double pb = t * dy - ax * dx;
      if (pb >= 0 && pb <= l2) lo = std::min(lo, clo), hi = std::max(hi, chi);
    } else { // cross -t * dx within the band's half width: the same
      const double qb = -ax * dy - t * dx;
      if (qb >= -rle && qb <= rle) lo = std::min(lo, clo), hi = std::max(hi, chi);
    }
    if (ok && lo > hi) return;
  }
  if (!ok && !row_exact(c, y, lo, hi)) return;
  // pixels whose centre x + 0.5 lies in [lo, hi]
  double px0 = fceil(lo - 0.5 - EPS), px1 = ffloor(hi - 0.5 + EPS);
  px0 = std::max(px0, L.cx0);
  px1 = std::min(px1, L.cx1);
  if (px0 > px1) return;
  emit(y, static_cast<int>(px0), static_cast<int>(px1));
}

// the edges lie between the ends here, far inside the range where a
// truncation and a step are floor
static inline double floor_near(double v) {
  const double t = static_cast<double>(static_cast<long long>(v));
  return t - static_cast<double>(t > v);
}

// middle row y from the cross edges stepped from their first row ma, where
// they were v0 and v1 (less half a pixel): k steps of kq; row() where an
// edge lies near a pixel boundary
template <class F>
static inline void stepped(const lrows& L, int ma, double v0, double v1, int y, F& emit) {
  const double k = y - ma, u0 = v0 + k * L.kq, u1 = v1 + k * L.kq;
  const double f0 = floor_near(u0), f1 = floor_near(u1), g0 = u0 - f0 - 0.5, g1 = u1 - f1 - 0.5;
  if ((std::fabs(g0) <= 0.5 - D) & (std::fabs(g1) <= 0.5 - D)) { // clear of pixel boundaries
    const double px0 = std::max(f0 + 1, L.cx0), px1 = std::min(f1, L.cx1);
    if (px0 <= px1) emit(y, static_cast<int>(px0), static_cast<int>(px1));
  } else {
    row(L, y, emit);
  }
}

// the middle rows [ma, mb] of a slanted line: the cross edges from their
// first row on, one step of kq a row (no division, no dependence between
// rows), in 32.32 fixed point where that is sure to agree
template <class F>
static inline void middle(const lrows& L, int ma, int mb, F& emit) {
  const double kq = L.kq, cx0 = L.cx0, cx1 = L.cx1;
  const double q = L.c.ax + (ma + 0.5 - L.c.ay) * kq, ardy = std::fabs(L.rdy), v0 = q - ardy - 0.5 - EPS,
               v1 = q + ardy - 0.5 + EPS;
  // the same edges in 32.32 fixed point, one integer add a row. they stray
  // from the doubles above by at most E (rounding of the start and of the
  // step, times the rows; the doubles' own rounding). a row whose fixed
  // edges are clear of pixel boundaries by D + E has the doubles' floors
  // and passes their test, so gives their span; the rest take stepped()
  const int n = mb - ma;
  const double S = 4294967296.0, uk = std::fabs(kq) * n;
  const double E = (n + 2) / S + 8 * (std::fabs(v0) + std::fabs(v1) + 2 * uk + 1) * 0x1p-52;
  if (!(std::fabs(v0) + uk < 0x1p28 && std::fabs(v1) + uk < 0x1p28 && D + E < 0.25)) {
    for (int y = ma; y <= mb; y++) stepped(L, ma, v0, v1, y, emit);
    return;
  }
  const long long K = std::llround(kq * S);
  long long U0 = std::llround(v0 * S), U1 = std::llround(v1 * S);
  const std::uint64_t M = static_cast<std::uint64_t>(std::ceil((D + E) * S)) + 1, R = (1ull << 32) - 2 * M;
  const long long X0 = static_cast<long long>(cx0), X1 = static_cast<long long>(cx1);
  for (int y = ma; y <= mb; y++, U0 += K, U1 += K) {
    const std::uint64_t r0 = (static_cast<std::uint64_t>(U0) & 0xffffffffull) - M,
                        r1 = (static_cast<std::uint64_t>(U1) & 0xffffffffull) - M;
    if ((r0 > R) | (r1 > R)) {
      stepped(L, ma, v0, v1, y, emit);
      continue;
    }
    const long long p0 = std::max((U0 >> 32) + 1, X0), p1 = std::min(U1 >> 32, X1);
    if (p0 <= p1) emit(y, static_cast<int>(p0), static_cast<int>(p1));
  }
}

// the spans of a line of width w within clip rect cr: emit(y, x0, x1) for
// every row it covers. the pixels are those of row_exact, by the tiers above
template <class F>
static void spans(const SDL_Rect& cr, long long x0, long long y0, long long x1, long long y1, int w, F emit) {
  if (w <= 0) return;
  lrows L;
  if (!reach(cr, x0, y0, x1, y1, w, L)) return;
  slopes(cr, L);
  const int ylo = L.ylo, yhi = L.yhi;
  // rows further than r and a pixel from both ends' rows: there the band's
  // cross edges alone bound the row (no disc reaches it, and the projection
  // limits lie beyond the cross edges)
  const double mid0 = std::min(L.c.ay, L.c.by) + L.c.r + 1, mid1 = std::max(L.c.ay, L.c.by) - L.c.r - 1;
  if (L.kind != 3 || !(mid0 < mid1)) {
    for (int y = ylo; y <= yhi; y++) row(L, y, emit);
    return;
  }
  const int ma = static_cast<int>(std::max(ffloor(mid0 - 0.5) + 1, double(ylo)));
  const int mb = static_cast<int>(std::min(fceil(mid1 - 0.5) - 1, double(yhi)));
  for (int y = ylo; y < std::min(ma, yhi + 1); y++) row(L, y, emit);
  if (ma <= mb) middle(L, ma, mb, emit);
  for (int y = std::max(mb + 1, std::max(ma, ylo)); y <= yhi; y++) row(L, y, emit);
}

failure line(SDL_Surface* s, long long x0, long long y0, long long x1, long long y1, int w,
             SDL_Color col) {
  px::lock lk(s);
  if (!lk.ok) return std::string(lk.why);
  const Uint32 pix = map(s, col);
  const px::rows rows(s);
  if (s->format->BytesPerPixel == 4)
    spans(s->clip_rect, x0, y0, x1, y1, w,
          [&](int y, int i0, int i1) { fill32(reinterpret_cast<std::uint32_t*>(rows[y]) + i0, i1 - i0 + 1, pix); });
  else
    spans(s->clip_rect, x0, y0, x1, y1, w, [&](int y, int i0, int i1) { span(s, y, i0, i1, pix); });
  return std::nullopt;
}

void cover::start(const SDL_Rect& r) {
  rect = r;
  words = (std::max(r.w, 0) + 63) / 64;
  bits.assign(static_cast<std::size_t>(words) * std::max(r.h, 0) + 1, 0); // + 1: see line()
  lo = r.h, hi = -1;
}

// a short line's spans relative to its first end, by (dx, dy, width). the
// rule's pixels move with the line: for ends that are whole pixels apart, and
// lines this short and this near, each of its tests is decided by a margin
// far wider than the rounding of its arithmetic (tests/t_line.cpp holds
// translated shapes to the rule), so one shape serves every place
static const std::vector<rel>& shape(int dx, int dy, int w) {
  auto& shapes = here.shapes;
  const std::uint64_t key = std::uint64_t(dx + 512) << 20 | std::uint64_t(dy + 512) << 8 | std::uint64_t(w);
  auto it = shapes.find(key);
  if (it != shapes.end()) return it->second;
  if (shapes.size() > 4096) shapes.clear();
  std::vector<rel>& v = shapes[key];
  const SDL_Rect all{std::min(0, dx) - w - 2, std::min(0, dy) - w - 2, std::abs(dx) + 2 * w + 5, std::abs(dy) + 2 * w + 5};
  spans(all, 0, 0, dx, dy, w, [&](int y, int i0, int i1) { v.push_back({y, i0, i1}); });
  return v;
}

void cover::line(long long x0, long long y0, long long x1, long long y1, int w) {
  if (rect.w <= 0 || rect.h <= 0) return;
  auto emit = [&](int y, int i0, int i1) {
    std::uint64_t* row = bits.data() + static_cast<std::size_t>(y - rect.y) * words;
    const int a = i0 - rect.x, b = i1 - rect.x, wa = a >> 6, wb = b >> 6;
    const std::uint64_t ma = ~0ull << (a & 63), mb = ~0ull >> (63 - (b & 63));
    if (wa == wb) {
      row[wa] |= ma & mb;
    } else {
      row[wa] |= ma;
      for (int k = wa + 1; k < wb; k++) row[k] = ~0ull;
      row[wb] |= mb;
    }
  };
  const long long NEAR = 1 << 20;
  if (w > 0 && w <= 64 && std::llabs(x1 - x0) <= 256 && std::llabs(y1 - y0) <= 256 && std::llabs(x0) < NEAR &&
      std::llabs(y0) < NEAR && std::llabs(x1) < NEAR && std::llabs(y1) < NEAR) {
    const int X = int(x0), Y = int(y0);
    // the shape's box first: most lines a frame meets are wholly inside
    if (X + std::min(0LL, x1 - x0) - w - 2 >= rect.x + rect.w || X + std::max(0LL, x1 - x0) + w + 2 < rect.x ||
        Y + std::min(0LL, y1 - y0) - w - 2 >= rect.y + rect.h || Y + std::max(0LL, y1 - y0) + w + 2 < rect.y)
      return;
    const std::vector<rel>& sh = shape(int(x1 - x0), int(y1 - y0), w);
    const int cy0 = rect.y, cy1 = rect.y + rect.h - 1, cx0 = rect.x, cx1 = rect.x + rect.w - 1;
    if (X + std::min(0LL, x1 - x0) - w - 2 >= cx0 && X + std::max(0LL, x1 - x0) + w + 2 <= cx1 &&
        Y + std::min(0LL, y1 - y0) - w - 2 >= cy0 && Y + std::max(0LL, y1 - y0) + w + 2 <= cy1) {
      // the shape's box is inside: no clipping. a span of one or two words
      // writes both, the second with nothing when it is one: a choice between
      // them, unlearnable, costs more than the store (bits has a word spare)
      std::uint64_t* const base = bits.data() + static_cast<std::size_t>(Y - rect.y) * words;
      const int xa = X - rect.x;
      for (const rel& r : sh) {
        const int a = xa + r.x0, b = xa + r.x1, wa = a >> 6, wb = b >> 6;
        if (wb > wa + 1) {
          emit(Y + r.dy, X + r.x0, X + r.x1);
          continue;
        }
        std::uint64_t* row = base + static_cast<std::ptrdiff_t>(r.dy) * words + wa;
        const std::uint64_t ma = ~0ull << (a & 63), mb = ~0ull >> (63 - (b & 63)), one = wa == wb ? ~0ull : 0;
        row[0] |= ma & (mb | ~one);
        row[1] |= mb & ~one;
      }
      if (!sh.empty()) lo = std::min(lo, Y + sh.front().dy - rect.y), hi = std::max(hi, Y + sh.back().dy - rect.y);
      return;
    }
    for (const rel& r : sh) {
      const int y = Y + r.dy;
      if (y < cy0 || y > cy1) continue;
      const int i0 = std::max(X + r.x0, cx0), i1 = std::min(X + r.x1, cx1);
      if (i0 <= i1) emit(y, i0, i1);
    }
    if (!sh.empty()) {
      lo = std::min(lo, std::max(Y + sh.front().dy, cy0) - rect.y);
      hi = std::max(hi, std::min(Y + sh.back().dy, cy1) - rect.y);
    }
    return;
  }
  // the rows it may touch, for fill to skip the others
  const long long ya = std::min(y0, y1) - w - 1 - rect.y, yb = std::max(y0, y1) + w + 1 - rect.y;
  lo = int(std::min<long long>(lo, std::max(ya, 0LL)));
  hi = int(std::max<long long>(hi, std::min<long long>(yb, rect.h - 1)));
  spans(rect, x0, y0, x1, y1, w, emit);
}

static failure rect_fill(SDL_Surface* s, SDL_Rect r, Uint32 pix) {
  px::lock lk(s);
  if (!lk.ok) return std::string(lk.why);
  if (SDL_FillRect(s, &r, pix) != 0) return std::string(SDL_GetError());
  return std::nullopt;
}

// the first set (or clear) bit of a row at or after x; n when none
static int next_bit(const std::uint64_t* row, int x, int n, bool set) {
  while (x < n) {
    const int k = x >> 6;
    const std::uint64_t v = (set ? row[k] : ~row[k]) >> (x & 63);
    if (v) return std::min(x + __builtin_ctzll(v), n);
    x = (k + 1) << 6;
  }
  return n;
}

failure cover::fill(SDL_Surface* s, SDL_Color col) const { return fill(s, col, 0, rect.h); }

failure cover::fill(SDL_Surface* s, SDL_Color col, int y0, int y1, int dy) const {
  return fill(s, map(s, col), y0, y1, dy);
}

failure cover::fill(SDL_Surface* s, Uint32 pix, int y0, int y1, int dy) const {
  px::lock lk(s);
  if (!lk.ok) return std::string(lk.why);
  if (hi < lo) return std::nullopt;
  const px::rows rows(s);
  for (int y = std::max(lo, y0); y <= std::min(hi, y1 - 1); y++) {
    const std::uint64_t* row = bits.data() + static_cast<std::size_t>(y) * words;
    // runs of set bits, each written as one span
    for (int x = next_bit(row, 0, rect.w, true); x < rect.w;) {
      const int e = next_bit(row, x, rect.w, false);
      const int ax = rect.x + x, bx = rect.x + e - 1, yy = rect.y + y - dy;
      if (s->format->BytesPerPixel == 4)
        fill32(reinterpret_cast<std::uint32_t*>(rows[yy]) + ax, bx - ax + 1, pix);
      else
        span(s, yy, ax, bx, pix);
      x = next_bit(row, e, rect.w, true);
    }
  }
  return std::nullopt;
}

#ifdef GFX_X86
// one row of n pixels from its bits, b where clear and f where set, sixteen
// pixels a store with the bits as the lanes' mask
__attribute__((target("avx512f"))) static void paintrow_512(std::uint32_t* px, const std::uint64_t* row, int n,
                                                            std::uint32_t b, std::uint32_t f) {
  const __m512i vb = _mm512_set1_epi32(int(b)), vf = _mm512_set1_epi32(int(f));
  int x = 0;
  for (; x + 64 <= n; x += 64, px += 64) {
    const std::uint64_t v = row[x >> 6];
    _mm512_storeu_si512(px, _mm512_mask_blend_epi32(__mmask16(v), vb, vf));
    _mm512_storeu_si512(px + 16, _mm512_mask_blend_epi32(__mmask16(v >> 16), vb, vf));
    _mm512_storeu_si512(px + 32, _mm512_mask_blend_epi32(__mmask16(v >> 32), vb, vf));
    _mm512_storeu_si512(px + 48, _mm512_mask_blend_epi32(__mmask16(v >> 48), vb, vf));
  }
  if (x < n) { // the last word's pixels within the row, lanes beyond it left as they are
    const std::uint64_t v = row[x >> 6];
    for (int i = 0; x < n; i += 16, x += 16, px += 16) {
      const int k = std::min(16, n - x);
      const __mmask16 in = __mmask16((1u << k) - 1);
      _mm512_mask_storeu_epi32(px, in, _mm512_mask_blend_epi32(__mmask16(v >> i), vb, vf));
    }
  }
}

// the same with rings over it: t where ring's bit is set, else as above;
// row null: no line's bit
__attribute__((target("avx512f"))) static void ringpaint_512(std::uint32_t* px, const std::uint64_t* row,
                                                             const std::uint64_t* ring, int n, std::uint32_t b,
                                                             std::uint32_t f, std::uint32_t t) {
  const __m512i vb = _mm512_set1_epi32(int(b)), vf = _mm512_set1_epi32(int(f)), vt = _mm512_set1_epi32(int(t));
  static const std::uint64_t none[1] = {0};
  const int step = row ? 1 : 0;
  if (!row) row = none;
#define AT(v, w, i) _mm512_mask_blend_epi32(__mmask16((w) >> (i)), _mm512_mask_blend_epi32(__mmask16((v) >> (i)), vb, vf), vt)
  int x = 0;
  for (; x + 64 <= n; x += 64, px += 64, row += step, ring++) {
    const std::uint64_t v = *row, w = *ring;
    _mm512_storeu_si512(px, AT(v, w, 0));
    _mm512_storeu_si512(px + 16, AT(v, w, 16));
    _mm512_storeu_si512(px + 32, AT(v, w, 32));
    _mm512_storeu_si512(px + 48, AT(v, w, 48));
  }
  if (x < n) {
    const std::uint64_t v = *row, w = *ring;
    for (int i = 0; x < n; i += 16, x += 16, px += 16) {
      const int k = std::min(16, n - x);
      _mm512_mask_storeu_epi32(px, __mmask16((1u << k) - 1), AT(v, w, i));
    }
  }
}

#undef AT

// eight pixels a store: each lane tests its bit of the byte
#define EIGHT(v)                                                                                                       \
  _mm256_blendv_epi8(vb, vf, _mm256_cmpeq_epi32(_mm256_and_si256(_mm256_set1_epi32(int((v)&255)), sel), sel))
__attribute__((target("avx2"))) static void paintrow_avx2(std::uint32_t* px, const std::uint64_t* row, int n,
                                                          std::uint32_t b, std::uint32_t f) {
  const __m256i vb = _mm256_set1_epi32(int(b)), vf = _mm256_set1_epi32(int(f));
  const __m256i sel = _mm256_setr_epi32(1, 2, 4, 8, 16, 32, 64, 128);
  int x = 0;
  for (; x + 64 <= n; x += 64, px += 64) {
    const std::uint64_t v = row[x >> 6];
    for (int i = 0; i < 8; i++) _mm256_storeu_si256(reinterpret_cast<__m256i*>(px + 8 * i), EIGHT(v >> (8 * i)));
  }
  if (x < n) {
    const std::uint64_t v = row[x >> 6];
    int i = 0;
    for (; x + 8 <= n; i += 8, x += 8, px += 8) _mm256_storeu_si256(reinterpret_cast<__m256i*>(px), EIGHT(v >> i));
    for (; x < n; i++, x++, px++) *px = (v >> i & 1) ? f : b;
  }
}
#undef EIGHT
#endif

// one row of n pixels from its bits by the widest vector vec allows; false
// when that is none
static bool paintrow(std::uint32_t* px, const std::uint64_t* row, int n, std::uint32_t b, std::uint32_t f, int vec) {
#ifdef GFX_X86
  const int v = usable(vec);
  if (v >= 512) return paintrow_512(px, row, n, b, f), true;
  if (v >= 256) return paintrow_avx2(px, row, n, b, f), true;
#else
  (void)px, (void)row, (void)n, (void)b, (void)f, (void)vec;
#endif
  return false;
}

failure cover::paint(SDL_Surface* s, SDL_Color bg, SDL_Color fg) const {
  return paint(s, bg, fg, 0, rect.h);
}

failure cover::paint(SDL_Surface* s, SDL_Color bg, SDL_Color fg, int y0, int y1, int dy) const {
  return paint(s, map(s, bg), map(s, fg), y0, y1, dy);
}

failure cover::paint(SDL_Surface* s, Uint32 b, Uint32 f, const grid& g, int y0, int y1, int dy, int vec) const {
  y0 = std::max(y0, 0), y1 = std::min(y1, rect.h);
  if (y0 >= y1) return std::nullopt;
  const SDL_Rect part{rect.x, rect.y + y0 - dy, rect.w, y1 - y0};
#ifdef GFX_X86
  const SDL_Rect& cr = s->clip_rect;
  const bool one = usable(vec) >= 512 && g.nx > 0 && g.ny > 0 && g.r >= 0 && g.r <= 7 && g.p > 2 * g.r &&
                   s->format->BytesPerPixel == 4 && !SDL_MUSTLOCK(s) && part.x == cr.x && part.y == cr.y &&
                   part.w == cr.w && part.h == cr.h;
#else
  const bool one = false;
#endif
  if (!one) {
    if (auto why = paint(s, b, f, y0, y1, dy, vec)) return why;
    return rings(s, g.x0, g.y0, g.p, g.nx, g.ny, g.r, g.t, g.pix, vec);
  }
#ifdef GFX_X86
  // each of the ring's rows across the rect, for every ring
  auto& k = here.grid;
  std::vector<std::uint64_t>& pat = k.pat;
  const int r = g.r, n = 2 * r + 1;
  if (k.x0 != g.x0 || k.nx != g.nx || k.p != g.p || k.r != r || k.t != g.t || k.x != rect.x || k.w != rect.w) {
    unsigned mk[15] = {};
    for (const rspan& sp : ring_spans(r, g.t))
      for (int x = sp.x0; x <= sp.x1; x++) mk[sp.dy + r] |= 1u << (x + r);
    pat.assign(std::size_t(n) * words + 1, 0);
    auto fdiv = [](long long a, long long q) { return a >= 0 ? a / q : -((-a + q - 1) / q); };
    const long long ia = std::max(0LL, -fdiv(g.x0 + r - rect.x, g.p)),
                    ib = std::min(g.nx - 1, fdiv(rect.x + rect.w - 1 + r - g.x0, g.p));
    for (int d = 0; d < n; d++)
      for (long long i = ia; i <= ib; i++) {
        const long long l = g.x0 + g.p * i - r - rect.x; // the ring's left edge in the rect
        for (int c = 0; c < n; c++)
          if (mk[d] >> c & 1 && l + c >= 0 && l + c < rect.w)
            pat[std::size_t(d) * words + std::size_t((l + c) >> 6)] |= 1ull << ((l + c) & 63);
      }
    k.x0 = g.x0, k.nx = g.nx, k.p = g.p, k.r = r, k.t = g.t, k.x = rect.x, k.w = rect.w;
  }
  const px::rows rows(s);
  const bool same = b == (b & 255) * 0x01010101u;
  for (int y = y0; y < y1; y++) {
    const long long Y = rect.y + y - dy, e = Y - g.y0 + r;
    const long long j = e >= 0 ? e / g.p : -1, d = e - j * g.p; // the grid row whose rings it crosses, their row
    const bool ring = j >= 0 && j < g.ny && d < n;
    const bool lines = y >= lo && y <= hi;
    auto* px = reinterpret_cast<std::uint32_t*>(rows[int(Y)]) + rect.x;
    const std::uint64_t* row = bits.data() + static_cast<std::size_t>(y) * words;
    if (ring) {
      ringpaint_512(px, lines ? row : nullptr, pat.data() + std::size_t(d) * words, rect.w, b, f, g.pix);
    } else if (lines) {
      paintrow_512(px, row, rect.w, b, f);
    } else if (same) {
      std::memset(px, int(b & 255), std::size_t(rect.w) * 4);
    } else {
      fill32(px, rect.w, b);
    }
  }
#endif
  return std::nullopt;
}

failure cover::paint(SDL_Surface* s, Uint32 b, Uint32 f, int y0, int y1, int dy, int vec) const {
  y0 = std::max(y0, 0), y1 = std::min(y1, rect.h);
  if (y0 >= y1) return std::nullopt;
  const SDL_Rect part{rect.x, rect.y + y0 - dy, rect.w, y1 - y0};
  SDL_Rect r = part;
  if (s->format->BytesPerPixel != 4 || SDL_MUSTLOCK(s) || !SDL_IntersectRect(&r, &s->clip_rect, &r) ||
      r.x != part.x || r.y != part.y || r.w != part.w || r.h != part.h) {
    if (auto why = rect_fill(s, part, b)) return why;
    return fill(s, f, y0, y1, dy);
  }
  // eight pixels for each eight bits: every 64 pixels are eight copies,
  // whatever the lines left there
  auto& e = here.eight;
  auto& pat = e.pat;
  if (!e.made || e.b != b || e.f != f) {
    for (int m = 0; m < 256; m++)
      for (int i = 0; i < 8; i++) pat[m][i] = (m >> i & 1) ? f : b;
    e.b = b, e.f = f, e.made = true;
  }
  const px::rows rows(s);
  const bool same = b == (b & 255) * 0x01010101u;
  for (int y = y0; y < y1; y++) {
    auto* px = reinterpret_cast<std::uint32_t*>(rows[rect.y + y - dy]) + rect.x;
    if (y < lo || y > hi) {
      if (same) // the ground's bytes alike (black): memset, which writes without reading first
        std::memset(px, int(b & 255), std::size_t(rect.w) * 4);
      else
        fill32(px, rect.w, b);
      continue;
    }
    const std::uint64_t* row = bits.data() + static_cast<std::size_t>(y) * words;
    if (paintrow(px, row, rect.w, b, f, vec)) continue;
    const int whole = rect.w >> 6;
    for (int k = 0; k < whole; k++, px += 64) {
      const std::uint64_t v = row[k];
      if (v == 0 || v == ~0ull) { // all ground or all line: no table to look in
        fill32(px, 64, v ? f : b);
        continue;
      }
      for (int i = 0; i < 8; i++) std::memcpy(px + 8 * i, pat[(v >> (8 * i)) & 255], 32);
    }
    for (int x = whole << 6; x < rect.w; x++, px++) *px = (row[x >> 6] >> (x & 63) & 1) ? f : b;
  }
  return std::nullopt;
}

} // namespace gfx
