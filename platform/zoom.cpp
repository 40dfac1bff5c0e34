// the window's picture scaled (zoom.h). a frame at 2x writes 16 MB: each
// source row is widened once into the first row of its block and the
// block's other rows are copies of it, so the cost is the destination's
// stores and little else. shrinking sums weighed bytes in 32-bit lanes, two
// to a 64-bit multiply, each source row across once for the rows it shares
#include "zoom.h"

#include <algorithm>
#include <cstring>

namespace zoom {

// the source index under the centre of destination index i, for n
// destination pixels over m source ones
static int centre(long long i, long long n, long long m) {
  return int(std::min((2 * i + 1) * m / (2 * n), m - 1));
}

namespace {
// the part of `to` inside dst: destination columns [x0, x1), rows [y0, y1),
// all relative to to's corner
struct span {
  int x0, x1, y0, y1;
};
span inside(const SDL_Surface* dst, const SDL_Rect& to) {
  span s{std::max(0, -to.x), std::min(to.w, dst->w - to.x), std::max(0, -to.y), std::min(to.h, dst->h - to.y)};
  return s;
}
Uint32* row(SDL_Surface* s, int y) { return reinterpret_cast<Uint32*>(static_cast<Uint8*>(s->pixels) + 1LL * y * s->pitch); }
const Uint32* row(const SDL_Surface* s, int y) {
  return reinterpret_cast<const Uint32*>(static_cast<const Uint8*>(s->pixels) + 1LL * y * s->pitch);
}
} // namespace

void blitmap(const SDL_Surface* src, SDL_Surface* dst, const SDL_Rect& to) {
  const span s = inside(dst, to);
  if (s.x0 >= s.x1 || s.y0 >= s.y1 || src->w <= 0 || src->h <= 0) return;
  static thread_local std::vector<int> map; // kept: a frame allocates nothing
  map.resize(std::size_t(s.x1 - s.x0));
  for (int i = s.x0; i < s.x1; i++) map[std::size_t(i - s.x0)] = centre(i, to.w, src->w);
  const std::size_t n = map.size();
  const int* m = map.data();
  int last = -1;
  const Uint32* prev = nullptr;
  for (int j = s.y0; j < s.y1; j++) {
    Uint32* d = row(dst, to.y + j) + to.x + s.x0;
    const int sy = centre(j, to.h, src->h);
    if (sy == last) { // the same source row as the row above: a copy of it
      std::memcpy(d, prev, n * 4);
    } else {
      const Uint32* r = row(src, sy);
      for (std::size_t i = 0; i < n; i++) d[i] = r[m[i]];
      last = sy;
    }
    prev = d;
  }
}

// factor k both ways: every source pixel k times, every widened row k times
template <int K> static void widen(const Uint32* r, Uint32* d, int a, int b, int k) {
  // columns [a, b) of the destination row: source columns a/k .. (b-1)/k
  int i = a;
  for (; i < b && i % k; i++) *d++ = r[i / k]; // a block cut at the left edge
  if (K > 0) {
    int x = i / K;
    for (; i + K <= b; i += K, x++) {
      const Uint32 v = r[x];
      for (int t = 0; t < K; t++) d[t] = v;
      d += K;
    }
  } else {
    int x = i / k;
    for (; i + k <= b; i += k, x++) {
      const Uint32 v = r[x];
      for (int t = 0; t < k; t++) d[t] = v;
      d += k;
    }
  }
  for (; i < b; i++) *d++ = r[i / k]; // cut at the right edge
}

namespace {
// the source pixels under destination pixels [from, to) of n, over m source
// ones: `per` taps each of (source index, shared length), the unused ones of
// length 0 on index 0, so the loops over them have one length
struct taps {
  int per = 0;
  std::vector<int> idx, w;
  void make(int n, int m, int from, int to) {
    per = (m + n - 1) / n + 1;
    idx.assign(std::size_t(to - from) * std::size_t(per), 0), w.assign(idx.size(), 0);
    std::size_t k = 0;
    for (long long i = from; i < to; i++, k += std::size_t(per)) {
      const long long lo = i * m, hi = (i + 1) * m; // in units of 1/n of a source pixel
      std::size_t q = k;
      for (long long x = lo / n; x * n < hi; x++) {
        const long long a = std::max(lo, x * n), b = std::min(hi, (x + 1) * n);
        if (b > a) idx[q] = int(x), w[q] = int(b - a), q++;
      }
    }
  }
};
// a pixel's four bytes as two pairs in 32-bit lanes: bytes 0 and 2, bytes 1
// and 3, so one multiply weighs two of them
inline std::uint64_t even(Uint32 v) { return (v & 0xffu) | std::uint64_t(v & 0xff0000u) << 16; }
inline std::uint64_t odd(Uint32 v) { return (v >> 8 & 0xffu) | std::uint64_t(v >> 24) << 32; }
} // namespace

// a source row across: for each of n destination pixels the weighed sums of
// its taps, as two lane pairs. P: the tap count when known here, else 0
template <int P>
static void across(const Uint32* r, const int* xi, const int* xw, std::size_t n, int px, std::uint64_t* hr) {
  const int per = P ? P : px;
  for (std::size_t i = 0; i < n; i++, xi += per, xw += per) {
    std::uint64_t e = 0, o = 0;
    for (int q = 0; q < per; q++) {
      const Uint32 v = r[xi[q]];
      const std::uint64_t wx = std::uint64_t(xw[q]);
      e += wx * even(v), o += wx * odd(v);
    }
    hr[2 * i] = e, hr[2 * i + 1] = o;
  }
}

void shrink(const SDL_Surface* src, SDL_Surface* dst, const SDL_Rect& to) {
  const span s = inside(dst, to);
  if (s.x0 >= s.x1 || s.y0 >= s.y1 || src->w <= 0 || src->h <= 0) return;
  if (std::uint64_t(src->w) * std::uint64_t(src->h) > (1u << 24)) { // past what the lanes hold
    blitmap(src, dst, to);
    return;
  }
  static thread_local taps cx, cy;                          // kept: a frame allocates nothing
  static thread_local std::vector<std::uint64_t> hrow, acc; // two lane pairs a pixel
  cx.make(to.w, src->w, s.x0, s.x1);
  cy.make(to.h, src->h, s.y0, s.y1);
  const std::size_t n = std::size_t(s.x1 - s.x0);
  hrow.resize(n * 2), acc.resize(n * 2);
  // a pixel's weights across add up to src->w and down to src->h: a lane
  // stays below 255 x src->w x src->h, within its 32 bits for a picture of
  // up to 2^24 pixels (the editor's is 1366x768)
  const std::uint32_t W = std::uint32_t(src->w) * std::uint32_t(src->h);
  // the quotient by W through a product: exact, as a fraction is 0 or at
  // least 1/W, far above the product's error (a shift by a 52-bit
  // reciprocal, tried too, was slower)
  const double inv = 1.0 / W, eps = 1.0 / (1u << 30);
  auto quo = [&](std::uint64_t a) { return Uint32(double(a + W / 2) * inv + eps); };
  const int px = cx.per, py = cy.per;
  // plain pointers: the loops below do not look the thread's copies up
  std::uint64_t* const hr = hrow.data();
  std::uint64_t* const ac = acc.data();
  const int *const xi0 = cx.idx.data(), *const xw0 = cx.w.data();
  const int *const yi = cy.idx.data(), *const yw = cy.w.data();
  int have = -1; // the source row hr holds
  for (int j = 0; j < s.y1 - s.y0; j++) {
    std::fill(ac, ac + n * 2, 0);
    for (int t = j * py; t < (j + 1) * py; t++) {
      const std::uint64_t wy = std::uint64_t(yw[t]);
      if (!wy) continue;
      const int sy = yi[t];
      if (sy != have) { // the row across, once for the rows it shares
        const Uint32* r = row(src, sy);
        switch (px) { // the usual tap counts unrolled: shrinking to a half or more
        case 2: across<2>(r, xi0, xw0, n, px, hr); break;
        case 3: across<3>(r, xi0, xw0, n, px, hr); break;
        default: across<0>(r, xi0, xw0, n, px, hr); break;
        }
        have = sy;
      }
      for (std::size_t i = 0; i < n * 2; i++) ac[i] += wy * hr[i];
    }
    Uint32* d = row(dst, to.y + s.y0 + j) + to.x + s.x0;
    for (std::size_t i = 0; i < n; i++) {
      const std::uint64_t e = ac[2 * i], o = ac[2 * i + 1];
      d[i] = quo(e & 0xffffffffu) | quo(o & 0xffffffffu) << 8 | quo(e >> 32) << 16 | quo(o >> 32) << 24;
    }
  }
}

void blit(const SDL_Surface* src, SDL_Surface* dst, const SDL_Rect& to) {
  if (src->w <= 0 || src->h <= 0) return;
  if (to.w < src->w || to.h < src->h) {
    shrink(src, dst, to);
    return;
  }
  if (to.w % src->w || to.h % src->h || to.w / src->w != to.h / src->h) {
    blitmap(src, dst, to);
    return;
  }
  const int k = to.w / src->w;
  const span s = inside(dst, to);
  if (s.x0 >= s.x1 || s.y0 >= s.y1) return;
  const std::size_t n = std::size_t(s.x1 - s.x0);
  for (int j = s.y0; j < s.y1;) {
    const int sy = j / k, e = std::min(s.y1, (sy + 1) * k);
    Uint32* first = row(dst, to.y + j) + to.x + s.x0;
    const Uint32* r = row(src, sy);
    switch (k) {
    case 1: std::memcpy(first, r + s.x0, n * 4); break;
    case 2: widen<2>(r, first, s.x0, s.x1, 2); break;
    case 3: widen<3>(r, first, s.x0, s.x1, 3); break;
    case 4: widen<4>(r, first, s.x0, s.x1, 4); break;
    default: widen<0>(r, first, s.x0, s.x1, k); break;
    }
    for (int y = j + 1; y < e; y++) std::memcpy(row(dst, to.y + y) + to.x + s.x0, first, n * 4);
    j = e;
  }
}

void around(SDL_Surface* dst, const SDL_Rect& to, Uint32 v) {
  const int x0 = std::clamp(to.x, 0, dst->w), x1 = std::clamp(to.x + to.w, 0, dst->w);
  const int y0 = std::clamp(to.y, 0, dst->h), y1 = std::clamp(to.y + to.h, 0, dst->h);
  const SDL_Rect r[4] = {{0, 0, dst->w, y0},
                         {0, y1, dst->w, dst->h - y1},
                         {0, y0, x0, y1 - y0},
                         {x1, y0, dst->w - x1, y1 - y0}};
  for (const SDL_Rect& q : r)
    if (q.w > 0 && q.h > 0) SDL_FillRect(dst, &q, v);
}

SDL_Rect fit(int w, int h, int aw, int ah) {
  if (aw <= 0 || ah <= 0 || w <= 0 || h <= 0) return {0, 0, std::max(aw, 0), std::max(ah, 0)};
  // the limiting side sets the factor; the other is rounded to the nearest
  int fw, fh;
  if (1LL * aw * h <= 1LL * ah * w) { // width limits
    fw = aw;
    fh = int(std::max(1LL, (2LL * aw * h + w) / (2LL * w)));
  } else {
    fh = ah;
    fw = int(std::max(1LL, (2LL * ah * w + h) / (2LL * h)));
  }
  fw = std::min(fw, aw), fh = std::min(fh, ah);
  return {(aw - fw) / 2, (ah - fh) / 2, fw, fh};
}

} // namespace zoom
