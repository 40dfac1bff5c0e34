// big containers freed away from the frame: Escape empties a drawing of a
// million segments at once, and giving back their memory takes milliseconds
// the next frame need not wait for. what is put here is freed on a thread
// of the bin's own, in the order put; nothing else is done there
#pragma once
#include <memory>
#include <utility>

#include "../platform/older.h"

namespace bin {

struct item {
  virtual ~item() = default;
};
template <class T> struct held : item {
  T v;
  explicit held(T&& x) : v(std::move(x)) {}
};

// 1: what is put is freed on the spot, as before there was a bin (benchmarks)
OLDER(int, inplace, 0);

void put(std::unique_ptr<item> p);
// v's contents freed later; v is left empty, as a new T
template <class T> void toss(T& v) {
  T t;
  std::swap(t, v);
  if (!t.empty()) put(std::make_unique<held<T>>(std::move(t))); // else little to free
}
void wait(); // until everything put so far is freed

} // namespace bin
