// where the segments lie, so that a frame visits only what can reach the
// window and a removal only what ends at the cursor. pure logic, no SDL.
// a segment's id is its place in the order of adding: 0 the oldest
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "../platform/older.h"

namespace segidx {

struct ent {
  int x0, y0, x1, y1; // grid points, as added
  std::uint32_t id;
};

constexpr int B = 16;        // a bucket is B x B grid cells
constexpr int LONGB = 64;    // segments crossing more buckets are kept apart
constexpr int WIDE = 10000;  // segments longer than this either way: wide()

// 1: segments crossing more than LONGB buckets go to one list that every
// query walks whole, as before they had cells of their own (benchmarks).
// read as each segment is added
OLDER(int, plainlong, 0);

// all the index holds (segidx.cpp); the editor's one is core.ix
struct state;
using own = std::unique_ptr<state, void (*)(state*)>;
own make(); // an empty index

void clear(state& ix);
std::uint32_t count(const state& ix); // segments added since the last clear
void add(state& ix, int x0, int y0, int x1, int y1);
// segment id, added with these ends, is no longer drawn: the looks may
// leave it out from now on (they may still give it; callers test). a bit
// and an entry: the cells learn of it at the next tidy()
void removed(state& ix, std::uint32_t id, int x0, int y0, int x1, int y1);
// the removals since the last call counted into the cells they left, and
// cells more than half removed made compact, so that the looks meet about
// as many removed segments as live ones at most. near() and wide() call it;
// the kept tiles before a frame's work, whose helpers call lists()
void tidy(state& ix);
// 1: removed() leaves the cells as they are, as before it dropped anything
// from them (benchmarks)
OLDER(int, plainremove, 0);
// segment id, removed, is drawn again with the same ends
void restored(state& ix, std::uint32_t id, int x0, int y0, int x1, int y1);
// every segment that may cross columns [c0, c1] and rows [r0, r1], each once,
// in no particular order (out is cleared first)
void near(state& ix, long long c0, long long c1, long long r0, long long r1, std::vector<const ent*>& out);
// those of them longer than WIDE grid units either way alone
void wide(state& ix, long long c0, long long c1, long long r0, long long r1, std::vector<const ent*>& out);
// the lists that hold the same segments, for a search that ends early and
// walks them itself, with nothing gathered first: a segment that crosses
// several buckets is in several lists (out is cleared first). only reads
// the index: several threads may call it at once while nothing changes it
void lists(const state& ix, long long c0, long long c1, long long r0, long long r1, std::vector<const std::vector<ent>*>& out);
// ids of the segments that were added with an end at (x, y), newest first,
// each once (out is cleared first)
void at(const state& ix, int x, int y, std::vector<std::uint32_t>& out);

// the newest segment taken away again (an undone Space), given its ends as
// added: it is the last of each list that holds it
void pop(state& ix, int x0, int y0, int x1, int y1);
// the whole index moved out, an empty one left in its place (Escape), and
// moved back over an empty one (its undo): no segment is looked at
struct saved;
using store = std::unique_ptr<saved, void (*)(saved*)>;
store take(state& ix);
void put(state& ix, store k);

} // namespace segidx
