#include "segidx.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace segidx {

// buckets by (bucket column, bucket row); each holds its segments side by side
static std::unordered_map<std::uint64_t, std::vector<ent>> buckets;
static std::vector<ent> longs;       // crossing more than LONGB buckets
static std::vector<std::uint32_t> seen; // query stamp per id, to visit once
static std::uint32_t stamp;
static std::uint32_t n;

// the ends: an open-addressed table from grid point to the newest end there,
// and a chain of ends through next. ends[2 * id + e] is end e of segment id
constexpr std::uint32_t NIL = 0xffffffffu;
struct slot {
  std::uint64_t key;
  std::uint32_t head; // NIL: empty slot
};
static std::vector<slot> table;
static std::uint32_t used;
static std::vector<std::uint32_t> next; // per end: the previous end at its point

static std::uint64_t pkey(int x, int y) {
  return static_cast<std::uint64_t>(static_cast<std::uint32_t>(x)) << 32 | static_cast<std::uint32_t>(y);
}
static std::size_t hash(std::uint64_t k) { return static_cast<std::size_t>((k * 0x9e3779b97f4a7c15ull) >> 17); }

static slot& find(std::uint64_t k) {
  const std::size_t m = table.size() - 1;
  for (std::size_t i = hash(k) & m;; i = (i + 1) & m)
    if (table[i].head == NIL || table[i].key == k) return table[i];
}

static void grow() {
  std::vector<slot> old(std::max<std::size_t>(table.size() * 2, 1024), slot{0, NIL});
  old.swap(table);
  for (const slot& s : old)
    if (s.head != NIL) find(s.key) = s;
}

static void link(int x, int y, std::uint32_t end) {
  if ((used + 1) * 2 > table.size()) grow();
  slot& s = find(pkey(x, y));
  if (s.head == NIL) {
    s.key = pkey(x, y);
    used++;
  }
  next.push_back(s.head);
  s.head = end;
}

void clear() {
  buckets.clear();
  longs.clear();
  seen.clear();
  table.clear();
  next.clear();
  used = 0;
  n = 0;
}

std::uint32_t count() { return n; }

static std::uint64_t bkey(long long bx, long long by) {
  return static_cast<std::uint64_t>(bx) << 32 | static_cast<std::uint32_t>(by);
}
static long long bof(long long v) { return v >= 0 ? v / B : -((-v + B - 1) / B); }

// calls f(bucket column, bucket row) for the buckets the segment crosses
// (a few more at most)
template <class F> static void cover(const ent& e, F f) {
  const long long ylo = std::min(e.y0, e.y1), yhi = std::max(e.y0, e.y1);
  for (long long by = bof(ylo); by <= bof(yhi); by++) {
    // the columns the segment spans within this bucket row
    long long xa, xb;
    if (e.y0 == e.y1) {
      xa = std::min(e.x0, e.x1), xb = std::max(e.x0, e.x1);
    } else {
      const double t0 = (std::max<double>(by * B, ylo) - e.y0) / double(e.y1 - e.y0);
      const double t1 = (std::min<double>((by + 1) * B, yhi) - e.y0) / double(e.y1 - e.y0);
      const double u0 = e.x0 + t0 * (e.x1 - e.x0), u1 = e.x0 + t1 * (e.x1 - e.x0);
      xa = static_cast<long long>(std::floor(std::min(u0, u1))) - 1;
      xb = static_cast<long long>(std::ceil(std::max(u0, u1))) + 1;
      xa = std::max<long long>(xa, std::min(e.x0, e.x1));
      xb = std::min<long long>(xb, std::max(e.x0, e.x1));
    }
    for (long long bx = bof(xa); bx <= bof(xb); bx++) f(bx, by);
  }
}

void add(int x0, int y0, int x1, int y1) {
  const ent e{x0, y0, x1, y1, n};
  const long long w = bof(std::max(x0, x1)) - bof(std::min(x0, x1)) + 1;
  const long long h = bof(std::max(y0, y1)) - bof(std::min(y0, y1)) + 1;
  if (w + h - 1 > LONGB) // a line crosses at most w + h - 1 buckets
    longs.push_back(e);
  else
    cover(e, [&](long long bx, long long by) { buckets[bkey(bx, by)].push_back(e); });
  link(x0, y0, 2 * n);
  link(x1, y1, 2 * n + 1);
  seen.push_back(0);
  n++;
}

