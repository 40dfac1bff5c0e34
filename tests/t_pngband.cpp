// the banded encoder failing on its workers and on its own thread at once:
// one reason, the right one, and nothing thrown. its own program, so that it
// also runs built with ThreadSanitizer (./test.sh)
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <chrono>

#include "pngband.h"

namespace {

// rows that deflate hardly packs, so that the file passes several IDAT chunks
void noise(int y, int x0, int x1, std::uint8_t* p) {
  for (int x = x0; x < x1; x++)
    for (int c = 0; c < 4; c++) {
      std::uint32_t v = std::uint32_t(y) * 2654435761u ^ std::uint32_t(x * 4 + c) * 40503u;
      v ^= v >> 13, v *= 0x5bd1e995u, v ^= v >> 15;
      *p++ = std::uint8_t(v);
    }
}

std::atomic<int> calls, failat, badrow;
std::atomic<bool> rowfailed;
// fails its failat-th call; when a row is to fail too, only once a worker
// has met it, so that both fail while the writer is in the sink
bool failing(void*, const void*, size_t) {
  if (calls++ != failat) return true;
  for (int i = 0; badrow >= 0 && !rowfailed && i < 2000; i++) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  return false;
}

TEST(PngBand, FailuresGiveTheirOwnReason) {
  const std::string wrote = "the bytes could not be written", row = "row 2500 is bad";
  // the first IDAT chunk goes out near row 1023, as its 1 MiB is full
  struct {
    const char* what;
    int failat, badrow; // -1: never
    bool bad_alloc, tickthrows, tickstops;
    std::vector<std::string> one_of;
  } cases[] = {
      {"the signature", 0, -1, false, false, false, {wrote}},
      {"the second IDAT chunk", 7, -1, false, false, false, {wrote}},
      {"a row", -1, 2500, false, false, false, {row}},
      {"a row out of memory", -1, 2500, true, false, false, {"out of memory"}},
      // a worker and the writer failing about the same time
      {"a row and the sink", 4, 1030, false, false, false, {wrote, "row 1030 is bad"}},
      {"a tick that throws", -1, -1, false, true, false, {"nmlib: mojihyo: cannot draw"}},
      {"a tick that stops", -1, -1, false, false, true, {"stopped"}},
  };
  struct back { // the usual pieces again however the test ends: its failure changes no later test
    size_t was = pngband::piece;
    ~back() { pngband::piece = was; }
  } restore;
  pngband::piece = 16 * 1025; // 16 rows a piece
  for (int threads : {1, 3, 8})
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(threads) + " threads");
      calls = 0, failat = c.failat, badrow = c.badrow, rowfailed = false;
      const bool oom = c.bad_alloc;
      const auto rows = [oom](int y, int x0, int x1, std::uint8_t* p) {
        if (y == badrow) {
          rowfailed = true;
          if (oom) throw std::bad_alloc();
          throw std::runtime_error("row " + std::to_string(y) + " is bad");
        }
        noise(y, x0, x1, p);
      };
      const auto tick = [&](double) { // the first tick comes before the first piece is joined
        if (c.tickthrows) throw std::runtime_error("nmlib: mojihyo: cannot draw");
        return !c.tickstops;
      };
      failure why;
      EXPECT_NO_THROW(why = pngband::write(256, 4096, rows, failing, nullptr, tick, threads));
      ASSERT_TRUE(why);
      EXPECT_NE(std::find(c.one_of.begin(), c.one_of.end(), *why), c.one_of.end()) << *why;
    }
}

// PNG's tallest images: the pieces counted in 64 bits, a failure as any other
TEST(PngBand, TallestImages) {
  for (int w : {50, 800}) {
    calls = 0, failat = 0;
    failure why;
    EXPECT_NO_THROW(why = pngband::write(w, 0x7fffffff - 7, noise, failing, nullptr, nullptr, 4));
    ASSERT_TRUE(why);
    EXPECT_EQ(*why, "the bytes could not be written");
  }
}

} // namespace
