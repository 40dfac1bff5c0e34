// the export, from the snapshot at B to a closed file: the banded, parallel
// writer beside the whole-image path it replaced (compose, then libpng) and
// beside SDL2_image's writer on the same image; the largest drawing's time
// and peak memory; and how it scales with threads. run: build/bench/bench_export
#include <benchmark/benchmark.h>
#include <SDL_image.h>
#include <png.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "../tests/refimg.h"
#include "index.h"
#include "pngband.h"
#include "pngw.h"
#include "save.h"

using namespace idx;

// a drawing of n random strokes on a gx x gy grid at pxx 16
static snap drawing(int gx, int gy, int n) {
  reset();
  editor_x = gx, editor_y = gy, pxx = 16, senpx = 5;
  unsigned r = 7;
  auto rnd = [&](int k) {
    r = r * 1103515245u + 12345u;
    return static_cast<int>((r >> 8 & 0xffffffu) % unsigned(k));
  };
  for (int i = 0; i < n; i++) {
    senpx = 1 + i % 9;
    p_list.push_front(seg{pt{rnd(gx), rnd(gy)}, pt{rnd(gx), rnd(gy)}});
  }
  senpx = 5;
  return snapshot(0);
}
static const snap& ordinary() { // 6560 x 4960
  static snap s = drawing(40, 30, 150);
  return s;
}
static SDL_Surface* whole() {
  static surf_ptr s = refimage(ordinary());
  return s.get();
}

static bool count(void* ctx, const void*, size_t n) {
  *static_cast<size_t*>(ctx) += n;
  return true;
}
static size_t savepng_bytes = 0;

static std::string folder() {
  static std::string d;
  if (d.empty()) {
    char t[] = "/tmp/mirutera-bench-XXXXXX";
    if (!mkdtemp(t)) std::abort();
    d = t;
    std::atexit([] { rmdir(d.c_str()); }); // the files in it are removed as they are made
  }
  return d;
}

// snapshot to closed file, through the never-replace save
static size_t tofile(const snap& sn, std::string& err) {
  const save::saved r = save::put(
      folder(), [](int n) { return "bench" + std::to_string(n) + ".png"; },
      [&](sink out, void* ctx) { return writepng(sn, out, ctx, nullptr); });
  if (!r.ok) {
    err = r.why;
    return 0;
  }
  std::ifstream f(r.path, std::ios::binary | std::ios::ate);
  const size_t n = size_t(f.tellg());
  unlink(r.path.c_str());
  return n;
}

static size_t rw_count = 0;
static size_t SDLCALL rw_write(SDL_RWops*, const void*, size_t size, size_t num) {
  rw_count += size * num;
  return num;
}
static void BM_IMG_SavePNG(benchmark::State& st) {
  SDL_Surface* s = whole();
  for (auto _ : st) {
    rw_count = 0;
    SDL_RWops* rw = SDL_AllocRW();
    rw->write = rw_write;
    rw->close = [](SDL_RWops* r) {
      SDL_FreeRW(r);
      return 0;
    };
    if (IMG_SavePNG_RW(s, rw, 1) != 0) st.SkipWithError(IMG_GetError());
  }
  savepng_bytes = rw_count;
  st.counters["bytes"] = double(rw_count);
}

// the path before: the whole image composed, then libpng row by row
static void BM_whole_compose_pngw(benchmark::State& st) {
  const snap& sn = ordinary();
  size_t bytes = 0;
  for (auto _ : st) {
    surf_ptr s = refimage(sn);
    bytes = 0;
    if (const auto err = pngw::write(s.get(), count, &bytes)) st.SkipWithError(err->c_str());
  }
  st.counters["bytes"] = double(bytes);
}

