#include "segidx.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <unordered_map>

#include "bin.h"

namespace segidx {

// a segment is kept in the cells its path crosses, at the finest level
// where they are few: level 0 has buckets of B x B grid cells and takes
// those crossing at most LONGB of them; each level above has cells UP times
// wider and takes those crossing at most UPB of its cells; the top takes the
// rest. a query looks at the few cells of each level under its box, so its
// cost follows what lies near the box, not how many long segments there are.
// segments wider than WIDE either way have a tower of their own, for wide()
constexpr int UP = 8, UPB = 16, LEVELS = 9; // level 8: cells of 2^31 grid units
// a cell's segments, and how many of them were removed since it was last
// made compact: past half, tidy() makes it so, so that a look meets the
// live segments and about as many removed ones at most
struct cell {
  std::vector<ent> v;
  std::size_t dead = 0;
};
using cells = std::unordered_map<std::uint64_t, cell>;
struct tower {
  cells lv[LEVELS];
  std::size_t n = 0; // segments held
};
constexpr std::uint8_t INLONGS = 0xff;

static long long side(int l) { return l == 0 ? B : 1LL * B * LONGB << (3 * (l - 1)); }
static int shift(int l) { return l == 0 ? 4 : 10 + 3 * (l - 1); } // side(l) is 1 << shift(l)
static_assert(B == 1 << 4 && B * LONGB == 1 << 10, "shift() as side()");
static_assert(UP == 8, "side() steps by 2^3");

// the ends: an open-addressed table from grid point to the newest end there,
// and a chain of ends through next. ends[2 * id + e] is end e of segment id
constexpr std::uint32_t NIL = 0xffffffffu;
struct slot {
  std::uint64_t key;
  std::uint32_t head; // NIL: empty slot
};

// all the index holds, in one place: the editor's is idx::core.ix; take()
// moves it out whole
struct state {
  tower all, wides;
  std::vector<ent> longs; // crossing more than LONGB buckets (plainlong)
  std::size_t longdead = 0;
  // per id: where it was put, tower * LEVELS + level, or INLONGS; and
  // whether it was removed
  std::vector<std::uint8_t> where;
  std::vector<std::uint64_t> gone;
  std::vector<std::uint32_t> seen; // query stamp per id, to visit once
  std::uint32_t stamp = 0;
  std::uint32_t n = 0; // segments added: ids 0 .. n - 1
  std::vector<slot> table;
  std::uint32_t used = 0;          // table's slots taken
  std::vector<std::uint32_t> next; // per end: the previous end at its point
  // removed since tidy() last counted them into their cells: a press that
  // removes 100,000 costs a bit and an entry each, the cells' work done once
  std::vector<ent> cut;
};

static void free_state(state* s) { delete s; }
own make() { return own(new state{}, free_state); }

static std::uint64_t pkey(int x, int y) {
  return static_cast<std::uint64_t>(static_cast<std::uint32_t>(x)) << 32 | static_cast<std::uint32_t>(y);
}
static std::size_t hash(std::uint64_t k) { return static_cast<std::size_t>((k * 0x9e3779b97f4a7c15ull) >> 17); }

// k's slot, or the empty one where it would go
static std::size_t probe(const state& ix, std::uint64_t k) {
  const std::size_t m = ix.table.size() - 1;
  for (std::size_t i = hash(k) & m;; i = (i + 1) & m)
    if (ix.table[i].head == NIL || ix.table[i].key == k) return i;
}
static slot& find(state& ix, std::uint64_t k) { return ix.table[probe(ix, k)]; }

static void grow(state& ix) {
  std::vector<slot> old(std::max<std::size_t>(ix.table.size() * 2, 1024), slot{0, NIL});
  old.swap(ix.table);
  for (const slot& s : old)
    if (s.head != NIL) find(ix, s.key) = s;
}

static void link(state& ix, int x, int y, std::uint32_t end) {
  if ((ix.used + 1) * 2 > ix.table.size()) grow(ix);
  slot& s = find(ix, pkey(x, y));
  if (s.head == NIL) {
    s.key = pkey(x, y);
    ix.used++;
  }
  ix.next.push_back(s.head);
  s.head = end;
}

// the old contents freed away from the frame (bin.h)
void clear(state& ix) {
  for (tower* t : {&ix.all, &ix.wides}) {
    for (cells& c : t->lv)
      if (!c.empty()) bin::toss(c);
    t->n = 0;
  }
  bin::toss(ix.longs), ix.longdead = 0;
  bin::toss(ix.where);
  bin::toss(ix.gone);
  bin::toss(ix.seen);
  bin::toss(ix.table);
  bin::toss(ix.next);
  bin::toss(ix.cut);
  ix.used = 0;
  ix.n = 0;
}

std::uint32_t count(const state& ix) { return ix.n; }

static std::uint64_t bkey(long long bx, long long by) {
  return static_cast<std::uint64_t>(bx) << 32 | static_cast<std::uint32_t>(by);
}
static long long fof(long long v, long long s) { return v >= 0 ? v / s : -((-v + s - 1) / s); }

// calls f(cell column, cell row) for the cells of side s the segment crosses
// (a few more at most)
template <class F> static void cover(const ent& e, long long s, F f) {
  const long long ylo = std::min(e.y0, e.y1), yhi = std::max(e.y0, e.y1);
  for (long long by = fof(ylo, s); by <= fof(yhi, s); by++) {
    // the columns the segment spans within this row of cells
    long long xa, xb;
    if (e.y0 == e.y1) {
      xa = std::min(e.x0, e.x1), xb = std::max(e.x0, e.x1);
    } else {
      const double t0 = (std::max<double>(double(by * s), double(ylo)) - e.y0) / double(e.y1 - e.y0);
      const double t1 = (std::min<double>(double((by + 1) * s), double(yhi)) - e.y0) / double(e.y1 - e.y0);
      const double u0 = e.x0 + t0 * (e.x1 - e.x0), u1 = e.x0 + t1 * (e.x1 - e.x0);
      xa = static_cast<long long>(std::floor(std::min(u0, u1))) - 1;
      xb = static_cast<long long>(std::ceil(std::max(u0, u1))) + 1;
      xa = std::max<long long>(xa, std::min(e.x0, e.x1));
      xb = std::min<long long>(xb, std::max(e.x0, e.x1));
    }
    for (long long bx = fof(xa, s); bx <= fof(xb, s); bx++) f(bx, by);
  }
}

// cells of side s a line between the ends crosses, at most
static long long span(const ent& e, long long s) {
  return fof(std::max(e.x0, e.x1), s) - fof(std::min(e.x0, e.x1), s) + fof(std::max(e.y0, e.y1), s) -
         fof(std::min(e.y0, e.y1), s) + 1;
}

// e into its place's cells
static void put(state& ix, const ent& e, std::uint8_t w) {
  if (w == INLONGS) return ix.longs.push_back(e);
  tower& t = w >= LEVELS ? ix.wides : ix.all;
  const int l = w % LEVELS;
  cells& c = t.lv[l];
  cover(e, side(l), [&](long long bx, long long by) { c[bkey(bx, by)].v.push_back(e); });
  t.n++;
}

// the live ones of v, in their order
static void compact(const state& ix, std::vector<ent>& v) {
  v.erase(std::remove_if(v.begin(), v.end(), [&ix](const ent& e) { return ix.gone[e.id >> 6] >> (e.id & 63) & 1; }),
          v.end());
}

// each id has its place, its stamp and its two ends; the ids are 0 .. n - 1
[[maybe_unused]] static bool whole(const state& ix) {
  return ix.where.size() == ix.n && ix.seen.size() == ix.n && ix.next.size() == 2 * std::size_t(ix.n) &&
         ix.gone.size() * 64 >= ix.n;
}

void add(state& ix, int x0, int y0, int x1, int y1) {
  assert(whole(ix));
  const ent e{x0, y0, x1, y1, ix.n};
  const bool wide = std::llabs(1LL * x1 - x0) > WIDE || std::llabs(1LL * y1 - y0) > WIDE;
  std::uint8_t w;
  if (plainlong && span(e, B) > LONGB) {
    w = INLONGS;
  } else {
    int l = 0;
    if (span(e, B) > LONGB)
      for (l = 1; l < LEVELS - 1 && span(e, side(l)) > UPB; l++) {
      }
    w = std::uint8_t((wide && l > 0 ? LEVELS : 0) + l);
  }
  put(ix, e, w);
  ix.where.push_back(w);
  if (ix.gone.size() * 64 <= ix.n) ix.gone.push_back(0);
  link(ix, x0, y0, 2 * ix.n);
  link(ix, x1, y1, 2 * ix.n + 1);
  ix.seen.push_back(0);
  ix.n++;
}

// calls f(list) for every list of t's cells that columns [c0, c1] and rows
// [r0, r1] meet
template <class F> static void walk(const tower& t, long long c0, long long c1, long long r0, long long r1, F f) {
  if (!t.n || c0 > c1 || r0 > r1) return;
  for (int l = 0; l < LEVELS; l++) {
    const cells& c = t.lv[l];
    if (c.empty()) continue;
    const long long s = side(l), bx0 = fof(c0, s), bx1 = fof(c1, s), by0 = fof(r0, s), by1 = fof(r1, s);
    if ((bx1 - bx0 + 1) * (by1 - by0 + 1) > static_cast<long long>(c.size())) {
      for (auto& b : c) { // a view wider than the drawing
        const long long bx = static_cast<std::int32_t>(b.first >> 32), by = static_cast<std::int32_t>(b.first);
        if (bx >= bx0 && bx <= bx1 && by >= by0 && by <= by1) f(b.second.v);
      }
    } else {
      for (long long by = by0; by <= by1; by++)
        for (long long bx = bx0; bx <= bx1; bx++) {
          auto it = c.find(bkey(bx, by));
          if (it != c.end()) f(it->second.v);
        }
    }
  }
}

// a fresh stamp for a query that visits each segment once
static void restamp(state& ix) {
  if (++ix.stamp == 0) { // wrapped: forget the old stamps
    std::fill(ix.seen.begin(), ix.seen.end(), 0);
    ix.stamp = 1;
  }
}

void removed(state& ix, std::uint32_t id, int x0, int y0, int x1, int y1) {
  if (plainremove || id >= ix.n || ix.gone[id >> 6] >> (id & 63) & 1) return;
  ix.gone[id >> 6] |= 1ull << (id & 63);
  ix.cut.push_back(ent{x0, y0, x1, y1, id});
}

void tidy(state& ix) {
  if (ix.cut.empty()) return;
  struct place {
    cells* c;
    std::uint64_t key;
    cell* k;
  };
  // the last few cells met: the segments a press removes share an end,
  // and most of them their one cell or a few
  place last[4] = {};
  unsigned turn = 0;
  std::vector<place> full; // past half removed
  auto count = [&](cells& c, std::uint64_t key) {
    cell* k = nullptr;
    for (const place& p : last)
      if (p.c == &c && p.key == key) k = p.k;
    if (!k) {
      auto it = c.find(key);
      if (it == c.end()) return;
      k = &it->second;
      last[turn++ % 4] = place{&c, key, k};
    }
    if (++k->dead * 2 > k->v.size() && k->dead * 2 <= k->v.size() + 2) full.push_back({&c, key, k}); // once
  };
  for (const ent& e : ix.cut) {
    if (!(ix.gone[e.id >> 6] >> (e.id & 63) & 1)) continue; // restored since
    const std::uint8_t w = ix.where[e.id];
    if (w == INLONGS) {
      ix.longdead++;
      continue;
    }
    tower& t = w >= LEVELS ? ix.wides : ix.all;
    const int l = w % LEVELS;
    // within one cell: its ends' (fof by a power of two, a shift)
    const int h = shift(l);
    const long long bx = e.x0 >> h, by = e.y0 >> h;
    if (e.x1 >> h == bx && e.y1 >> h == by) count(t.lv[l], bkey(bx, by));
    else cover(e, side(l), [&](long long cx, long long cy) { count(t.lv[l], bkey(cx, cy)); });
  }
  ix.cut.clear();
  if (ix.longdead * 2 > ix.longs.size()) compact(ix, ix.longs), ix.longdead = 0;
  for (const place& p : full) { // made compact, each once; an empty one goes
    auto it = p.c->find(p.key);
    if (it == p.c->end() || it->second.dead * 2 <= it->second.v.size()) continue;
    compact(ix, it->second.v), it->second.dead = 0;
    if (it->second.v.empty()) p.c->erase(it);
  }
}

void restored(state& ix, std::uint32_t id, int x0, int y0, int x1, int y1) {
  if (id >= ix.n || !(ix.gone[id >> 6] >> (id & 63) & 1)) return;
  ix.gone[id >> 6] &= ~(1ull << (id & 63));
  // in its cells again: where it was not dropped yet, twice, which the
  // looks take as once
  put(ix, ent{x0, y0, x1, y1, id}, ix.where[id]);
}

void near(state& ix, long long c0, long long c1, long long r0, long long r1, std::vector<const ent*>& out) {
  tidy(ix);
  out.clear();
  restamp(ix);
  auto take = [&](const std::vector<ent>& l) {
    for (const ent& e : l) {
      if (ix.seen[e.id] == ix.stamp) continue;
      ix.seen[e.id] = ix.stamp;
      out.push_back(&e);
    }
  };
  walk(ix.all, c0, c1, r0, r1, take);
  walk(ix.wides, c0, c1, r0, r1, take);
  take(ix.longs);
}

void wide(state& ix, long long c0, long long c1, long long r0, long long r1, std::vector<const ent*>& out) {
  tidy(ix);
  out.clear();
  restamp(ix);
  walk(ix.wides, c0, c1, r0, r1, [&](const std::vector<ent>& l) {
    for (const ent& e : l) {
      if (ix.seen[e.id] == ix.stamp) continue;
      ix.seen[e.id] = ix.stamp;
      out.push_back(&e);
    }
  });
  for (const ent& e : ix.longs) // plainlong's list: those wide ones too
    if ((std::llabs(1LL * e.x1 - e.x0) > WIDE || std::llabs(1LL * e.y1 - e.y0) > WIDE) && ix.seen[e.id] != ix.stamp)
      ix.seen[e.id] = ix.stamp, out.push_back(&e);
}

void lists(const state& ix, long long c0, long long c1, long long r0, long long r1, std::vector<const std::vector<ent>*>& out) {
  out.clear();
  auto take = [&](const std::vector<ent>& l) { out.push_back(&l); };
  walk(ix.all, c0, c1, r0, r1, take);
  walk(ix.wides, c0, c1, r0, r1, take);
  if (!ix.longs.empty()) out.push_back(&ix.longs);
}

void at(const state& ix, int x, int y, std::vector<std::uint32_t>& out) {
  out.clear();
  if (ix.table.empty()) return;
  for (std::uint32_t end = ix.table[probe(ix, pkey(x, y))].head; end != NIL; end = ix.next[end]) {
    const std::uint32_t id = end / 2;
    if (out.empty() || out.back() != id) out.push_back(id);
  }
}

// linear probing's deletion: the slots after it that would be found no
// longer move back into the gap
static void unslot(state& ix, slot& s) {
  const std::size_t m = ix.table.size() - 1;
  std::size_t i = std::size_t(&s - ix.table.data());
  for (std::size_t j = (i + 1) & m; ix.table[j].head != NIL; j = (j + 1) & m) {
    const std::size_t h = hash(ix.table[j].key) & m;
    if (((j - h) & m) >= ((j - i) & m)) ix.table[i] = ix.table[j], i = j;
  }
  ix.table[i].head = NIL;
  ix.used--;
}

static void unlink(state& ix, int x, int y, std::uint32_t end) {
  slot& s = find(ix, pkey(x, y));
  s.head = ix.next[end];
  ix.next.pop_back();
  if (s.head == NIL) unslot(ix, s);
}

void pop(state& ix, int x0, int y0, int x1, int y1) {
  tidy(ix); // no removal waiting names the id given again next
  if (!ix.n) return;
  assert(whole(ix));
  const std::uint32_t id = ix.n - 1;
  const ent e{x0, y0, x1, y1, id};
  // the last of each list that holds it, but for segments put back since
  // (restored), which come after it: looked for from the end
  auto out = [id](std::vector<ent>& v) {
    for (std::size_t i = v.size(); i-- > 0;)
      if (v[i].id == id) {
        v.erase(v.begin() + std::ptrdiff_t(i));
        return;
      }
  };
  const std::uint8_t w = ix.where[id];
  if (w == INLONGS) {
    out(ix.longs);
  } else {
    tower& t = w >= LEVELS ? ix.wides : ix.all;
    const int l = w % LEVELS;
    cells& c = t.lv[l];
    cover(e, side(l), [&](long long bx, long long by) {
      auto it = c.find(bkey(bx, by));
      if (it == c.end()) return;
      out(it->second.v);
      if (it->second.v.empty()) c.erase(it);
    });
  }
  ix.gone[id >> 6] &= ~(1ull << (id & 63));
  ix.where.pop_back();
  unlink(ix, x1, y1, 2 * id + 1);
  unlink(ix, x0, y0, 2 * id);
  ix.seen.pop_back();
  ix.n--;
}

struct saved : state {};
static void free_saved(saved* s) { delete s; }

store take(state& ix) {
  store k(new saved{}, free_saved);
  static_cast<state&>(*k) = std::move(ix);
  clear(ix);
  return k;
}

void put(state& ix, store k) {
  const std::uint32_t stamp = ix.stamp;
  ix = std::move(*k), ix.stamp = stamp;
  // the stamps kept may be any, so none may match a later query's
  std::fill(ix.seen.begin(), ix.seen.end(), 0);
}

} // namespace segidx
