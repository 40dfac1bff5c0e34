// the kept tiles (tiles.h). in this file, in order: a tile and the work
// buffers a mend or restyle draws in; the helper threads; the cache, which
// holds all of it; the steps a frame takes (a tile rasterised, mended, made
// at another width; the view's tiles gathered and laid into the window's
// rows); and the calls the editor makes
#include "tiles.h"

#include <sched.h>

#include <algorithm>
#include <cassert>
#include <array>
#include <atomic>
#include <chrono>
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

// why a tile's bits equal the window's, and so why FAR: the rasteriser
// decides a pixel by the line's geometry relative to the pixel, computed in
// doubles with a margin of 1e-9 at ties. translated by whole pixels the
// products it forms stay exact while coordinates stay below 2^20 and a
// line's extent below 2^18, and the roundings of its divisions stay under
// that margin, so a line drawn in a tile's coordinates gives the pixels it
// gives in the window's, moved. a tile the window shows lies within 2^9 px
// of it, so a segment of at most FAR grid units (250,000 px) either way
// meets both bounds there; longer ones are drawn in the window's
// coordinates each frame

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
  // its bits at the other widths (WIDTHS), made ahead while the editor
  // waits for a key, for the tiles in view alone: bit k of has set, pl[k]
  // holds them at WIDTHS[k] (empty: nothing there), kept so through every
  // segment added over it, dropped by one removed. never the bit of at
  std::unique_ptr<std::array<std::vector<std::uint64_t>, NW>> pl;
  std::uint16_t has = 0;
};
// the index of width w in WIDTHS, or -1
int slot(int w) {
  for (int k = 0; k < NW; k++)
    if (WIDTHS[k] == w) return k;
  return -1;
}
constexpr std::size_t GONE = 512;   // 8 KiB, as the pixels; freed when the tile is mended
constexpr std::size_t GMASK = 1024; // a press's cost in lines drawn, at most

// segments by their ends, each set once since the last anew(): open-
// addressed, a slot of an older generation empty
struct endset {
  struct slot {
    int x0, y0, x1, y1;
    std::uint32_t gen;
  };
  std::vector<slot> seen = std::vector<slot>(4096, slot{0, 0, 0, 0, 0});
  std::uint32_t gen = 0, used = 0;
  bool first(int x0, int y0, int x1, int y1) { // whether these ends are new, taken in
    if (2 * (used + 1) > seen.size()) {
      std::vector<slot> old(seen.size() * 2, slot{0, 0, 0, 0, 0});
      old.swap(seen);
      used = 0;
      for (const slot& d : old)
        if (d.gen == gen) put(d.x0, d.y0, d.x1, d.y1);
    }
    return put(x0, y0, x1, y1);
  }
  bool put(int x0, int y0, int x1, int y1) {
    std::uint64_t h = (std::uint64_t(std::uint32_t(x0)) << 32 | std::uint32_t(y0)) * 0x9e3779b97f4a7c15ull;
    h ^= (std::uint64_t(std::uint32_t(x1)) << 32 | std::uint32_t(y1)) * 0xc2b2ae3d27d4eb4full;
    const std::size_t m = seen.size() - 1;
    for (std::size_t i = (h >> 20) & m;; i = (i + 1) & m) {
      slot& d = seen[i];
      if (d.gen != gen) {
        d = slot{x0, y0, x1, y1, gen}, used++;
        return true;
      }
      if (d.x0 == x0 && d.y0 == y0 && d.x1 == x1 && d.y1 == y1) return false;
    }
  }
  void anew() {
    if (used == 0 && gen != 0) return; // nothing taken since
    if (++gen == 0) std::fill(seen.begin(), seen.end(), slot{0, 0, 0, 0, 0}), gen = 1;
    used = 0;
  }
};

// what a mend or restyle works in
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
  // that each is met
  endset drawn;
};

// a tile to make, where it lies
struct job {
  long long tx, ty;
  tile* t;
};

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
    start(n, fn);
    own();
    wait();
  }
  // f(i) on every helper, up to n started, returning at once
  void start(std::size_t n, const std::function<void(std::size_t)>& fn) {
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
  }
  void wait() {
    std::unique_lock<std::mutex> lk(mu);
    done.wait(lk, [&] { return busy == 0; });
  }
  bool waitfor(int ms) { // whether all are done within ms
    std::unique_lock<std::mutex> lk(mu);
    return done.wait_for(lk, std::chrono::milliseconds(ms), [&] { return busy == 0; });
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

// the process's helpers: made once and never destroyed, since they wait
// until the process ends, and a forked child's exit must not join threads
// it does not have. every cache runs its work on them
crew& pool() {
  static crew& c = *new crew;
  return c;
}

} // namespace

// what the cache keeps, in one place: the kept tiles and what is known of
// the segments, and the frame's work buffers, kept so that a frame
// allocates nothing. the editor's is idx::core.kt
struct cache {
  segidx::state* ix; // where the segments lie (the editor's, core.ix)
  segs src;          // the editor's segments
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
  // the ends of the segments removed since the last frame: the same
  // pixels to decide again, so that a press removing a star's 100,000
  // works each of its few dozen ends once (plaingone: each)
  endset cuts;
  gfx::cover wide;         // rasterall()'s box of new tiles
  // what a mend or restyle works in: one for the frame's thread, one for
  // each helper (a frame that restyles many tiles at once, ahead()'s work)
  work one;
  std::vector<std::unique_ptr<work>> helpers;
  crew* hands = &pool(); // the helper threads, the process's
  // draw()'s: the view's tiles' bits, the tiles to make, a window row
  std::vector<const std::uint64_t*> ptr;
  std::vector<job> jobs, stale;
  std::vector<std::uint64_t> row;
  // the last frame's view, in tiles, and the work ahead() gave the helpers
  // for it: its tiles, the next to take, whether they run, and a stop
  struct {
    long long tx0 = 0, tx1 = -1, ty0 = 0, ty1 = -1;
  } view;
  std::vector<job> todo;
  std::atomic<std::size_t> next{0};
  bool running = false;
  std::atomic<bool> stop{false};
};

