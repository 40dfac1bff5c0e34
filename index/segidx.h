// where the segments lie, so that a frame visits only what can reach the
// window and a removal only what ends at the cursor. pure logic, no SDL.
// a segment's id is its place in the order of adding: 0 the oldest
#pragma once
#include <cstdint>
#include <vector>

namespace segidx {

struct ent {
  int x0, y0, x1, y1; // grid points, as added
  std::uint32_t id;
};

constexpr int B = 16;        // a bucket is B x B grid cells
constexpr int LONGB = 64;    // segments crossing more buckets are kept apart

void clear();
std::uint32_t count(); // segments added since the last clear
void add(int x0, int y0, int x1, int y1);
// every segment that may cross columns [c0, c1] and rows [r0, r1], each once,
// in no particular order (out is cleared first)
void near(long long c0, long long c1, long long r0, long long r1, std::vector<const ent*>& out);
// the same segments handed to f one at a time, until f returns false: a
// segment that crosses several buckets may come more than once. for a
// search that ends early, with nothing gathered first
void each(long long c0, long long c1, long long r0, long long r1, bool (*f)(const ent&, void*), void* u);
// ids of the segments that were added with an end at (x, y), newest first,
// each once (out is cleared first)
void at(int x, int y, std::vector<std::uint32_t>& out);

} // namespace segidx
