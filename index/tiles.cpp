#include "tiles.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <new>
#include <unordered_map>
#include <vector>

#include "index.h"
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

int plainmend = 0;
int failin = 0;

namespace {

constexpr int W = T / 64; // 64-bit words in a tile's row
static_assert(W == 4, "the window's rows take a tile's words by j >> 2 and j & 3");
constexpr std::size_t WORDS = std::size_t(W) * T + 1; // + 1: gfx::cover's spare word
constexpr long long P = idx::PITCH;

struct tile {
  std::vector<std::uint64_t> bits; // empty: nothing drawn here
  unsigned long long seen = 0;     // the frame that last showed it
  SDL_Rect dirty{0, 0, 0, 0};      // to be rasterised again (tile pixels), w 0: none
  // the segments removed over it since: only their own pixels are made
  // again, unless more than GONE came (then all of dirty is)
  std::vector<std::array<int, 4>> gone;
  bool redo = false;
};
constexpr std::size_t GONE = 1024; // 16 KiB, freed when the tile is mended

std::unordered_map<std::uint64_t, tile> tab;
std::size_t cap = 4096;
std::vector<std::uint32_t> far; // ids of the segments drawn afresh
int width = -1;                 // the line width the kept bits were drawn at
unsigned long long frames;
std::vector<std::vector<std::uint64_t>> spare; // bits of dropped tiles, for new ones
gfx::cover scratch;
std::vector<const segidx::ent*> cand;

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

// removed segments by id, as the editor told (or as p_list held them when
// the kept bits were last dropped): a look a mend makes a few thousand
// times, kept in 1 bit a segment instead of a read of p_list
std::vector<std::uint64_t> dead;
std::uint32_t known; // ids dead describes
bool living(std::uint32_t id) { return id < known && !(dead[id >> 6] >> (id & 63) & 1); }
void mark(std::uint32_t id) {
  if (id >= known) {
    known = id + 1;
    dead.resize((std::size_t(known) + 63) / 64, 0);
  }
  dead[id >> 6] |= 1ull << (id & 63);
}

// whether p_list's segment id is still drawn
bool alive(std::uint32_t id) {
  const std::size_t n = idx::p_list.size();
  return id < n && idx::p_list[n - 1 - id][0] != idx::NONE;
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
  segidx::near(cdiv(b.x0 - m, P), fdiv(b.x1 + m, P), cdiv(b.y0 - m, P), fdiv(b.y1 + m, P), cand);
  for (const segidx::ent* e : cand) {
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
  if (failin > 0 && --failin == 0) throw std::bad_alloc();
  std::vector<std::uint64_t> v;
  if (!spare.empty()) v.swap(spare.back()), spare.pop_back();
  v.assign(WORDS, 0);
  return v;
}
void drop(tile& t) {
  if (!t.bits.empty()) spare.push_back(std::move(t.bits));
  t.bits = {};
}

// the tiles shown least recently go, an eighth of the budget at a time,
// never one the frame being drawn shows
void evict() {
  if (tab.size() < cap) return;
  std::vector<unsigned long long> ages;
  ages.reserve(tab.size());
  for (auto& e : tab) ages.push_back(e.second.seen);
  const std::size_t k = std::max<std::size_t>(cap / 8, 1);
  std::nth_element(ages.begin(), ages.begin() + (k - 1), ages.end());
  const unsigned long long limit = std::min(ages[k - 1], frames - 1);
  for (auto it = tab.begin(); it != tab.end();)
    if (it->second.seen <= limit) {
      drop(it->second);
      it = tab.erase(it);
    } else {
      ++it;
    }
  if (spare.size() > cap / 8) spare.resize(cap / 8);
}

// calls f(key, tile) for every kept tile within b
template <class F> void within(const box& b, F f) {
  const long long tx0 = fdiv(b.x0, T), tx1 = fdiv(b.x1, T), ty0 = fdiv(b.y0, T), ty1 = fdiv(b.y1, T);
  if ((tx1 - tx0 + 1) * (ty1 - ty0 + 1) > static_cast<long long>(tab.size())) {
    for (auto& e : tab) {
      const long long tx = kx(e.first), ty = ky(e.first);
      if (tx >= tx0 && tx <= tx1 && ty >= ty0 && ty <= ty1) f(tx, ty, e.second);
    }
    return;
  }
  for (long long ty = ty0; ty <= ty1; ty++)
    for (long long tx = tx0; tx <= tx1; tx++) {
      auto it = tab.find(key(tx, ty));
      if (it != tab.end()) f(tx, ty, it->second);
    }
}

// rows [r.y, r.y + r.h) and columns [r.x, r.x + r.w) of tile (tx, ty) made
// from the index: every live segment near them drawn over those rows, and
// the bits within the columns taken
void raster(long long tx, long long ty, tile& t, const SDL_Rect& r) {
  const long long X = tx * T, Y = ty * T, m = width / 2 + 2;
  const box b{X + r.x, Y + r.y, X + r.x + r.w - 1, Y + r.y + r.h - 1};
  const bool whole = r.x == 0 && r.y == 0 && r.w == T && r.h == T;
  scratch.rect = SDL_Rect{0, r.y, T, r.h};
  scratch.words = W;
  scratch.lo = r.h, scratch.hi = -1;
  if (whole) {
    if (t.bits.empty()) t.bits = fresh();
    else std::fill(t.bits.begin(), t.bits.end(), 0);
    scratch.bits.swap(t.bits);
  } else {
    scratch.bits.assign(std::size_t(W) * r.h + 1, 0);
  }
  near(b, m, [&](long long ax, long long ay, long long bx, long long by) {
    // the line itself tested only for a long one
    if (std::llabs(bx - ax) + std::llabs(by - ay) > T && !meets(ax, ay, bx, by, m, b)) return;
    scratch.line(ax - X, ay - Y, bx - X, by - Y, width);
  });
  if (whole) {
    scratch.bits.swap(t.bits);
    if (scratch.hi < scratch.lo) drop(t); // nothing here
    return;
  }
  if (scratch.hi < scratch.lo && t.bits.empty()) return;
  if (t.bits.empty()) t.bits = fresh();
  for (int y = 0; y < r.h; y++)
    for (int k = 0; k < W; k++) {
      // the columns of r within word k
      const int a = std::max(r.x, 64 * k), e = std::min(r.x + r.w, 64 * k + 64);
      if (a >= e) continue;
      const std::uint64_t mk = (e - a == 64 ? ~0ull : ((1ull << (e - a)) - 1)) << (a - 64 * k);
      std::uint64_t& d = t.bits[std::size_t(r.y + y) * W + k];
      d = (d & ~mk) | (scratch.bits[std::size_t(y) * W + k] & mk);
    }
}

// rows [r.y, r.y + r.h) of tile (tx, ty) after the segments of t.gone went:
// a pixel they covered stays only where a live segment covers it too. the
// segments near what is still uncovered are drawn until nothing is, so in a
// dense drawing a removal costs a few hundred lines, not all that cross r
gfx::cover mask, again;

std::vector<std::uint64_t> left;
std::vector<const std::vector<segidx::ent>*> lists;
void mend(long long tx, long long ty, tile& t, const SDL_Rect& r) {
  const long long X = tx * T, Y = ty * T, m = width / 2 + 2;
  for (gfx::cover* c : {&mask, &again}) {
    c->rect = SDL_Rect{0, r.y, T, r.h};
    c->words = W;
    c->lo = r.h, c->hi = -1;
    c->bits.assign(std::size_t(W) * r.h + 1, 0);
  }
  for (const auto& g : t.gone) mask.line(P * g[0] - X, P * g[1] - Y, P * g[2] - X, P * g[3] - Y, width);
  left = mask.bits;
  // the box (tile pixels) of what is left uncovered, and its blocks of Q x Q
  // pixels that still hold some (bit i of occ[j]: block column i, row j);
  // false: nothing is
  int ylo = 0, yhi = r.h - 1, xlo = 0, xhi = T - 1;
  constexpr int Q = 16;
  std::uint16_t occ[T / Q];
  static_assert(T / Q <= 16, "a row of blocks in 16 bits");
  auto shrink = [&]() {
    int a = r.h, b = -1, c = T, d = -1;
    std::fill(occ, occ + T / Q, std::uint16_t(0));
    for (int y = ylo; y <= yhi; y++) {
      std::uint64_t* l = left.data() + std::size_t(y) * W;
      const std::uint64_t* g = again.bits.data() + std::size_t(y) * W;
      std::uint16_t& o = occ[(r.y + y) / Q];
      for (int k = 0; k < W; k++) {
        const std::uint64_t v = l[k] &= ~g[k];
        if (!v) continue;
        a = std::min(a, y), b = y;
        c = std::min(c, 64 * k + __builtin_ctzll(v)), d = std::max(d, 64 * k + 63 - __builtin_clzll(v));
        for (int q = 0; q < 64 / Q; q++)
          if (v >> (Q * q) & ((1ull << Q) - 1)) o = std::uint16_t(o | 1u << (k * (64 / Q) + q));
      }
    }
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
    constexpr int K = 16;
    const segidx::ent* batch[K];
    bool live[K];
    int nb = 0;
    auto flush = [&]() {
      for (int i = 0; i < nb; i++) live[i] = living(batch[i]->id);
      for (int i = 0; i < nb; i++) {
        const segidx::ent& e = *batch[i];
        if (!live[i]) continue;
        again.line(P * e.x0 - X, P * e.y0 - Y, P * e.x1 - X, P * e.y1 - Y, width);
      }
      nb = 0;
      if (!shrink()) return false;
      b = box{X + xlo, Y + r.y + ylo, X + xhi, Y + r.y + yhi};
      return true;
    };
    // the box in grid units: a segment whose ends' box misses it by more
    // than m cannot reach it; tested for every segment of the lists, so
    // without a branch until the end
    int gx0, gx1, gy0, gy1;
    auto grid = [&]() {
      gx0 = int(cdiv(b.x0 - m, P)), gx1 = int(fdiv(b.x1 + m, P)), gy0 = int(cdiv(b.y0 - m, P)), gy1 = int(fdiv(b.y1 + m, P));
    };
    grid();
    auto take = [&](const segidx::ent& e) {
      const long long ax = P * e.x0, ay = P * e.y0, bx = P * e.x1, by = P * e.y1;
      if (isfar(e.x0, e.y0, e.x1, e.y1)) return true;
      if (!open(std::min(ax, bx) - m - X, std::min(ay, by) - m - Y, std::max(ax, bx) + m - X, std::max(ay, by) + m - Y))
        return true;
      if (std::llabs(bx - ax) + std::llabs(by - ay) > T && !meets(ax, ay, bx, by, m, b)) return true;
      batch[nb++] = &e;
      if (nb < K) return true;
      if (!flush()) return false;
      grid();
      return true;
    };
    segidx::lists(gx0, gx1, gy0, gy1, lists);
    [&] {
      for (const std::vector<segidx::ent>* l : lists)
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
  const long long X = tx0 * T, Y = ty0 * T, m = width / 2 + 2;
  const box b{X, Y, X + 1LL * nx * T - 1, Y + 1LL * ny * T - 1};
  wide.start(SDL_Rect{0, 0, nx * T, ny * T});
  near(b, m, [&](long long ax, long long ay, long long bx, long long by) { wide.line(ax - X, ay - Y, bx - X, by - Y, width); });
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
    t.dirty = SDL_Rect{0, 0, 0, 0};
    std::vector<std::array<int, 4>>().swap(t.gone), t.redo = false;
  }
}

SDL_Rect unite(const SDL_Rect& a, const SDL_Rect& b) {
  if (a.w <= 0) return b;
  SDL_Rect u;
  SDL_UnionRect(&a, &b, &u);
  return u;
}

} // namespace

void forget() {
  // p_list may have changed in place: what is removed read again
  const std::size_t n = idx::p_list.size();
  std::fill(dead.begin(), dead.end(), 0);
  for (std::uint32_t id = 0; id < known && id < n; id++)
    if (idx::p_list[n - 1 - id][0] == idx::NONE) mark(id);
  for (auto& e : tab) drop(e.second);
  tab.clear();
  if (spare.size() > cap / 8) spare.resize(cap / 8);
}

void clear() {
  forget();
  far.clear();
  dead.clear(), known = 0;
}

template <class T> static void freed(T& v) { T().swap(v); }

void release() {
  // what is known of the segments (removed ones, far ones) stays: it is a
  // bit or a word a segment, and the history's steps stand on it. as in
  // forget(), what p_list removed in place is read again, into bits there
  const std::size_t n = idx::p_list.size();
  for (std::uint32_t id = 0; id < known && id < n; id++)
    if (idx::p_list[n - 1 - id][0] == idx::NONE) mark(id);
  freed(tab), freed(spare), freed(cand), freed(left), freed(lists);
  freed(scratch.bits), freed(mask.bits), freed(again.bits), freed(wide.bits);
  width = -1;
}

void budget(std::size_t n) {
  cap = std::max(n, MIN);
  frames++; // no tile is in a frame being drawn
  evict();
}

std::size_t kept() { return tab.size(); }

void added(std::uint32_t id, int x0, int y0, int x1, int y1) {
  if (id >= known) known = id + 1, dead.resize((std::size_t(known) + 63) / 64, 0);
  if (x0 == idx::NONE.x && y0 == idx::NONE.y) return mark(id); // removed before it came
  if (isfar(x0, y0, x1, y1)) {
    far.push_back(id);
    return;
  }
  if (width < 0 || tab.empty()) return;
  const long long m = width / 2 + 2, ax = P * x0, ay = P * y0, bx = P * x1, by = P * y1;
  within(reach(x0, y0, x1, y1, width), [&](long long tx, long long ty, tile& t) {
    const long long X = tx * T, Y = ty * T;
    if (!meets(ax, ay, bx, by, m, box{X, Y, X + T - 1, Y + T - 1})) return;
    scratch.rect = SDL_Rect{0, 0, T, T};
    scratch.words = W;
    scratch.lo = T, scratch.hi = -1;
    if (t.bits.empty()) t.bits = fresh();
    scratch.bits.swap(t.bits);
    scratch.line(ax - X, ay - Y, bx - X, by - Y, width);
    scratch.bits.swap(t.bits);
  });
}

void removed(std::uint32_t id, int x0, int y0, int x1, int y1) {
  mark(id);
  if (isfar(x0, y0, x1, y1) || width < 0 || tab.empty()) return; // far ones are looked at each frame
  const long long m = width / 2 + 2, ax = P * x0, ay = P * y0, bx = P * x1, by = P * y1;
  const box rb = reach(x0, y0, x1, y1, width);
  within(rb, [&](long long tx, long long ty, tile& t) {
    const long long X = tx * T, Y = ty * T;
    if (t.bits.empty() || !meets(ax, ay, bx, by, m, box{X, Y, X + T - 1, Y + T - 1})) return;
    const long long a = std::max(rb.x0, X), b = std::min(rb.x1, X + T - 1), c = std::max(rb.y0, Y),
                    d = std::min(rb.y1, Y + T - 1);
    t.dirty = unite(t.dirty, SDL_Rect{int(a - X), int(c - Y), int(b - a + 1), int(d - c + 1)});
    if (t.redo) return;
    if (t.gone.size() < GONE) t.gone.push_back({x0, y0, x1, y1});
    else t.redo = true, std::vector<std::array<int, 4>>().swap(t.gone);
  });
}

void dropped(std::uint32_t id, int x0, int y0, int x1, int y1) {
  removed(id, x0, y0, x1, y1);
  if (id < known) dead[id >> 6] &= ~(1ull << (id & 63)), known = id;
  far.erase(std::remove(far.begin(), far.end(), id), far.end());
}

void revived(std::uint32_t id, int x0, int y0, int x1, int y1) {
  if (id < known) dead[id >> 6] &= ~(1ull << (id & 63));
  if (!isfar(x0, y0, x1, y1)) added(id, x0, y0, x1, y1); // a far one is in far still
}

struct saved {
  std::vector<std::uint32_t> far;
  std::vector<std::uint64_t> dead;
  std::uint32_t known;
};
static void free_saved(saved* s) { delete s; }

store take() {
  store k(new saved{std::move(far), std::move(dead), known}, free_saved);
  known = 0; // so that clearing reads nothing of p_list
  clear();
  return k;
}

void put(store k) {
  known = 0;
  clear();
  far = std::move(k->far), dead = std::move(k->dead), known = k->known;
}

void draw(gfx::cover& cv, const SDL_Rect& cr, long long ox, long long oy, int w) {
  if (w != width) forget(), width = w;
  frames++;
  cv.rect = cr;
  cv.words = (std::max(cr.w, 0) + 63) / 64;
  cv.lo = std::max(cr.h, 0), cv.hi = -1;
  cv.bits.assign(std::size_t(cv.words) * std::max(cr.h, 0) + 1, 0);
  if (cr.w <= 0 || cr.h <= 0) return;
  // the tiles under the window, made or mended where needed
  const long long X0 = cr.x - ox, Y0 = cr.y - oy; // the window's first pixel in the drawing
  const long long tx0 = fdiv(X0, T), tx1 = fdiv(X0 + cr.w - 1, T), ty0 = fdiv(Y0, T), ty1 = fdiv(Y0 + cr.h - 1, T);
  const int nx = int(tx1 - tx0 + 1), ny = int(ty1 - ty0 + 1);
  if (std::size_t(nx) * ny > cap) cap = std::size_t(nx) * ny; // never below the view
  static std::vector<const std::uint64_t*> ptr;
  static std::vector<job> jobs;
  ptr.assign(std::size_t(nx) * ny, nullptr);
  jobs.clear();
  for (long long ty = ty0; ty <= ty1; ty++)
    for (long long tx = tx0; tx <= tx1; tx++) {
      auto it = tab.find(key(tx, ty));
      if (it == tab.end()) {
        evict();
        tile& t = tab[key(tx, ty)];
        t.seen = frames;
        jobs.push_back({tx, ty, &t});
        continue;
      }
      tile& t = it->second;
      t.seen = frames;
      if (t.dirty.w > 0) {
        if (!plainmend && !t.redo && !t.gone.empty() && !t.bits.empty()) mend(tx, ty, t, t.dirty);
        else raster(tx, ty, t, t.dirty);
        t.dirty = SDL_Rect{0, 0, 0, 0};
        std::vector<std::array<int, 4>>().swap(t.gone), t.redo = false;
      }
    }
  if (!jobs.empty()) rasterall(jobs);
  for (long long ty = ty0; ty <= ty1; ty++)
    for (long long tx = tx0; tx <= tx1; tx++) {
      const tile& t = tab.find(key(tx, ty))->second;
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
  // the far segments, in the window's own coordinates
  for (std::uint32_t id : far) {
    if (!alive(id)) continue;
    const idx::seg& g = idx::p_list[idx::p_list.size() - 1 - id];
    cv.line(ox + P * g[0].x, oy + P * g[0].y, ox + P * g[1].x, oy + P * g[1].y, w);
  }
}

} // namespace tiles