static void free_cache(cache* c) {
  halt(*c);
  delete c;
}
own make(segidx::state& ix, segs s) {
  own k(new cache, free_cache);
  k->ix = &ix, k->src = s;
  return k;
}

namespace {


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

bool living(cache& kt, std::uint32_t id) { return id < kt.known && !(kt.dead[id >> 6] >> (id & 63) & 1); }
void mark(cache& kt, std::uint32_t id) {
  if (id >= kt.known) {
    kt.known = id + 1;
    kt.dead.resize((std::size_t(kt.known) + 63) / 64, 0);
  }
  assert(kt.dead.size() * 64 >= kt.known); // a bit for every id known
  kt.dead[id >> 6] |= 1ull << (id & 63);
}

// whether the editor's segment id is still drawn
bool alive(cache& kt, std::uint32_t id) {
  int e[4];
  return id < kt.src.count() && kt.src.ends(id, e);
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
template <class F> void near(cache& kt, const box& b, long long m, F f) {
  // rounded outward: a box narrower than a grid cell holds no grid line,
  // yet a segment between two of them may cross it
  segidx::near(*kt.ix, fdiv(b.x0 - m, P), cdiv(b.x1 + m, P), fdiv(b.y0 - m, P), cdiv(b.y1 + m, P), kt.cand);
  for (const segidx::ent* e : kt.cand) {
    const long long ax = P * e->x0, ay = P * e->y0, bx = P * e->x1, by = P * e->y1;
    // its box first: cheaper than the rest
    if (std::max(ax, bx) + m < b.x0 || std::min(ax, bx) - m > b.x1 || std::max(ay, by) + m < b.y0 ||
        std::min(ay, by) - m > b.y1)
      continue;
    if (isfar(e->x0, e->y0, e->x1, e->y1) || !alive(kt, e->id)) continue;
    f(ax, ay, bx, by);
  }
}

std::vector<std::uint64_t> fresh(cache& kt) {
  if (older::due(failin)) throw std::bad_alloc();
  std::vector<std::uint64_t> v;
  if (!kt.spare.empty()) v.swap(kt.spare.back()), kt.spare.pop_back();
  v.assign(WORDS, 0);
  return v;
}
// a tile's planes go, their memory kept for others
void unplan(cache& kt, tile& t) {
  if (!t.pl) return;
  for (auto& b : *t.pl)
    if (b.capacity() >= WORDS) kt.spare.push_back(std::move(b));
  t.pl.reset(), t.has = 0;
}
void drop(cache& kt, tile& t) {
  unplan(kt, t);
  if (!t.bits.empty()) kt.spare.push_back(std::move(t.bits));
  t.bits = {};
  if (!t.gmask.empty()) kt.spare.push_back(std::move(t.gmask));
  t.gmask = {};
}

// a tile's removals taken in: nothing left to mend
void settle(cache& kt, tile& t) {
  t.dirty = SDL_Rect{0, 0, 0, 0};
  std::vector<std::array<int, 4>>().swap(t.gone);
  if (!t.gmask.empty()) kt.spare.push_back(std::move(t.gmask));
  t.gmask = {}, t.ng = 0, t.redo = false;
}

// the line (drawing pixels) into bits, a tile's at (X, Y), at width w
void into(cache& kt, std::vector<std::uint64_t>& bits, long long X, long long Y, long long ax, long long ay, long long bx, long long by, int w) {
  kt.scratch.rect = SDL_Rect{0, 0, T, T};
  kt.scratch.words = W;
  kt.scratch.lo = T, kt.scratch.hi = -1;
  kt.scratch.bits.swap(bits);
  kt.scratch.line(ax - X, ay - Y, bx - X, by - Y, w);
  kt.scratch.bits.swap(bits);
}

// the tiles shown least recently go, an eighth of the budget at a time,
// never one the frame being drawn shows
void evict(cache& kt) {
  if (kt.tab.size() < kt.cap) return;
  std::vector<unsigned long long> ages;
  ages.reserve(kt.tab.size());
  for (auto& e : kt.tab) ages.push_back(e.second.seen);
  const std::size_t k = std::max<std::size_t>(kt.cap / 8, 1);
  std::nth_element(ages.begin(), ages.begin() + (k - 1), ages.end());
  const unsigned long long limit = std::min(ages[k - 1], kt.frames - 1);
  for (auto it = kt.tab.begin(); it != kt.tab.end();)
    if (it->second.seen <= limit) {
      drop(kt, it->second);
      it = kt.tab.erase(it);
    } else {
      ++it;
    }
  if (kt.spare.size() > kt.cap / 8) kt.spare.resize(kt.cap / 8);
}

// calls f(key, tile) for every kept tile within b
template <class F> void within(cache& kt, const box& b, F f) {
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
void raster(cache& kt, long long tx, long long ty, tile& t, const SDL_Rect& r) {
  const long long X = tx * T, Y = ty * T, m = kt.width / 2 + 2;
  const box b{X + r.x, Y + r.y, X + r.x + r.w - 1, Y + r.y + r.h - 1};
  const bool whole = r.x == 0 && r.y == 0 && r.w == T && r.h == T;
  kt.scratch.rect = SDL_Rect{0, r.y, T, r.h};
  kt.scratch.words = W;
  kt.scratch.lo = r.h, kt.scratch.hi = -1;
  if (whole) {
    if (t.bits.empty()) t.bits = fresh(kt);
    else std::fill(t.bits.begin(), t.bits.end(), 0);
    kt.scratch.bits.swap(t.bits);
  } else {
    kt.scratch.bits.assign(std::size_t(W) * r.h + 1, 0);
  }
  near(kt, b, m, [&](long long ax, long long ay, long long bx, long long by) {
    // the line itself tested only for a long one
    if (std::llabs(bx - ax) + std::llabs(by - ay) > T && !meets(ax, ay, bx, by, m, b)) return;
    kt.scratch.line(ax - X, ay - Y, bx - X, by - Y, kt.width);
  });
  if (whole) {
    kt.scratch.bits.swap(t.bits);
    if (kt.scratch.hi < kt.scratch.lo) drop(kt, t); // nothing here
    return;
  }
  if (kt.scratch.hi < kt.scratch.lo && t.bits.empty()) return;
  if (t.bits.empty()) t.bits = fresh(kt);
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
bool decide(cache& kt, work& wk, long long tx, long long ty, std::vector<std::uint64_t>& bits, const SDL_Rect& r, int w);
void mend(cache& kt, long long tx, long long ty, tile& t, const SDL_Rect& r) {
  gfx::cover &mask = kt.one.mask, &again = kt.one.again;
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
  decide(kt, kt.one, tx, ty, t.bits, r, kt.width);
}

// bits of tile (tx, ty), which hold its pixels at width at (0: say
// nothing of them), made those at width w. a line's pixels are those whose
// centre lies within w / 2 of it, and between two of the editor's widths
// the radius grows by 1 or more while the line moves by half a pixel
// either way at most: a wider line's pixels hold a narrower one's. so the
// bits kept at a narrower width stay, and only the pixels they leave are
// decided; kept at a wider one, only those they hold are. bits empty:
// nothing at at, narrower than w... or wider, and then nothing at w either.
// touches nothing shared but bits (these run side by side); false: stopped
// (kt.stop), bits left as they were
bool rewidth(cache& kt, work& wk, long long tx, long long ty, std::vector<std::uint64_t>& bits, int at, int w) {
  gfx::cover &mask = wk.mask, &again = wk.again;
  const bool wider = at > 0 && w > at, narrower = at > 0 && w < at;
  again.rect = mask.rect = SDL_Rect{0, 0, T, T};
  again.words = mask.words = W;
  again.lo = mask.lo = T, again.hi = mask.hi = -1;
  again.bits.assign(WORDS, 0);
  if (bits.empty()) return true; // narrower: nothing then, nothing now
  assert(bits.size() == WORDS);
  if (wider) {
    mask.bits.resize(WORDS);
    for (std::size_t i = 0; i < WORDS; i++) mask.bits[i] = ~bits[i];
  } else if (narrower) {
    mask.bits = bits;
  } else {
    mask.bits.assign(WORDS, ~0ull);
  }
  mask.bits[WORDS - 1] = 0;
  return decide(kt, wk, tx, ty, bits, SDL_Rect{0, 0, T, T}, w);
}

// tile (tx, ty) made again whole at the frame's width, from what it holds:
// the caller gives it bits first unless narrower(t), and settles it after
bool narrower(cache& kt, const tile& t) { return t.at > 0 && t.dirty.w <= 0 && kt.width < t.at; }
void restyle(cache& kt, work& wk, long long tx, long long ty, tile& t) {
  // a mend still due: the bits hold a removed segment's pixels
  const int at = t.at > 0 && t.dirty.w <= 0 ? t.at : 0;
  rewidth(kt, wk, tx, ty, t.bits, at, kt.width);
  t.at = kt.width;
}

// what is left uncovered of a decide (wk.left, tile rows from r.y): its
// box (tile pixels, rows from r.y) and its blocks of Q x Q pixels that
// still hold some (bit i of occ[j]: block column i, row j)
constexpr int Q = 16;
static_assert(T / Q <= 16, "a row of blocks in 16 bits");
struct uncovered {
  int ylo, yhi, xlo, xhi;
  std::uint16_t occ[T / Q];
};

// what again covers taken from left, and u made again from what is left:
// per row of blocks, its rows' words ORed, the blocks and the columns from
// those, so that the pass over the rows does no more than that. false:
// nothing is left
bool shrink(work& wk, const SDL_Rect& r, uncovered& u) {
  std::uint64_t acc[T / Q][W] = {};
  int a = r.h, b = -1;
  for (int y = u.ylo; y <= u.yhi; y++) {
    std::uint64_t* l = wk.left.data() + std::size_t(y) * W;
    const std::uint64_t* g = wk.again.bits.data() + std::size_t(y) * W;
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
    u.occ[j] = o;
  }
  int c = T, d = -1;
  for (int k = 0; k < W; k++)
    if (cols[k]) c = std::min(c, 64 * k + __builtin_ctzll(cols[k])), d = std::max(d, 64 * k + 63 - __builtin_clzll(cols[k]));
  u.ylo = a, u.yhi = b, u.xlo = c, u.xhi = d;
  assert(b < a || (a >= 0 && b < r.h && c >= 0 && d < T)); // within r's rows and the tile
  return b >= a;
}

// whether pixels [x0, x1] x [y0, y1] (tile pixels) meet a block still
// holding some: a line within them can uncover nothing else. left only
// shrinks, so a line passed over here could cover none of what is left at
// the end either
bool open(const uncovered& u, long long x0, long long y0, long long x1, long long y1) {
  x0 = std::max(x0, 0LL), y0 = std::max(y0, 0LL), x1 = std::min<long long>(x1, T - 1), y1 = std::min<long long>(y1, T - 1);
  if (x0 > x1 || y0 > y1) return false;
  const unsigned cols = ((2u << (x1 / Q)) - 1) & ~((1u << (x0 / Q)) - 1);
  for (long long j = y0 / Q; j <= y1 / Q; j++)
    if (u.occ[j] & cols) return true;
  return false;
}

int blocks(const uncovered& u) {
  int c = 0;
  for (std::uint16_t o : u.occ) c += __builtin_popcount(o);
  return c;
}

// the live segments near what is left of tile (tx, ty), drawn into
// wk.again K at a time, and after each K what is still uncovered looked
// at, until nothing is or no segment is left. K grows while a look
// uncovers little (a sparse tile, where most of what is left stays so):
// the looks then cost little beside the lines
struct search {
  cache& kt;
  work& wk;
  const SDL_Rect& r;
  uncovered& u;
  long long X, Y, m;
  box b;     // what is left, in drawing pixels
  int nb = 0, K = 16, was;
  // b in grid units: a segment whose ends' box misses it by more than m
  // cannot reach it; tested for every segment of the lists, so without a
  // branch until the end
  int gx0, gx1, gy0, gy1;
  int w;          // the line width
  bool stopped = false;
  search(cache& c, work& wo, long long tx, long long ty, const SDL_Rect& rr, uncovered& uu, int wd)
      : kt(c), wk(wo), r(rr), u(uu), X(tx * T), Y(ty * T), m(wd / 2 + 2), b(), was(blocks(uu)), w(wd) {
    bound();
  }
  void bound() {
    b = box{X + u.xlo, Y + r.y + u.ylo, X + u.xhi, Y + r.y + u.yhi};
    gx0 = int(fdiv(b.x0 - m, P)), gx1 = int(cdiv(b.x1 + m, P)), gy0 = int(fdiv(b.y0 - m, P)), gy1 = int(cdiv(b.y1 + m, P));
  }
  // the batch drawn; false: nothing is left
  bool flush() {
    for (int i = 0; i < nb; i++) wk.live[i] = living(kt, wk.batch[i]->id);
    for (int i = 0; i < nb; i++) {
      const segidx::ent& e = *wk.batch[i];
      if (!wk.live[i] || !wk.drawn.first(e.x0, e.y0, e.x1, e.y1)) continue;
      wk.again.line(P * e.x0 - X, P * e.y0 - Y, P * e.x1 - X, P * e.y1 - Y, w);
    }
    nb = 0;
    if (kt.stop.load(std::memory_order_relaxed)) return !(stopped = true); // halt(): the work ahead stops
    if (!shrink(wk, r, u)) return false;
    const int now = blocks(u);
    K = now * 8 > was * 7 ? std::min(2 * K, KMAX) : 16;
    was = now;
    bound();
    return true;
  }
  // e taken into the batch if it can reach what is left; false: nothing is
  bool take(const segidx::ent& e) {
    const long long ax = P * e.x0, ay = P * e.y0, bx = P * e.x1, by = P * e.y1;
    if (isfar(e.x0, e.y0, e.x1, e.y1)) return true;
    if (!open(u, std::min(ax, bx) - m - X, std::min(ay, by) - m - Y, std::max(ax, bx) + m - X, std::max(ay, by) + m - Y))
      return true;
    // the box of a slanted line holds much it never comes near: along the
    // line, a point at most every Q pixels either way, and the blocks
    // within m of the line around it (a pixel of the line lies within
    // Q / 2 of one of them either way)
    const long long dx = bx - ax, dy = by - ay, d = std::max(std::llabs(dx), std::llabs(dy));
    if (d > 2 * Q && d <= 16 * Q) {
      const long long n = (d + Q - 1) / Q, h = m + Q / 2 + 2;
      bool any = false;
      for (long long i = 0; i <= n && !any; i++) {
        const long long px = ax - X + dx * i / n, py = ay - Y + dy * i / n;
        any = open(u, px - h, py - h, px + h, py + h);
      }
      if (!any) return true;
    }
    if (std::llabs(bx - ax) + std::llabs(by - ay) > T && !meets(ax, ay, bx, by, m, b)) return true;
    // a segment crossing several of the lists' cells is met in each
    if (wk.met.size() < kt.known) wk.met.resize(kt.known, 0);
    if (wk.met[e.id] == wk.stamp) return true;
    wk.met[e.id] = wk.stamp;
    wk.batch[nb++] = &e;
    return nb < K || flush();
  }
  void run() {
    if (++wk.stamp == 0) std::fill(wk.met.begin(), wk.met.end(), 0), wk.stamp = 1;
    wk.drawn.anew();
    segidx::lists(*kt.ix, gx0, gx1, gy0, gy1, wk.lists);
    std::size_t n = 0;
    for (const std::vector<segidx::ent>* l : wk.lists)
      for (const segidx::ent& e : *l) {
        // halt() looked for every so often too: a long list may fill no batch
        if ((++n & 4095) == 0 && kt.stop.load(std::memory_order_relaxed)) return void(stopped = true);
        const bool miss = ((e.x0 < gx0) & (e.x1 < gx0)) | ((e.x0 > gx1) & (e.x1 > gx1)) | ((e.y0 < gy0) & (e.y1 < gy0)) |
                          ((e.y0 > gy1) & (e.y1 > gy1));
        if (!miss && !take(e)) return;
      }
    if (nb) flush();
  }
};

// rows [r.y, r.y + r.h) of a tile's bits, tile (tx, ty), where mask holds
// them decided again at width w: a pixel of mask is set only where a live
// segment covers it. false: stopped (kt.stop), bits left as they were
bool decide(cache& kt, work& wk, long long tx, long long ty, std::vector<std::uint64_t>& bits, const SDL_Rect& r, int w) {
  gfx::cover &mask = wk.mask, &again = wk.again;
  wk.left = mask.bits;
  uncovered u{0, r.h - 1, 0, T - 1, {}};
  if (shrink(wk, r, u)) {
    search f(kt, wk, tx, ty, r, u, w);
    f.run();
    if (f.stopped) return false;
  }
  for (int y = 0; y < r.h; y++)
    for (int k = 0; k < W; k++) {
      const std::uint64_t mk = mask.bits[std::size_t(y) * W + k];
      std::uint64_t& d = bits[std::size_t(r.y + y) * W + k];
      d = (d & ~mk) | (again.bits[std::size_t(y) * W + k] & mk);
    }
  return true;
}

// new tiles within columns [tx0, tx1] and rows [ty0, ty1] of tiles, made
// together: every segment drawn once over their box, then cut into them
void rasterall(cache& kt, const std::vector<job>& jobs) {
  long long tx0 = jobs[0].tx, tx1 = tx0, ty0 = jobs[0].ty, ty1 = ty0;
  for (const job& j : jobs)
    tx0 = std::min(tx0, j.tx), tx1 = std::max(tx1, j.tx), ty0 = std::min(ty0, j.ty), ty1 = std::max(ty1, j.ty);
  const int nx = int(tx1 - tx0 + 1), ny = int(ty1 - ty0 + 1);
  const long long X = tx0 * T, Y = ty0 * T, m = kt.width / 2 + 2;
  const box b{X, Y, X + 1LL * nx * T - 1, Y + 1LL * ny * T - 1};
  kt.wide.start(SDL_Rect{0, 0, nx * T, ny * T});
  near(kt, b, m, [&](long long ax, long long ay, long long bx, long long by) { kt.wide.line(ax - X, ay - Y, bx - X, by - Y, kt.width); });
  for (const job& j : jobs) {
    tile& t = *j.t;
    const int i = int(j.tx - tx0), k = int(j.ty - ty0);
    std::uint64_t any = 0;
    if (kt.wide.lo <= (k + 1) * T - 1 && kt.wide.hi >= k * T) {
      if (t.bits.empty()) t.bits = fresh(kt);
      for (int y = 0; y < T; y++)
        for (int w = 0; w < W; w++)
          any |= t.bits[std::size_t(y) * W + w] = kt.wide.bits[std::size_t(k * T + y) * kt.wide.words + i * W + w];
    }
    if (!any) drop(kt, t);
    t.at = kt.width;
    settle(kt, t);
  }
}

// the tiles of v, drawn at another width or new (at 0), made at the
// frame's: side by side on up to 8 threads when there are several (a W over
// a dense drawing makes every tile in view again, a first sight every new
// one). a tile whose helper failed (no
// memory) is made again here, where the failure goes on as any would
void restyleall(cache& kt, std::vector<job>& v) {
  for (job& j : v)
    if (j.t->bits.empty() && !narrower(kt, *j.t)) j.t->bits = fresh(kt);
  // an empty drawing (the start) wakes no helper
  const std::size_t n = kt.known ? std::min(v.size(), std::size_t(threads())) : 1;
  std::vector<char> undone(v.size(), 1);
  if (n > 1) {
    while (kt.helpers.size() < std::max(n - 1, kt.hands->t.size())) kt.helpers.push_back(std::make_unique<work>());
    std::atomic<std::size_t> next{0};
    auto run = [&](work* wk) {
      for (std::size_t i; (i = next++) < v.size();) {
        try {
          restyle(kt, *wk, v[i].tx, v[i].ty, *v[i].t);
          undone[i] = 0;
        } catch (const std::exception&) { // left as it was
        }
      }
    };
    kt.hands->run(n - 1, [&](std::size_t i) { run(kt.helpers[i].get()); }, [&] { run(&kt.one); });
  }
  for (std::size_t i = 0; i < v.size(); i++) {
    tile& t = *v[i].t;
    if (undone[i]) restyle(kt, kt.one, v[i].tx, v[i].ty, t);
    settle(kt, t);
    if (std::none_of(t.bits.begin(), t.bits.end(), [](std::uint64_t b) { return b != 0; })) drop(kt, t); // nothing here
  }
}

SDL_Rect unite(const SDL_Rect& a, const SDL_Rect& b) {
  if (a.w <= 0) return b;
  SDL_Rect u;
  SDL_UnionRect(&a, &b, &u);
  return u;
}

} // namespace

void forget(cache& kt) {
  halt(kt);
  kt.cuts.anew();
  for (auto& e : kt.tab) drop(kt, e.second);
  kt.tab.clear();
  if (kt.spare.size() > kt.cap / 8) kt.spare.resize(kt.cap / 8);
}

void reread(cache& kt) {
  halt(kt);
  // p_list may have changed in place: what is removed read again, and a
  // segment drawn again in its place put back in the index's cells
  const std::size_t n = kt.src.count();
  std::fill(kt.dead.begin(), kt.dead.end(), 0);
  for (std::uint32_t id = 0; id < kt.known && id < n; id++) {
    int e[4];
    if (!kt.src.ends(id, e)) mark(kt, id);
    else segidx::restored(*kt.ix, id, e[0], e[1], e[2], e[3]);
  }
  forget(kt);
}

void clear(cache& kt) { // the old contents freed away from the frame (bin.h)
  halt(kt);
  bin::toss(kt.tab);
  bin::toss(kt.far);
  bin::toss(kt.dead), kt.known = 0;
  bin::toss(kt.one.met);
  for (auto& h : kt.helpers) bin::toss(h->met);
}

template <class T> static void freed(T& v) { T().swap(v); }

void release(cache& kt) {
  halt(kt);
  // what is known of the segments (removed ones, far ones) stays: it is a
  // bit or a word a segment, and the history's steps stand on it. as in
  // forget(), what p_list removed in place is read again, into bits there
  const std::size_t n = kt.src.count();
  int e[4];
  for (std::uint32_t id = 0; id < kt.known && id < n; id++)
    if (!kt.src.ends(id, e)) mark(kt, id);
  freed(kt.tab), freed(kt.spare), freed(kt.cand), freed(kt.scratch.bits), freed(kt.wide.bits);
  freed(kt.one.mask.bits), freed(kt.one.again.bits), freed(kt.one.left), freed(kt.one.lists), freed(kt.one.met);
  kt.helpers.clear(); // none runs between frames; made again when a frame wants them
  freed(kt.todo);
  kt.view = {};
  kt.width = -1;
}

void budget(cache& kt, std::size_t n) {
  halt(kt);
  kt.cap = std::max(n, MIN);
  kt.frames++; // no tile is in a frame being drawn
  evict(kt);
}

std::size_t kept(const cache& kt) { return kt.tab.size(); }

void added(cache& kt, std::uint32_t id, int x0, int y0, int x1, int y1) {
  halt(kt);
  if (id >= kt.known) kt.known = id + 1, kt.dead.resize((std::size_t(kt.known) + 63) / 64, 0);
  if (x0 == -1 && y0 == -1) return mark(kt, id); // removed before it came
  if (!living(kt, id)) { // removed and now drawn again, in its place
    kt.dead[id >> 6] &= ~(1ull << (id & 63));
    segidx::restored(*kt.ix, id, x0, y0, x1, y1);
  }
  if (isfar(x0, y0, x1, y1)) {
    kt.far.push_back(id);
    return;
  }
  if (kt.width < 0 || kt.tab.empty()) return;
  const long long m = kt.width / 2 + 2, ax = P * x0, ay = P * y0, bx = P * x1, by = P * y1;
  // the widest a kept tile was drawn at: one it can reach at any of them
  within(kt, reach(x0, y0, x1, y1, std::max(kt.width, kt.widest)), [&](long long tx, long long ty, tile& t) {
    const long long X = tx * T, Y = ty * T;
    for (int k = 0; k < NW; k++) // its planes kept
      if (t.has >> k & 1 && meets(ax, ay, bx, by, WIDTHS[k] / 2 + 2, box{X, Y, X + T - 1, Y + T - 1})) {
        std::vector<std::uint64_t>& b = (*t.pl)[k];
        if (b.empty()) b.assign(WORDS, 0);
        into(kt, b, X, Y, ax, ay, bx, by, WIDTHS[k]);
      }
    if (t.at != kt.width) { // drawn at another width: its bits say nothing of this one
      if (meets(ax, ay, bx, by, (std::max(kt.width, t.at) / 2 + 2), box{X, Y, X + T - 1, Y + T - 1})) t.at = 0;
      return;
    }
    if (!meets(ax, ay, bx, by, m, box{X, Y, X + T - 1, Y + T - 1})) return;
    if (t.bits.empty()) t.bits = fresh(kt);
    into(kt, t.bits, X, Y, ax, ay, bx, by, kt.width);
  });
}

void removed(cache& kt, std::uint32_t id, int x0, int y0, int x1, int y1) {
  halt(kt);
  mark(kt, id);
  if (isfar(x0, y0, x1, y1) || kt.width < 0 || kt.tab.empty()) return; // far ones are looked at each frame
  if (!plaingone && !kt.cuts.first(x0, y0, x1, y1)) return; // its pixels are to be decided again already
  const long long m = kt.width / 2 + 2, ax = P * x0, ay = P * y0, bx = P * x1, by = P * y1;
  const box rb = reach(x0, y0, x1, y1, kt.width);
  within(kt, reach(x0, y0, x1, y1, std::max(kt.width, kt.widest)), [&](long long tx, long long ty, tile& t) {
    const long long X = tx * T, Y = ty * T;
    // its planes go (made again ahead), unless the segment lies beyond the widest
    if (t.has && meets(ax, ay, bx, by, WIDTHS[NW - 1] / 2 + 2, box{X, Y, X + T - 1, Y + T - 1})) unplan(kt, t);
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
      if (++t.ng <= GMASK) return into(kt, t.gmask, X, Y, ax, ay, bx, by, kt.width);
      kt.spare.push_back(std::move(t.gmask));
      t.gmask = {}, t.redo = true;
      return;
    }
    if (t.gone.size() < GONE) return t.gone.push_back({x0, y0, x1, y1});
    t.gmask = fresh(kt);
    for (const auto& g : t.gone) into(kt, t.gmask, X, Y, P * g[0], P * g[1], P * g[2], P * g[3], kt.width);
    into(kt, t.gmask, X, Y, ax, ay, bx, by, kt.width);
    std::vector<std::array<int, 4>>().swap(t.gone);
  });
}

void dropped(cache& kt, std::uint32_t id, int x0, int y0, int x1, int y1) {
  halt(kt);
  removed(kt, id, x0, y0, x1, y1);
  if (id < kt.known) kt.dead[id >> 6] &= ~(1ull << (id & 63)), kt.known = id;
  kt.far.erase(std::remove(kt.far.begin(), kt.far.end(), id), kt.far.end());
}

void revived(cache& kt, std::uint32_t id, int x0, int y0, int x1, int y1) {
  halt(kt);
  if (id < kt.known) kt.dead[id >> 6] &= ~(1ull << (id & 63));
  segidx::restored(*kt.ix, id, x0, y0, x1, y1); // in the index's cells again, if it left them
  if (!isfar(x0, y0, x1, y1)) added(kt, id, x0, y0, x1, y1); // a far one is in far still
}

struct saved {
  std::vector<std::uint32_t> far;
  std::vector<std::uint64_t> dead;
  std::uint32_t known;
};
static void free_saved(saved* s) { delete s; }

store take(cache& kt) {
  halt(kt);
  store k(new saved{std::move(kt.far), std::move(kt.dead), kt.known}, free_saved);
  kt.known = 0; // so that clearing reads nothing of p_list
  clear(kt);
  return k;
}

void put(cache& kt, store k) {
  halt(kt);
  kt.known = 0;
  clear(kt);
  kt.far = std::move(k->far), kt.dead = std::move(k->dead), kt.known = k->known;
}

namespace {

// tile t, kept at another width, given the frame's from its planes, and
// its bits kept as one; false: it has none at the frame's width
bool swapin(cache& kt, tile& t) {
  const int k = slot(kt.width);
  if (k < 0 || !(t.has >> k & 1)) return false;
  assert(t.pl && t.dirty.w <= 0); // a removal over it dropped them
  auto& pl = *t.pl;
  std::swap(t.bits, pl[k]);
  t.has = std::uint16_t(t.has & ~(1u << k));
  const int s = slot(t.at);
  if (s >= 0) std::swap(pl[k], pl[s]), t.has = std::uint16_t(t.has | 1u << s);
  t.at = kt.width;
  assert(t.bits.empty() || t.bits.size() == WORDS);
  return true;
}

// tile j's planes that it lacks made on a helper, outward from its width,
// each from the one next to it nearer that width (on which rewidth()
// decides the fewest pixels); what is stopped midway stays unmade
void widths(cache& kt, work& wk, const job& j) {
  tile& t = *j.t;
  auto& pl = *t.pl;
  const int s = slot(t.at);
  for (int dir : {1, -1}) {
    const std::vector<std::uint64_t>* from = &t.bits;
    int at = t.at;
    for (int k = s + dir; k >= 0 && k < NW; k += dir) {
      if (!(t.has >> k & 1)) {
        if (kt.stop.load(std::memory_order_relaxed)) return;
        std::vector<std::uint64_t>& b = pl[k]; // room given by ahead()
        if (!from->empty()) b.assign(from->begin(), from->end());
        else if (dir > 0) b.assign(WORDS, 0);
        else b.clear(); // nothing at a wider width: nothing at this one
        if (!rewidth(kt, wk, j.tx, j.ty, b, at, WIDTHS[k])) return;
        t.has = std::uint16_t(t.has | 1u << k);
      }
      from = &pl[k], at = WIDTHS[k];
    }
  }
}

// the view's tiles, columns [tx0, tx1] and rows [ty0, ty1], made or mended
// where needed, their bits in kt.ptr (nullptr: none)
void gather(cache& kt, long long tx0, long long tx1, long long ty0, long long ty1) {
  const int nx = int(tx1 - tx0 + 1), ny = int(ty1 - ty0 + 1);
  auto& v = kt.view; // the tiles the view leaves keep no planes
  if (v.tx0 != tx0 || v.tx1 != tx1 || v.ty0 != ty0 || v.ty1 != ty1) {
    if ((v.tx1 - v.tx0 + 1) * (v.ty1 - v.ty0 + 1) <= 4 * std::max<long long>(kt.tab.size(), 1))
      for (long long ty = v.ty0; ty <= v.ty1; ty++)
        for (long long tx = v.tx0; tx <= v.tx1; tx++) {
          if (tx >= tx0 && tx <= tx1 && ty >= ty0 && ty <= ty1) continue;
          auto it = kt.tab.find(key(tx, ty));
          if (it != kt.tab.end()) unplan(kt, it->second);
        }
    v.tx0 = tx0, v.tx1 = tx1, v.ty0 = ty0, v.ty1 = ty1;
    if (kt.spare.size() > kt.cap / 8) kt.spare.resize(kt.cap / 8);
  }
  if (std::size_t(nx) * ny > kt.cap) kt.cap = std::size_t(nx) * ny; // never below the view
  std::vector<job>&jobs = kt.jobs, &stale = kt.stale;
  jobs.clear(), stale.clear();
  for (long long ty = ty0; ty <= ty1; ty++)
    for (long long tx = tx0; tx <= tx1; tx++) {
      auto it = kt.tab.find(key(tx, ty));
      if (it == kt.tab.end()) {
        evict(kt);
        tile& t = kt.tab[key(tx, ty)];
        t.seen = kt.frames;
        jobs.push_back({tx, ty, &t});
        continue;
      }
      tile& t = it->second;
      t.seen = kt.frames;
      if (t.at != kt.width) {
        if (!swapin(kt, t)) stale.push_back({tx, ty, &t});
      } else if (t.dirty.w > 0) {
        assert(t.dirty.x >= 0 && t.dirty.y >= 0 && t.dirty.x + t.dirty.w <= T && t.dirty.y + t.dirty.h <= T);
        if (!plainmend && !(plaingone && t.redo) && (!t.gone.empty() || !t.gmask.empty() || t.redo) && !t.bits.empty())
          mend(kt, tx, ty, t, t.dirty);
        else raster(kt, tx, ty, t, t.dirty);
        settle(kt, t);
      }
    }
  if (!stale.empty()) restyleall(kt, stale);
  if (!jobs.empty()) { // decided whole as a tile of no width is, side by side
    if (!plainfresh && jobs.size() > 1) restyleall(kt, jobs);
    else rasterall(kt, jobs);
  }
  kt.ptr.assign(std::size_t(nx) * ny, nullptr);
  for (long long ty = ty0; ty <= ty1; ty++)
    for (long long tx = tx0; tx <= tx1; tx++) {
      const tile& t = kt.tab.find(key(tx, ty))->second;
      assert(t.bits.empty() || t.bits.size() == WORDS);
      kt.ptr[std::size_t(ty - ty0) * nx + (tx - tx0)] = t.bits.empty() ? nullptr : t.bits.data();
    }
}

// the gathered tiles' bits into the window's rows of cv, shifted to its
// columns: the window's first pixel is (X0, Y0) of the drawing
void lay(cache& kt, gfx::cover& cv, const SDL_Rect& cr, long long X0, long long Y0) {
  const long long tx0 = fdiv(X0, T), tx1 = fdiv(X0 + cr.w - 1, T), ty0 = fdiv(Y0, T);
  const int nx = int(tx1 - tx0 + 1);
  const long long A = fdiv(X0, 64);
  const int s = int(X0 - A * 64), words = cv.words;
  std::vector<std::uint64_t>& row = kt.row;
  row.assign(std::size_t(words) + 1, 0);
  const std::uint64_t last = (cr.w & 63) ? (1ull << (cr.w & 63)) - 1 : ~0ull;
  for (int y = 0; y < cr.h; y++) {
    const long long Y = Y0 + y, ty = fdiv(Y, T);
    const int ry = int(Y - ty * T);
    const std::uint64_t* const* pr = kt.ptr.data() + std::size_t(ty - ty0) * nx;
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
}

// the far segments into cv, in the window's own coordinates: those
// crossing it, from the index (plainfar: every one, as before)
void fars(cache& kt, gfx::cover& cv, const SDL_Rect& cr, long long ox, long long oy, int w) {
  if (plainfar) {
    for (std::uint32_t id : kt.far) {
      int e[4];
      if (id >= kt.src.count() || !kt.src.ends(id, e)) continue;
      cv.line(ox + P * e[0], oy + P * e[1], ox + P * e[2], oy + P * e[3], w);
    }
    return;
  }
  if (kt.far.empty()) return;
  const long long m = w / 2 + 2, X0 = cr.x - ox, Y0 = cr.y - oy;
  segidx::wide(*kt.ix, fdiv(X0 - m, P), cdiv(X0 + cr.w - 1 + m, P), fdiv(Y0 - m, P), cdiv(Y0 + cr.h - 1 + m, P), kt.cand);
  for (const segidx::ent* e : kt.cand)
    if (isfar(e->x0, e->y0, e->x1, e->y1) && alive(kt, e->id))
      cv.line(ox + P * e->x0, oy + P * e->y0, ox + P * e->x1, oy + P * e->y1, w);
}

} // namespace

void ahead(cache& kt) {
  halt(kt);
  try {
    segidx::tidy(*kt.ix); // the index as the helpers read it, meanwhile
  } catch (const std::bad_alloc&) { // left for the next frame's
    return;
  }
  kt.cuts.anew(); // a removal after this unplans what this makes
  const int s = slot(kt.width);
  const auto& v = kt.view;
  if (plainplanes || s < 0 || v.tx1 < v.tx0 || !kt.known) return;
  const std::uint16_t all = std::uint16_t(((1u << NW) - 1) & ~(1u << s));
  kt.todo.clear();
  try {
    for (long long ty = v.ty0; ty <= v.ty1; ty++)
      for (long long tx = v.tx0; tx <= v.tx1; tx++) {
        auto it = kt.tab.find(key(tx, ty));
        if (it == kt.tab.end()) continue;
        tile& t = it->second;
        // its bits at the frame's width, to start from
        if (t.at != kt.width || t.dirty.w > 0 || (t.has & all) == all) continue;
        if (!t.pl) t.pl = std::make_unique<std::array<std::vector<std::uint64_t>, NW>>();
        for (int k = 0; k < NW; k++)
          if (k != s && !(t.has >> k & 1) && (*t.pl)[k].capacity() < WORDS) (*t.pl)[k] = fresh(kt);
        kt.todo.push_back({tx, ty, &t});
      }
  } catch (const std::bad_alloc&) { // what has room is made
  }
  if (kt.todo.empty()) return;
  kt.widest = std::max(kt.widest, WIDTHS[NW - 1]); // what the edits reach
  const std::size_t n = std::min(kt.todo.size(), std::size_t(threads()));
  try {
    while (kt.helpers.size() < std::max(n, kt.hands->t.size())) kt.helpers.push_back(std::make_unique<work>());
  } catch (const std::bad_alloc&) {
    return;
  }
  kt.next = 0, kt.stop = false, kt.running = true;
  kt.hands->start(n, [&kt](std::size_t i) {
    for (std::size_t j; !kt.stop.load(std::memory_order_relaxed) && (j = kt.next++) < kt.todo.size();) try {
        widths(kt, *kt.helpers[i], kt.todo[j]);
      } catch (const std::exception&) { // no memory: that tile's others unmade
      }
  });
}

void halt(cache& kt) {
  if (!kt.running) return;
  kt.stop = true;
  kt.hands->wait();
  kt.running = false, kt.stop = false;
}

bool wait(cache& kt, int ms) {
  if (!kt.running || !kt.hands->waitfor(ms)) return !kt.running;
  kt.running = false;
  return true;
}

void draw(cache& kt, gfx::cover& cv, const SDL_Rect& cr, long long ox, long long oy, int w) {
  halt(kt);
  if (w != kt.width) {
    if (plainwidth) reread(kt); // every kept tile dropped, as before
    kt.width = w;
    kt.widest = std::max(kt.widest, w);
  }
  kt.frames++;
  kt.cuts.anew(); // the tiles the frame shows are mended; the others keep what they list
  segidx::tidy(*kt.ix); // before the helpers read the index
  cv.rect = cr;
  cv.words = (std::max(cr.w, 0) + 63) / 64;
  cv.lo = std::max(cr.h, 0), cv.hi = -1;
  cv.bits.assign(std::size_t(cv.words) * std::max(cr.h, 0) + 1, 0);
  if (cr.w <= 0 || cr.h <= 0) return;
  const long long X0 = cr.x - ox, Y0 = cr.y - oy; // the window's first pixel in the drawing
  gather(kt, fdiv(X0, T), fdiv(X0 + cr.w - 1, T), fdiv(Y0, T), fdiv(Y0 + cr.h - 1, T));
  lay(kt, cv, cr, X0, Y0);
  fars(kt, cv, cr, ox, oy, w);
}

} // namespace tiles