void near(long long c0, long long c1, long long r0, long long r1, std::vector<const ent*>& out) {
  out.clear();
  if (++stamp == 0) { // wrapped: forget the old stamps
    std::fill(seen.begin(), seen.end(), 0);
    stamp = 1;
  }
  auto take = [&](const ent& e) {
    if (seen[e.id] == stamp) return;
    seen[e.id] = stamp;
    out.push_back(&e);
  };
  c0 = std::max(c0, 0LL), r0 = std::max(r0, 0LL);
  if (c0 <= c1 && r0 <= r1 && !buckets.empty()) {
    const long long bx0 = bof(c0), bx1 = bof(c1), by0 = bof(r0), by1 = bof(r1);
    if ((bx1 - bx0 + 1) * (by1 - by0 + 1) > static_cast<long long>(buckets.size())) {
      for (auto& b : buckets) { // a view wider than the drawing
        const long long bx = static_cast<long long>(b.first >> 32), by = static_cast<std::int32_t>(b.first);
        if (bx >= bx0 && bx <= bx1 && by >= by0 && by <= by1)
          for (const ent& e : b.second) take(e);
      }
    } else {
      for (long long by = by0; by <= by1; by++)
        for (long long bx = bx0; bx <= bx1; bx++) {
          auto it = buckets.find(bkey(bx, by));
          if (it != buckets.end())
            for (const ent& e : it->second) take(e);
        }
    }
  }
  for (const ent& e : longs) take(e);
}

void lists(long long c0, long long c1, long long r0, long long r1, std::vector<const std::vector<ent>*>& out) {
  out.clear();
  c0 = std::max(c0, 0LL), r0 = std::max(r0, 0LL);
  if (c0 <= c1 && r0 <= r1 && !buckets.empty()) {
    const long long bx0 = bof(c0), bx1 = bof(c1), by0 = bof(r0), by1 = bof(r1);
    if ((bx1 - bx0 + 1) * (by1 - by0 + 1) > static_cast<long long>(buckets.size())) {
      for (auto& b : buckets) {
        const long long bx = static_cast<long long>(b.first >> 32), by = static_cast<std::int32_t>(b.first);
        if (bx >= bx0 && bx <= bx1 && by >= by0 && by <= by1) out.push_back(&b.second);
      }
    } else {
      for (long long by = by0; by <= by1; by++)
        for (long long bx = bx0; bx <= bx1; bx++) {
          auto it = buckets.find(bkey(bx, by));
          if (it != buckets.end()) out.push_back(&it->second);
        }
    }
  }
  if (!longs.empty()) out.push_back(&longs);
}

void at(int x, int y, std::vector<std::uint32_t>& out) {
  out.clear();
  if (table.empty()) return;
  for (std::uint32_t end = find(pkey(x, y)).head; end != NIL; end = next[end]) {
    const std::uint32_t id = end / 2;
    if (out.empty() || out.back() != id) out.push_back(id);
  }
}

// linear probing's deletion: the slots after it that would be found no
// longer move back into the gap
static void unslot(slot& s) {
  const std::size_t m = table.size() - 1;
  std::size_t i = std::size_t(&s - table.data());
  for (std::size_t j = (i + 1) & m; table[j].head != NIL; j = (j + 1) & m) {
    const std::size_t h = hash(table[j].key) & m;
    if (((j - h) & m) >= ((j - i) & m)) table[i] = table[j], i = j;
  }
  table[i].head = NIL;
  used--;
}

static void unlink(int x, int y, std::uint32_t end) {
  slot& s = find(pkey(x, y));
  s.head = next[end];
  next.pop_back();
  if (s.head == NIL) unslot(s);
}

void pop(int x0, int y0, int x1, int y1) {
  if (!n) return;
  const ent e{x0, y0, x1, y1, n - 1};
  const long long w = bof(std::max(x0, x1)) - bof(std::min(x0, x1)) + 1;
  const long long h = bof(std::max(y0, y1)) - bof(std::min(y0, y1)) + 1;
  if (w + h - 1 > LONGB) {
    longs.pop_back();
  } else {
    cover(e, [&](long long bx, long long by) {
      auto it = buckets.find(bkey(bx, by));
      it->second.pop_back();
      if (it->second.empty()) buckets.erase(it);
    });
  }
  unlink(x1, y1, 2 * (n - 1) + 1);
  unlink(x0, y0, 2 * (n - 1));
  seen.pop_back();
  n--;
}

struct saved {
  std::unordered_map<std::uint64_t, std::vector<ent>> buckets;
  std::vector<ent> longs;
  std::vector<std::uint32_t> seen;
  std::vector<slot> table;
  std::uint32_t used, n;
  std::vector<std::uint32_t> next;
};
static void free_saved(saved* s) { delete s; }

store take() {
  store k(new saved{std::move(buckets), std::move(longs), std::move(seen), std::move(table), used, n, std::move(next)},
         free_saved);
  clear();
  return k;
}

void put(store k) {
  buckets = std::move(k->buckets), longs = std::move(k->longs), seen = std::move(k->seen);
  table = std::move(k->table), used = k->used, n = k->n, next = std::move(k->next);
  // the stamps kept may be any, so none may match a later query's
  std::fill(seen.begin(), seen.end(), 0);
}

} // namespace segidx
