// the banded encoder failing on its workers and on its own thread at once:
// one reason, the right one, and nothing thrown. its own program, so that it
// also runs built with ThreadSanitizer (./test.sh)
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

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

namespace {

[[maybe_unused]] long long statm(int field) {
  long long v[2] = {-1, -1};
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%lld %lld", &v[0], &v[1]) != 2) v[0] = v[1] = -1;
    std::fclose(f);
  }
  return v[field] * sysconf(_SC_PAGESIZE);
}

struct counted {
  long long n = 0;
  static bool put(void* c, const void*, size_t n) {
    static_cast<counted*>(c)->n += (long long)n;
    return true;
  }
};

// an export under an address-space limit a little above what it needs: the
// workers are as many as fit (not one a core, each with a stack of the
// default size and a malloc arena of its own), and the image is whole.
// run in a child, whose limit goes with it
TEST(PngBand, UnderAnAddressSpaceLimit) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "the sanitizer reserves terabytes of address space";
#else
#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
  GTEST_SKIP() << "the sanitizer reserves terabytes of address space";
#endif
#endif
  if (statm(0) < 0) GTEST_SKIP() << "no /proc/self/statm to measure the address space by";
  // 24,320 x 16,320: rows of 97 KB, 1.6 GB of pixels
  const int w = 24320, h = 16320;
  for (long long mb : {96LL, 160LL}) {
    SCOPED_TRACE(std::to_string(mb) + " MB over the program's size");
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    const pid_t c = fork();
    ASSERT_GE(c, 0);
    if (c == 0) {
      close(p[0]);
      const long long base = statm(0);
      rlimit r{rlim_t(base + (mb << 20)), rlim_t(base + (mb << 20))};
      if (setrlimit(RLIMIT_AS, &r) != 0) _exit(3);
      counted out;
      const int k = pngband::workers(w, h);
      const failure f = pngband::write(
          w, h,
          [](int y, int x0, int x1, std::uint8_t* px) {
            for (int x = x0; x < x1; x++, px += 4)
              px[0] = std::uint8_t(x ^ y), px[1] = std::uint8_t(y >> 4), px[2] = 255, px[3] = 255;
          },
          counted::put, &out, nullptr);
      char msg[512];
      const int n = std::snprintf(msg, sizeof msg, "%d %lld %s", k, out.n, f ? f->c_str() : "ok");
      if (write(p[1], msg, size_t(n)) != n) _exit(4);
      _exit(f ? 1 : 0);
    }
    close(p[1]);
    char buf[512] = {};
    size_t got = 0;
    for (ssize_t k; (k = read(p[0], buf + got, sizeof buf - 1 - got)) > 0;) got += size_t(k);
    close(p[0]);
    int st = 0;
    ASSERT_EQ(waitpid(c, &st, 0), c);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << "status " << st << ": " << buf;
    int k = 0;
    long long bytes = 0;
    std::sscanf(buf, "%d %lld", &k, &bytes);
    EXPECT_GT(bytes, 1000000) << buf;
    EXPECT_GE(k, 1) << buf;
    if (pngband::cores() > 2) {
      EXPECT_GT(k, 1) << "one worker though " << mb << " MB were free: " << buf;
    }
    std::printf("under +%lld MB: %d workers, %lld bytes\n", mb, k, bytes);
  }
#endif
}

} // namespace
