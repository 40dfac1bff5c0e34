#include "tiles.h"

#include <sched.h>

#include <algorithm>
#include <cassert>
#include <array>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <new>
#include <unordered_map>
#include <vector>

#include "bin.h"
#include "segidx.h"

// why a tile's bits equal the window's: the rasteriser decides a pixel by
// the line's geometry relative to the pixel, computed in doubles with a
// margin of 1e-9 at ties. translated by whole pixels the products it forms
// stay exact while coordinates stay below 2^20 and a line's extent below
// 2^18, and the roundings of its divisions stay under that margin, so a
// line drawn in a tile's coordinates gives the pixels it gives in the
// window's, moved. a tile the window shows lies within 2^9 px of it, so a
// segment of at most FAR grid units (250,000 px) either way meets both
// bounds there; longer ones are drawn in the window's coordinates each frame

namespace tiles {

static_assert(FAR == segidx::WIDE, "the far segments are the index's wide ones");

namespace {

constexpr int W = T / 64; // 64-bit words in a tile's row
static_assert(W == 4, "the window's rows take a tile's words by j >> 2 and j & 3");
constexpr std::size_t WORDS = std::size_t(W) * T + 1; // + 1: gfx::cover's spare word
constexpr long long P = PITCH;

struct tile {
  std::vector<std::uint64_t> bits; // empty: nothing drawn here
  unsigned long long seen = 0;     // the frame that last showed it
  SDL_Rect dirty{0, 0, 0, 0};      // to be rasterised again (tile pixels), w 0: none
  // the segments removed over it since: only their own pixels are made
  // again. past GONE of them, their pixels themselves instead (gmask, ng
  // drawn there); past GMASK more, every pixel of dirty (redo)
  std::vector<std::array<int, 4>> gone;
  std::vector<std::uint64_t> gmask;
  std::size_t ng = 0;
  bool redo = false;
  // the line width its bits were drawn at; another than the frame's: made
  // again whole when shown. 0: what its bits hold says nothing (a segment
  // came or went over it since)
  int at = 0;
};
constexpr std::size_t GONE = 512;   // 8 KiB, as the pixels; freed when the tile is mended
constexpr std::size_t GMASK = 1024; // a press's cost in lines drawn, at most

std::size_t none() { return 0; }
bool noends(std::uint32_t, int*) { return false; }

// what the cache keeps between frames, in one place; its one instance, kt.
// the frame's work buffers and helper threads (one, helpers, wide, hands)
// are kept beside it, below, where the work is
struct cache {
  std::unordered_map<std::uint64_t, tile> tab;
  std::size_t cap = 4096;
  std::vector<std::uint32_t> far; // ids of the segments drawn afresh
  int width = -1;                 // the line width of the last frame
  int widest = 0;                 // the widest any kept tile was drawn at
  unsigned long long frames = 0;
  std::vector<std::vector<std::uint64_t>> spare; // bits of dropped tiles, for new ones
  std::vector<const segidx::ent*> cand;
  // removed segments by id, as the editor told (or as the editor's list held
  // them when the kept bits were last dropped): a look a mend makes a few
  // thousand times, kept in 1 bit a segment instead of a read of the list
  std::vector<std::uint64_t> dead;
  std::uint32_t known = 0; // ids dead describes
  gfx::cover scratch;      // into()'s line
};
cache kt;
// the editor's segments (source()): apart, so that it is set up before any
// file's start-up code runs, the editor's own giving its segments included
segs src{none, noends};

long long fdiv(long long a, long long b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
long long cdiv(long long a, long long b) { return -fdiv(-a, b); }

std::uint64_t key(long long tx, long long ty) {
  return std::uint64_t(std::uint32_t(tx)) << 32 | std::uint32_t(ty);
}
long long kx(std::uint64_t k) { return std::int32_t(k >> 32); }
long long ky(std::uint64_t k) { return std::int32_t(k & 0xffffffffu); }

bool isfar(int x0, int y0, int x1, int y1) {
  return std::llabs(1LL * x1 - x0) > FAR || std::llabs(1LL * y1 - y0) > FAR;
}

bool living(std::uint32_t id) { return id < kt.known && !(kt.dead[id >> 6] >> (id & 63) & 1); }
void mark(std::uint32_t id) {
  if (id >= kt.known) {
    kt.known = id + 1;
    kt.dead.resize((std::size_t(kt.known) + 63) / 64, 0);
  }
  assert(kt.dead.size() * 64 >= kt.known); // a bit for every id known
  kt.dead[id >> 6] |= 1ull << (id & 63);
}

// whether the editor's segment id is still drawn
bool alive(std::uint32_t id) {
  int e[4];
  return id < src.count() && src.ends(id, e);
}

// a segment's reach in drawing pixels: its box, and the margin of a line of
// width w beyond its ends' pixels
struct box {
  long long x0, y0, x1, y1; // inclusive
};
box reach(int x0, int y0, int x1, int y1, int w) {
  const long long m = w / 2 + 2;
  return {P * std::min(x0, x1) - m, P * std::min(y0, y1) - m, P * std::max(x0, x1) + m, P * std::max(y0, y1) + m};
}

// whether the line (drawing pixels) comes within m of the box: the segment
// clipped to the box grown by m (Liang-Barsky), with room for rounding
bool meets(long long ax, long long ay, long long bx, long long by, long long m, const box& b) {
  double t0 = 0, t1 = 1;
  const double dx = double(bx - ax), dy = double(by - ay);
  auto clip = [&](double p, double q) { // p t <= q
    if (p == 0) return q >= 0;
    const double t = q / p;
    if (p < 0) t0 = std::max(t0, t);
    else t1 = std::min(t1, t);
    return t0 <= t1;
  };
  const double g = double(m) + 2;
  return clip(-dx, double(ax) - (double(b.x0) - g)) && clip(dx, double(b.x1) + g - double(ax)) &&
         clip(-dy, double(ay) - (double(b.y0) - g)) && clip(dy, double(b.y1) + g - double(ay));
}

// each live kept segment whose box comes within m of b, in drawing pixels
// (ax, ay, bx, by), found through the spatial index
template <class F> void near(const box& b, long long m, F f) {
  // rounded outward: a box narrower than a grid cell holds no grid line,
  // yet a segment between two of them may cross it
  segidx::near(fdiv(b.x0 - m, P), cdiv(b.x1 + m, P), fdiv(b.y0 - m, P), cdiv(b.y1 + m, P), kt.cand);
  for (const segidx::ent* e : kt.cand) {
    const long long ax = P * e->x0, ay = P * e->y0, bx = P * e->x1, by = P * e->y1;
    // its box first: cheaper than the rest
    if (std::max(ax, bx) + m < b.x0 || std::min(ax, bx) - m > b.x1 || std::max(ay, by) + m < b.y0 ||
        std::min(ay, by) - m > b.y1)
      continue;
    if (isfar(e->x0, e->y0, e->x1, e->y1) || !alive(e->id)) continue;
    f(ax, ay, bx, by);
  }
}

std::vector<std::uint64_t> fresh() {
  if (older::due(failin)) throw std::bad_alloc();
  std::vector<std::uint64_t> v;
  if (!kt.spare.empty()) v.swap(kt.spare.back()), kt.spare.pop_back();
  v.assign(WORDS, 0);
  return v;
}
void drop(tile& t) {
  if (!t.bits.empty()) kt.spare.push_back(std::move(t.bits));
  t.bits = {};
  if (!t.gmask.empty()) kt.spare.push_back(std::move(t.gmask));
  t.gmask = {};
}

// a tile's removals taken in: nothing left to mend
void settle(tile& t) {
  t.dirty = SDL_Rect{0, 0, 0, 0};
  std::vector<std::array<int, 4>>().swap(t.gone);
  if (!t.gmask.empty()) kt.spare.push_back(std::move(t.gmask));
  t.gmask = {}, t.ng = 0, t.redo = false;
}

// the line (drawing pixels) into bits, a tile's at (X, Y), at the frame's width
void into(std::vector<std::uint64_t>& bits, long long X, long long Y, long long ax, long long ay, long long bx, long long by) {
  kt.scratch.rect = SDL_Rect{0, 0, T, T};
  kt.scratch.words = W;
  kt.scratch.lo = T, kt.scratch.hi = -1;
  kt.scratch.bits.swap(bits);
  kt.scratch.line(ax - X, ay - Y, bx - X, by - Y, kt.width);
  kt.scratch.bits.swap(bits);
}

// the tiles shown least recently go, an eighth of the budget at a time,
// never one the frame being drawn shows
void evict() {
  if (kt.tab.size() < kt.cap) return;
  std::vector<unsigned long long> ages;
  ages.reserve(kt.tab.size());
  for (auto& e : kt.tab) ages.push_back(e.second.seen);
  const std::size_t k = std::max<std::size_t>(kt.cap / 8, 1);
  std::nth_element(ages.begin(), ages.begin() + (k - 1), ages.end());
  const unsigned long long limit = std::min(ages[k - 1], kt.frames - 1);
  for (auto it = kt.tab.begin(); it != kt.tab.end();)
    if (it->second.seen <= limit) {
      drop(it->second);
      it = kt.tab.erase(it);
    } else {
      ++it;
    }
  if (kt.spare.size() > kt.cap / 8) kt.spare.resize(kt.cap / 8);
}

// calls f(key, tile) for every kept tile within b
template <class F> void within(const box& b, F f) {
  const long long tx0 = fdiv(b.x0, T), tx1 = fdiv(b.x1, T), ty0 = fdiv(b.y0, T), ty1 = fdiv(b.y1, T);
  if ((tx1 - tx0 + 1) * (ty1 - ty0 + 1) > static_cast<long long>(kt.tab.size())) {
    for (auto& e : kt.tab) {
      const long long tx = kx(e.first), ty = ky(e.first);
      if (tx >= tx0 && tx <= tx1 && ty >= ty0 && ty <= ty1) f(tx, ty, e.second);
    }
    return;
  }
  for (long long ty = ty0; ty <= ty1; ty++)
    for (long long tx = tx0; tx <= tx1; tx++) {
      auto it = kt.tab.find(key(tx, ty));
      if (it != kt.tab.end()) f(tx, ty, it->second);
    }
}

// rows [r.y, r.y + r.h) and columns [r.x, r.x + r.w) of tile (tx, ty) made
// from the index: every live segment near them drawn over those rows, and
// the bits within the columns taken
void raster(long long tx, long long ty, tile& t, const SDL_Rect& r) {
  const long long X = tx * T, Y = ty * T, m = kt.width / 2 + 2;
  const box b{X + r.x, Y + r.y, X + r.x + r.w - 1, Y + r.y + r.h - 1};
  const bool whole = r.x == 0 && r.y == 0 && r.w == T && r.h == T;
  kt.scratch.rect = SDL_Rect{0, r.y, T, r.h};
  kt.scratch.words = W;
  kt.scratch.lo = r.h, kt.scratch.hi = -1;
  if (whole) {
    if (t.bits.empty()) t.bits = fresh();
    else std::fill(t.bits.begin(), t.bits.end(), 0);
    kt.scratch.bits.swap(t.bits);
  } else {
    kt.scratch.bits.assign(std::size_t(W) * r.h + 1, 0);
  }
  near(b, m, [&](long long ax, long long ay, long long bx, long long by) {
    // the line itself tested only for a long one
    if (std::llabs(bx - ax) + std::llabs(by - ay) > T && !meets(ax, ay, bx, by, m, b)) return;
    kt.scratch.line(ax - X, ay - Y, bx - X, by - Y, kt.width);
  });
  if (whole) {
    kt.scratch.bits.swap(t.bits);
    if (kt.scratch.hi < kt.scratch.lo) drop(t); // nothing here
    return;
  }
  if (kt.scratch.hi < kt.scratch.lo && t.bits.empty()) return;
  if (t.bits.empty()) t.bits = fresh();
  for (int y = 0; y < r.h; y++)
    for (int k = 0; k < W; k++) {
      // the columns of r within word k
      const int a = std::max(r.x, 64 * k), e = std::min(r.x + r.w, 64 * k + 64);
      if (a >= e) continue;
      const std::uint64_t mk = (e - a == 64 ? ~0ull : ((1ull << (e - a)) - 1)) << (a - 64 * k);
      std::uint64_t& d = t.bits[std::size_t(r.y + y) * W + k];
      d = (d & ~mk) | (kt.scratch.bits[std::size_t(y) * W + k] & mk);
    }
}

// rows [r.y, r.y + r.h) of tile (tx, ty) after the segments of t.gone went:
// a pixel they covered stays only where a live segment covers it too. the
// segments near what is still uncovered are drawn until nothing is, so in a
// dense drawing a removal costs a few hundred lines, not all that cross r
//
// what a mend or restyle works in: one for the frame's thread, one for each
// helper of a frame that restyles many tiles at once
constexpr int KMAX = 1024; // lines drawn between looks at what is left, at most
struct work {
  gfx::cover mask, again;
  std::vector<std::uint64_t> left;
  std::vector<std::uint8_t> met; // per id: the last look that took it, of 255
  std::uint8_t stamp = 0;
  std::vector<const std::vector<segidx::ent>*> lists;
  std::vector<const segidx::ent*> batch = std::vector<const segidx::ent*>(KMAX);
  std::vector<char> live = std::vector<char>(KMAX);
  // the lines one decide drew, by their ends: a dense drawing holds the
  // same segment many times over (ends on the grid, steps of a few cells),
  // and at a thin width pixels no line covers keep every block open, so
  // that each is met. open-addressed, a slot of an older decide empty
  struct drawn {
    int x0, y0, x1, y1;
    std::uint32_t gen;
  };
  std::vector<drawn> seen = std::vector<drawn>(4096, drawn{0, 0, 0, 0, 0});
  std::uint32_t gen = 0, used = 0;
  bool first(const segidx::ent& e) { // whether e's ends are new to this decide, taken in
    if (2 * (used + 1) > seen.size()) {
      std::vector<drawn> old(seen.size() * 2, drawn{0, 0, 0, 0, 0});
      old.swap(seen);
      used = 0;
      for (const drawn& d : old)
        if (d.gen == gen) put(d.x0, d.y0, d.x1, d.y1);
    }
    return put(e.x0, e.y0, e.x1, e.y1);
  }
  bool put(int x0, int y0, int x1, int y1) {
    std::uint64_t h = (std::uint64_t(std::uint32_t(x0)) << 32 | std::uint32_t(y0)) * 0x9e3779b97f4a7c15ull;
    h ^= (std::uint64_t(std::uint32_t(x1)) << 32 | std::uint32_t(y1)) * 0xc2b2ae3d27d4eb4full;
    const std::size_t m = seen.size() - 1;
    for (std::size_t i = (h >> 20) & m;; i = (i + 1) & m) {
      drawn& d = seen[i];
      if (d.gen != gen) {
        d = drawn{x0, y0, x1, y1, gen}, used++;
        return true;
      }
      if (d.x0 == x0 && d.y0 == y0 && d.x1 == x1 && d.y1 == y1) return false;
    }
  }
  void anew() { // a new decide
    if (++gen == 0) std::fill(seen.begin(), seen.end(), drawn{0, 0, 0, 0, 0}), gen = 1;
    used = 0;
  }
};
work one;
std::vector<std::unique_ptr<work>> helpers;

void decide(work& wk, long long tx, long long ty, tile& t, const SDL_Rect& r);
void mend(long long tx, long long ty, tile& t, const SDL_Rect& r) {
  gfx::cover &mask = one.mask, &again = one.again;
  const long long X = tx * T, Y = ty * T;
  for (gfx::cover* c : {&mask, &again}) {
    c->rect = SDL_Rect{0, r.y, T, r.h};
    c->words = W;
    c->lo = r.h, c->hi = -1;
    c->bits.assign(std::size_t(W) * r.h + 1, 0);
  }
  if (t.redo) { // every pixel of r
    for (int y = 0; y < r.h; y++)
      for (int k = 0; k < W; k++) {
        const int a = std::max(r.x, 64 * k), e = std::min(r.x + r.w, 64 * k + 64);
        if (a < e) mask.bits[std::size_t(y) * W + k] = (e - a == 64 ? ~0ull : ((1ull << (e - a)) - 1)) << (a - 64 * k);
      }
  } else if (!t.gmask.empty()) {
    std::copy(t.gmask.begin() + std::ptrdiff_t(r.y) * W, t.gmask.begin() + std::ptrdiff_t(r.y + r.h) * W, mask.bits.begin());
  }
  for (const auto& g : t.gone) mask.line(P * g[0] - X, P * g[1] - Y, P * g[2] - X, P * g[3] - Y, kt.width);
  decide(one, tx, ty, t, r);
}

// tile (tx, ty) made again whole at the frame's width. a line's pixels are
// those whose centre lies within w / 2 of it, and between two of the
// editor's widths the radius grows by 1 or more while the line moves by
// half a pixel either way at most: a wider line's pixels hold a narrower
// one's. so the bits kept at a narrower width stay, and only the pixels
// they leave are decided; kept at a wider one, only those they hold are.
// touches nothing shared but the tile (restyles run side by side): the
// caller gives it bits first unless narrower(t), and settles it after
bool narrower(const tile& t) { return t.at > 0 && t.dirty.w <= 0 && kt.width < t.at; }
void restyle(work& wk, long long tx, long long ty, tile& t) {
  gfx::cover &mask = wk.mask, &again = wk.again;
  // a mend still due: the bits hold a removed segment's pixels
  const bool hint = t.at > 0 && t.dirty.w <= 0;
  const bool wider = hint && kt.width > t.at, narrower = hint && kt.width < t.at;
  again.rect = mask.rect = SDL_Rect{0, 0, T, T};
  again.words = mask.words = W;
  again.lo = mask.lo = T, again.hi = mask.hi = -1;
  again.bits.assign(WORDS, 0);
  if (t.bits.empty()) {
    t.at = kt.width; // narrower: nothing then, nothing now
    return;
  }
  if (wider) {
    mask.bits.resize(WORDS);
    for (std::size_t i = 0; i < WORDS; i++) mask.bits[i] = ~t.bits[i];
  } else if (narrower) {
    mask.bits = t.bits;
  } else {
    mask.bits.assign(WORDS, ~0ull);
  }
  mask.bits[WORDS - 1] = 0;
  decide(wk, tx, ty, t, SDL_Rect{0, 0, T, T});
  t.at = kt.width;
}

// rows [r.y, r.y + r.h) of tile (tx, ty) where mask holds them decided
// again: a pixel of mask is set only where a live segment covers it
void decide(work& wk, long long tx, long long ty, tile& t, const SDL_Rect& r) {
  gfx::cover &mask = wk.mask, &again = wk.again;
  std::vector<std::uint64_t>& left = wk.left;
  std::vector<std::uint8_t>& met = wk.met;
  std::uint8_t& stamp = wk.stamp;
  const long long X = tx * T, Y = ty * T, m = kt.width / 2 + 2;
  left = mask.bits;
  // the box (tile pixels) of what is left uncovered, and its blocks of Q x Q
  // pixels that still hold some (bit i of occ[j]: block column i, row j);
  // false: nothing is
  int ylo = 0, yhi = r.h - 1, xlo = 0, xhi = T - 1;
  constexpr int Q = 16;
  std::uint16_t occ[T / Q];
  static_assert(T / Q <= 16, "a row of blocks in 16 bits");
  auto shrink = [&]() {
    // per row of blocks, its rows' words ORed: the blocks and the columns
    // from those, so that the pass over the rows does no more than that
    std::uint64_t acc[T / Q][W] = {};
    int a = r.h, b = -1;
    for (int y = ylo; y <= yhi; y++) {
      std::uint64_t* l = left.data() + std::size_t(y) * W;
      const std::uint64_t* g = again.bits.data() + std::size_t(y) * W;
      std::uint64_t* ac = acc[(r.y + y) / Q];
      std::uint64_t any = 0;
      for (int k = 0; k < W; k++) {
        const std::uint64_t v = l[k] &= ~g[k];
        ac[k] |= v, any |= v;
      }
      if (any) a = std::min(a, y), b = y;
    }
    std::uint64_t cols[W] = {};
    for (int j = 0; j < T / Q; j++) {
      std::uint16_t o = 0;
      for (int k = 0; k < W; k++) {
        const std::uint64_t v = acc[j][k];
        cols[k] |= v;
        for (int q = 0; q < 64 / Q; q++)
          if (v >> (Q * q) & ((1ull << Q) - 1)) o = std::uint16_t(o | 1u << (k * (64 / Q) + q));
      }
      occ[j] = o;
    }
    int c = T, d = -1;
    for (int k = 0; k < W; k++)
      if (cols[k]) c = std::min(c, 64 * k + __builtin_ctzll(cols[k])), d = std::max(d, 64 * k + 63 - __builtin_clzll(cols[k]));
    ylo = a, yhi = b, xlo = c, xhi = d;
    return b >= a;
  };
  // whether pixels [x0, x1] x [y0, y1] (tile pixels) meet a block still
  // holding some: a line within them can uncover nothing else. left only
  // shrinks, so a line passed over here could cover none of what is left
  // at the end either
  auto open = [&](long long x0, long long y0, long long x1, long long y1) {
    x0 = std::max(x0, 0LL), y0 = std::max(y0, 0LL), x1 = std::min<long long>(x1, T - 1), y1 = std::min<long long>(y1, T - 1);
    if (x0 > x1 || y0 > y1) return false;
    const unsigned cols = ((2u << (x1 / Q)) - 1) & ~((1u << (x0 / Q)) - 1);
    for (long long j = y0 / Q; j <= y1 / Q; j++)
      if (occ[j] & cols) return true;
    return false;
  };
  if (shrink()) {
    box b{X + xlo, Y + r.y + ylo, X + xhi, Y + r.y + yhi};
    // those near, K at a time, and after each K what is still uncovered
    // K grows while a look uncovers little (a sparse tile, where most of
    // what is left stays so): the looks then cost little beside the lines
    std::vector<const segidx::ent*>& batch = wk.batch;
    std::vector<char>& live = wk.live;
    int nb = 0, K = 16;
    auto blocks = [&] {
      int c = 0;
      for (std::uint16_t o : occ) c += __builtin_popcount(o);
      return c;
    };
    int was = blocks();
    auto flush = [&]() {
      for (int i = 0; i < nb; i++) live[i] = living(batch[i]->id);
      for (int i = 0; i < nb; i++) {
        const segidx::ent& e = *batch[i];
        if (!live[i] || !wk.first(e)) continue;
        again.line(P * e.x0 - X, P * e.y0 - Y, P * e.x1 - X, P * e.y1 - Y, kt.width);
      }
      nb = 0;
      if (!shrink()) return false;
      const int now = blocks();
      K = now * 8 > was * 7 ? std::min(2 * K, KMAX) : 16;
      was = now;
      b = box{X + xlo, Y + r.y + ylo, X + xhi, Y + r.y + yhi};
      return true;
    };
    // the box in grid units: a segment whose ends' box misses it by more
    // than m cannot reach it; tested for every segment of the lists, so
    // without a branch until the end
    int gx0, gx1, gy0, gy1;
    auto grid = [&]() {
      gx0 = int(fdiv(b.x0 - m, P)), gx1 = int(cdiv(b.x1 + m, P)), gy0 = int(fdiv(b.y0 - m, P)), gy1 = int(cdiv(b.y1 + m, P));
    };
    grid();
    auto take = [&](const segidx::ent& e) {
      const long long ax = P * e.x0, ay = P * e.y0, bx = P * e.x1, by = P * e.y1;
      if (isfar(e.x0, e.y0, e.x1, e.y1)) return true;
      if (!open(std::min(ax, bx) - m - X, std::min(ay, by) - m - Y, std::max(ax, bx) + m - X, std::max(ay, by) + m - Y))
        return true;
      // the box of a slanted line holds much it never comes near: along
      // the line, a point at most every Q pixels either way, and the
      // blocks within m of the line around it (a pixel of the line lies
      // within Q / 2 of one of them either way)
      const long long dx = bx - ax, dy = by - ay, d = std::max(std::llabs(dx), std::llabs(dy));
      if (d > 2 * Q && d <= 16 * Q) {
        const long long n = (d + Q - 1) / Q, h = m + Q / 2 + 2;
        bool any = false;
        for (long long i = 0; i <= n && !any; i++) {
          const long long px = ax - X + dx * i / n, py = ay - Y + dy * i / n;
          any = open(px - h, py - h, px + h, py + h);
        }
        if (!any) return true;
      }
      if (std::llabs(bx - ax) + std::llabs(by - ay) > T && !meets(ax, ay, bx, by, m, b)) return true;
      // a segment crossing several of the lists' cells is met in each
      if (met.size() < kt.known) met.resize(kt.known, 0);
      if (met[e.id] == stamp) return true;
      met[e.id] = stamp;
      batch[nb++] = &e;
      if (nb < K) return true;
      if (!flush()) return false;
      grid();
      return true;
    };
    if (++stamp == 0) std::fill(met.begin(), met.end(), 0), stamp = 1;
    wk.anew();
    segidx::lists(gx0, gx1, gy0, gy1, wk.lists);
    [&] {
      for (const std::vector<segidx::ent>* l : wk.lists)
        for (const segidx::ent& e : *l) {
          const bool miss = ((e.x0 < gx0) & (e.x1 < gx0)) | ((e.x0 > gx1) & (e.x1 > gx1)) |
                            ((e.y0 < gy0) & (e.y1 < gy0)) | ((e.y0 > gy1) & (e.y1 > gy1));
          if (!miss && !take(e)) return;
        }
      if (nb) flush();
    }();
  }
  for (int y = 0; y < r.h; y++)
    for (int k = 0; k < W; k++) {
      const std::uint64_t mk = mask.bits[std::size_t(y) * W + k];
      std::uint64_t& d = t.bits[std::size_t(r.y + y) * W + k];
      d = (d & ~mk) | (again.bits[std::size_t(y) * W + k] & mk);
    }
}

// new tiles within columns [tx0, tx1] and rows [ty0, ty1] of tiles, made
// together: every segment drawn once over their box, then cut into them
struct job {
  long long tx, ty;
  tile* t;
};
gfx::cover wide;
void rasterall(const std::vector<job>& jobs) {
  long long tx0 = jobs[0].tx, tx1 = tx0, ty0 = jobs[0].ty, ty1 = ty0;
  for (const job& j : jobs)
    tx0 = std::min(tx0, j.tx), tx1 = std::max(tx1, j.tx), ty0 = std::min(ty0, j.ty), ty1 = std::max(ty1, j.ty);
  const int nx = int(tx1 - tx0 + 1), ny = int(ty1 - ty0 + 1);
  const long long X = tx0 * T, Y = ty0 * T, m = kt.width / 2 + 2;
  const box b{X, Y, X + 1LL * nx * T - 1, Y + 1LL * ny * T - 1};
  wide.start(SDL_Rect{0, 0, nx * T, ny * T});
  near(b, m, [&](long long ax, long long ay, long long bx, long long by) { wide.line(ax - X, ay - Y, bx - X, by - Y, kt.width); });
  for (const job& j : jobs) {
    tile& t = *j.t;
    const int i = int(j.tx - tx0), k = int(j.ty - ty0);
    std::uint64_t any = 0;
    if (wide.lo <= (k + 1) * T - 1 && wide.hi >= k * T) {
      if (t.bits.empty()) t.bits = fresh();
      for (int y = 0; y < T; y++)
        for (int w = 0; w < W; w++)
          any |= t.bits[std::size_t(y) * W + w] = wide.bits[std::size_t(k * T + y) * wide.words + i * W + w];
    }
    if (!any) drop(t);
    t.at = kt.width;
    settle(t);
  }
}

// the tiles of v, drawn at another width or new (at 0), made at the
// frame's: side by side on up to 8 threads when there are several (a W over
// a dense drawing makes every tile in view again, a first sight every new
// one). a tile whose helper failed (no
// memory) is made again here, where the failure goes on as any would
int threads() {
  static const int n = [] {
    int c = int(std::thread::hardware_concurrency());
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) c = c > 0 ? std::min(c, CPU_COUNT(&set)) : CPU_COUNT(&set);
    return std::max(1, std::min(c, 8));
  }();
  return n;
}
// the helpers, kept from frame to frame (each keeps its own cache of the
// lines' shapes): run(f, own) calls f(i) on helper i, for every helper
// started, and own() on the caller's thread meanwhile, and returns when
// all are done
struct crew {
  std::mutex mu;
  std::condition_variable go, done;
  std::vector<std::thread> t;
  std::function<void(std::size_t)> f;
  unsigned long long gen = 0;
  std::size_t busy = 0;
  void run(std::size_t n, const std::function<void(std::size_t)>& fn, const std::function<void()>& own) {
    {
      std::lock_guard<std::mutex> lk(mu);
      while (t.size() < n) {
        try {
          const std::size_t i = t.size();
          t.emplace_back([this, i] { loop(i); });
        } catch (const std::exception&) { // fewer helpers, or none
          break;
        }
      }
      f = fn, gen++, busy = t.size();
    }
    go.notify_all();
    own();
    std::unique_lock<std::mutex> lk(mu);
    done.wait(lk, [&] { return busy == 0; });
  }
  void loop(std::size_t i) {
    unsigned long long seen = 0;
    std::unique_lock<std::mutex> lk(mu);
    for (;;) {
      go.wait(lk, [&] { return gen != seen; });
      seen = gen;
      const std::function<void(std::size_t)> fn = f;
      lk.unlock();
      fn(i);
      lk.lock();
      if (--busy == 0) done.notify_all();
    }
  }
};
// never destroyed: the helpers wait until the process ends, and a forked
// child's exit must not join threads it does not have
crew& hands = *new crew;

void restyleall(std::vector<job>& v) {
  for (job& j : v)
    if (j.t->bits.empty() && !narrower(*j.t)) j.t->bits = fresh();
  // an empty drawing (the start) wakes no helper
  const std::size_t n = kt.known ? std::min(v.size(), std::size_t(threads())) : 1;
  std::vector<char> undone(v.size(), 1);
  if (n > 1) {
    while (helpers.size() < std::max(n - 1, hands.t.size())) helpers.push_back(std::make_unique<work>());
    std::atomic<std::size_t> next{0};
    auto run = [&](work* wk) {
      for (std::size_t i; (i = next++) < v.size();) {
        try {
          restyle(*wk, v[i].tx, v[i].ty, *v[i].t);
          undone[i] = 0;
        } catch (const std::exception&) { // left as it was
        }
      }
    };
    hands.run(n - 1, [&](std::size_t i) { run(helpers[i].get()); }, [&] { run(&one); });
  }
  for (std::size_t i = 0; i < v.size(); i++) {
    tile& t = *v[i].t;
    if (undone[i]) restyle(one, v[i].tx, v[i].ty, t);
    settle(t);
    if (std::none_of(t.bits.begin(), t.bits.end(), [](std::uint64_t b) { return b != 0; })) drop(t); // nothing here
  }
}

SDL_Rect unite(const SDL_Rect& a, const SDL_Rect& b) {
  if (a.w <= 0) return b;
  SDL_Rect u;
  SDL_UnionRect(&a, &b, &u);
  return u;
}

} // namespace

void source(segs s) { src = s; }

void forget() {
  for (auto& e : kt.tab) drop(e.second);
  kt.tab.clear();
  if (kt.spare.size() > kt.cap / 8) kt.spare.resize(kt.cap / 8);
}

void reread() {
  // p_list may have changed in place: what is removed read again, and a
  // segment drawn again in its place put back in the index's cells
  const std::size_t n = src.count();
  std::fill(kt.dead.begin(), kt.dead.end(), 0);
  for (std::uint32_t id = 0; id < kt.known && id < n; id++) {
    int e[4];
    if (!src.ends(id, e)) mark(id);
    else segidx::restored(id, e[0], e[1], e[2], e[3]);
  }
  forget();
}

void clear() { // the old contents freed away from the frame (bin.h)
  bin::toss(kt.tab);
  bin::toss(kt.far);
  bin::toss(kt.dead), kt.known = 0;
  bin::toss(one.met);
  for (auto& h : helpers) bin::toss(h->met);
}

template <class T> static void freed(T& v) { T().swap(v); }

void release() {
  // what is known of the segments (removed ones, far ones) stays: it is a
  // bit or a word a segment, and the history's steps stand on it. as in
  // forget(), what p_list removed in place is read again, into bits there
  const std::size_t n = src.count();
  int e[4];
  for (std::uint32_t id = 0; id < kt.known && id < n; id++)
    if (!src.ends(id, e)) mark(id);
  freed(kt.tab), freed(kt.spare), freed(kt.cand), freed(kt.scratch.bits), freed(wide.bits);
  freed(one.mask.bits), freed(one.again.bits), freed(one.left), freed(one.lists), freed(one.met);
  helpers.clear(); // none runs between frames; made again when a frame wants them
  kt.width = -1;
}

void budget(std::size_t n) {
  kt.cap = std::max(n, MIN);
  kt.frames++; // no tile is in a frame being drawn
  evict();
}

std::size_t kept() { return kt.tab.size(); }

void added(std::uint32_t id, int x0, int y0, int x1, int y1) {
  if (id >= kt.known) kt.known = id + 1, kt.dead.resize((std::size_t(kt.known) + 63) / 64, 0);
  if (x0 == -1 && y0 == -1) return mark(id); // removed before it came
  if (!living(id)) { // removed and now drawn again, in its place
    kt.dead[id >> 6] &= ~(1ull << (id & 63));
    segidx::restored(id, x0, y0, x1, y1);
  }
  if (isfar(x0, y0, x1, y1)) {
    kt.far.push_back(id);
    return;
  }
  if (kt.width < 0 || kt.tab.empty()) return;
  const long long m = kt.width / 2 + 2, ax = P * x0, ay = P * y0, bx = P * x1, by = P * y1;
  // the widest a kept tile was drawn at: one it can reach at any of them
  within(reach(x0, y0, x1, y1, std::max(kt.width, kt.widest)), [&](long long tx, long long ty, tile& t) {
    const long long X = tx * T, Y = ty * T;
    if (t.at != kt.width) { // drawn at another width: its bits say nothing of this one
      if (meets(ax, ay, bx, by, (std::max(kt.width, t.at) / 2 + 2), box{X, Y, X + T - 1, Y + T - 1})) t.at = 0;
      return;
    }
    if (!meets(ax, ay, bx, by, m, box{X, Y, X + T - 1, Y + T - 1})) return;
    if (t.bits.empty()) t.bits = fresh();
    into(t.bits, X, Y, ax, ay, bx, by);
  });
}

void removed(std::uint32_t id, int x0, int y0, int x1, int y1) {
  mark(id);
  if (isfar(x0, y0, x1, y1) || kt.width < 0 || kt.tab.empty()) return; // far ones are looked at each frame
  const long long m = kt.width / 2 + 2, ax = P * x0, ay = P * y0, bx = P * x1, by = P * y1;
  const box rb = reach(x0, y0, x1, y1, kt.width);
  within(reach(x0, y0, x1, y1, std::max(kt.width, kt.widest)), [&](long long tx, long long ty, tile& t) {
    const long long X = tx * T, Y = ty * T;
    if (t.at != kt.width) {
      if (meets(ax, ay, bx, by, (std::max(kt.width, t.at) / 2 + 2), box{X, Y, X + T - 1, Y + T - 1})) t.at = 0;
      return;
    }
    if (rb.x1 < X || rb.x0 > X + T - 1 || rb.y1 < Y || rb.y0 > Y + T - 1 || t.bits.empty()) return;
    const long long a = std::max(rb.x0, X), b = std::min(rb.x1, X + T - 1), c = std::max(rb.y0, Y),
                    d = std::min(rb.y1, Y + T - 1);
    const SDL_Rect in{int(a - X), int(c - Y), int(b - a + 1), int(d - c + 1)};
    assert(in.x >= 0 && in.y >= 0 && in.w > 0 && in.h > 0 && in.x + in.w <= T && in.y + in.h <= T);
    // all of dirty decided again: its box need not be exact (a star's
    // thousands of removals each pass here)
    if (t.redo) return void(t.dirty = unite(t.dirty, in));
    if (!meets(ax, ay, bx, by, m, box{X, Y, X + T - 1, Y + T - 1})) return;
    t.dirty = unite(t.dirty, in);
    if (plaingone) { // past 1,024 removals, the box rasterised again
      if (t.gone.size() < 1024) return t.gone.push_back({x0, y0, x1, y1});
      t.redo = true, std::vector<std::array<int, 4>>().swap(t.gone);
      return;
    }
    if (!t.gmask.empty()) {
      if (++t.ng <= GMASK) return into(t.gmask, X, Y, ax, ay, bx, by);
      kt.spare.push_back(std::move(t.gmask));
      t.gmask = {}, t.redo = true;
      return;
    }
    if (t.gone.size() < GONE) return t.gone.push_back({x0, y0, x1, y1});
    t.gmask = fresh();
    for (const auto& g : t.gone) into(t.gmask, X, Y, P * g[0], P * g[1], P * g[2], P * g[3]);
    into(t.gmask, X, Y, ax, ay, bx, by);
    std::vector<std::array<int, 4>>().swap(t.gone);
  });
}

void dropped(std::uint32_t id, int x0, int y0, int x1, int y1) {
  removed(id, x0, y0, x1, y1);
  if (id < kt.known) kt.dead[id >> 6] &= ~(1ull << (id & 63)), kt.known = id;
  kt.far.erase(std::remove(kt.far.begin(), kt.far.end(), id), kt.far.end());
}

void revived(std::uint32_t id, int x0, int y0, int x1, int y1) {
  if (id < kt.known) kt.dead[id >> 6] &= ~(1ull << (id & 63));
  segidx::restored(id, x0, y0, x1, y1); // in the index's cells again, if it left them
  if (!isfar(x0, y0, x1, y1)) added(id, x0, y0, x1, y1); // a far one is in far still
}

struct saved {
  std::vector<std::uint32_t> far;
  std::vector<std::uint64_t> dead;
  std::uint32_t known;
};
static void free_saved(saved* s) { delete s; }

store take() {
  store k(new saved{std::move(kt.far), std::move(kt.dead), kt.known}, free_saved);
  kt.known = 0; // so that clearing reads nothing of p_list
  clear();
  return k;
}

void put(store k) {
  kt.known = 0;
  clear();
  kt.far = std::move(k->far), kt.dead = std::move(k->dead), kt.known = k->known;
}

void draw(gfx::cover& cv, const SDL_Rect& cr, long long ox, long long oy, int w) {
  if (w != kt.width) {
    if (plainwidth) reread(); // every kept tile dropped, as before
    kt.width = w;
    kt.widest = std::max(kt.widest, w);
  }
  kt.frames++;
  cv.rect = cr;
  cv.words = (std::max(cr.w, 0) + 63) / 64;
  cv.lo = std::max(cr.h, 0), cv.hi = -1;
  cv.bits.assign(std::size_t(cv.words) * std::max(cr.h, 0) + 1, 0);
  if (cr.w <= 0 || cr.h <= 0) return;
  // the tiles under the window, made or mended where needed
  const long long X0 = cr.x - ox, Y0 = cr.y - oy; // the window's first pixel in the drawing
  const long long tx0 = fdiv(X0, T), tx1 = fdiv(X0 + cr.w - 1, T), ty0 = fdiv(Y0, T), ty1 = fdiv(Y0 + cr.h - 1, T);
  const int nx = int(tx1 - tx0 + 1), ny = int(ty1 - ty0 + 1);
  if (std::size_t(nx) * ny > kt.cap) kt.cap = std::size_t(nx) * ny; // never below the view
  static std::vector<const std::uint64_t*> ptr;
  static std::vector<job> jobs, stale;
  ptr.assign(std::size_t(nx) * ny, nullptr);
  jobs.clear(), stale.clear();
  for (long long ty = ty0; ty <= ty1; ty++)
    for (long long tx = tx0; tx <= tx1; tx++) {
      auto it = kt.tab.find(key(tx, ty));
      if (it == kt.tab.end()) {
        evict();
        tile& t = kt.tab[key(tx, ty)];
        t.seen = kt.frames;
        jobs.push_back({tx, ty, &t});
        continue;
      }
      tile& t = it->second;
      t.seen = kt.frames;
      if (t.at != kt.width) {
        stale.push_back({tx, ty, &t});
      } else if (t.dirty.w > 0) {
        assert(t.dirty.x >= 0 && t.dirty.y >= 0 && t.dirty.x + t.dirty.w <= T && t.dirty.y + t.dirty.h <= T);
        if (!plainmend && !(plaingone && t.redo) && (!t.gone.empty() || !t.gmask.empty() || t.redo) && !t.bits.empty())
          mend(tx, ty, t, t.dirty);
        else raster(tx, ty, t, t.dirty);
        settle(t);
      }
    }
  if (!stale.empty()) restyleall(stale);
  if (!jobs.empty()) { // decided whole as a tile of no width is, side by side
    if (!plainfresh && jobs.size() > 1) restyleall(jobs);
    else rasterall(jobs);
  }
  for (long long ty = ty0; ty <= ty1; ty++)
    for (long long tx = tx0; tx <= tx1; tx++) {
      const tile& t = kt.tab.find(key(tx, ty))->second;
      ptr[std::size_t(ty - ty0) * nx + (tx - tx0)] = t.bits.empty() ? nullptr : t.bits.data();
    }
  // their bits into the window's rows, shifted to its columns
  const long long A = fdiv(X0, 64);
  const int s = int(X0 - A * 64), words = cv.words;
  static std::vector<std::uint64_t> row;
  row.assign(std::size_t(words) + 1, 0);
  const std::uint64_t last = (cr.w & 63) ? (1ull << (cr.w & 63)) - 1 : ~0ull;
  for (int y = 0; y < cr.h; y++) {
    const long long Y = Y0 + y, ty = fdiv(Y, T);
    const int ry = int(Y - ty * T);
    const std::uint64_t* const* pr = ptr.data() + std::size_t(ty - ty0) * nx;
    std::uint64_t any = 0;
    for (int k = 0; k <= words; k++) {
      const long long j = A + k, tx = j >> 2; // W words a tile row
      const std::uint64_t* p = tx <= tx1 ? pr[tx - tx0] : nullptr;
      row[k] = p ? p[std::size_t(ry) * W + (j & (W - 1))] : 0;
      any |= row[k];
    }
    if (!any) continue;
    std::uint64_t* out = cv.bits.data() + std::size_t(y) * words;
    if (s == 0)
      for (int k = 0; k < words; k++) out[k] = row[k];
    else
      for (int k = 0; k < words; k++) out[k] = row[k] >> s | row[k + 1] << (64 - s);
    out[words - 1] &= last;
    cv.lo = std::min(cv.lo, y), cv.hi = std::max(cv.hi, y);
  }
  // the far segments, in the window's own coordinates: those crossing it,
  // from the index (plainfar: every one, as before)
  if (plainfar) {
    for (std::uint32_t id : kt.far) {
      int e[4];
      if (id >= src.count() || !src.ends(id, e)) continue;
      cv.line(ox + P * e[0], oy + P * e[1], ox + P * e[2], oy + P * e[3], w);
    }
    return;
  }
  if (kt.far.empty()) return;
  const long long m = w / 2 + 2;
  segidx::wide(fdiv(X0 - m, P), cdiv(X0 + cr.w - 1 + m, P), fdiv(Y0 - m, P), cdiv(Y0 + cr.h - 1 + m, P), kt.cand);
  for (const segidx::ent* e : kt.cand)
    if (isfar(e->x0, e->y0, e->x1, e->y1) && alive(e->id))
      cv.line(ox + P * e->x0, oy + P * e->y0, ox + P * e->x1, oy + P * e->y1, w);
}

} // namespace tiles