// libpng at its defaults (every filter tried, level 6): the size the
// export is held to, not a speed reference
static size_t libpng_bytes = 0;
static void BM_libpng_default_size(benchmark::State& st) {
  SDL_Surface* s = whole();
  for (auto _ : st) {
    libpng_bytes = 0;
    if (const auto err = pngw::write(s, count, &libpng_bytes, {PNG_ALL_FILTERS, Z_DEFAULT_COMPRESSION, Z_FILTERED}))
      st.SkipWithError(err->c_str());
  }
  st.counters["bytes"] = double(libpng_bytes);
}

// arg 1: every filtered byte through zlib, the coder before
static void BM_export_6560x4960(benchmark::State& st) {
  const snap& sn = ordinary();
  pngband::zlibcoder = st.range(0) == 1;
  size_t bytes = 0;
  for (auto _ : st) {
    std::string err;
    snap copy = snapshot(0); // what B does
    benchmark::DoNotOptimize(copy.segs.data());
    bytes = tofile(sn, err);
    if (!bytes) st.SkipWithError(err.c_str());
  }
  st.counters["bytes"] = double(bytes);
  pngband::zlibcoder = false;
  if (libpng_bytes) st.counters["size_vs_libpng"] = double(bytes) / double(libpng_bytes);
  if (savepng_bytes) st.counters["size_vs_IMG_SavePNG"] = double(bytes) / double(savepng_bytes);
  st.counters["cores"] = pngband::cores();
}

// resident set now, and its high-water mark since the last reset, in bytes
static long long status_kb(const char* key) {
  std::ifstream f("/proc/self/status");
  std::string k;
  long long v = -1;
  while (f >> k) {
    if (k == key) {
      f >> v;
      return v * 1024;
    }
    std::getline(f, k);
  }
  return -1;
}

// the largest drawing to a file; arg 1: the zlib coder before. peak_extra_MB
// is fair for the first of the two only (the second reuses memory the first
// freed): compare them each in a process of its own (--benchmark_filter=
// 64160x64160/0, then /1)
static void BM_export_64160x64160(benchmark::State& st) {
  static snap sn = drawing(400, 400, 600);
  pngband::zlibcoder = st.range(0) == 1;
  size_t bytes = 0;
  long long extra = 0;
  for (auto _ : st) {
    std::ofstream("/proc/self/clear_refs") << "5"; // resets VmHWM
    const long long base = status_kb("VmRSS:");
    std::string err;
    bytes = tofile(sn, err);
    if (!bytes) st.SkipWithError(err.c_str());
    extra = std::max(extra, status_kb("VmHWM:") - base);
  }
  st.counters["bytes"] = double(bytes);
  pngband::zlibcoder = false;
  st.counters["peak_extra_MB"] = double(extra) / 1e6;
  st.counters["cores"] = pngband::cores();
}

// 24320 x 16320 (151 x 101 at x16) to memory, by thread count; second arg
// 1: the zlib coder before
static void BM_threads(benchmark::State& st) {
  static snap sn = drawing(151, 101, 300);
  exportthreads = int(st.range(0));
  pngband::zlibcoder = st.range(1) == 1;
  size_t bytes = 0;
  for (auto _ : st) {
    bytes = 0;
    if (const auto err = writepng(sn, count, &bytes, nullptr)) st.SkipWithError(err->c_str());
  }
  exportthreads = 0;
  pngband::zlibcoder = false;
  st.counters["bytes"] = double(bytes);
}

BENCHMARK(BM_IMG_SavePNG)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_libpng_default_size)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_whole_compose_pngw)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_export_6560x4960)->Unit(benchmark::kMillisecond)->Iterations(10)->Arg(0)->Arg(1);
BENCHMARK(BM_export_64160x64160)->Unit(benchmark::kMillisecond)->Iterations(1)->Arg(0)->Arg(1);
BENCHMARK(BM_threads)->Unit(benchmark::kMillisecond)->Iterations(2)->ArgsProduct({{1, 2, 4, pngband::cores()}, {0, 1}});

BENCHMARK_MAIN();
