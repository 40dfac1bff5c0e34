// the export's PNG encoding on the largest ordinary image, pxx 16 on a 40 x 30
// grid (6560 x 4960): our libpng settings beside SDL2_image's writer, in time
// and in bytes. run: build/bench/bench_export
#include <benchmark/benchmark.h>
#include <SDL_image.h>
#include <png.h>
#include <zlib.h>

#include <cstdlib>

#include "index.h"
#include "pngw.h"

using namespace idx;

// a drawing of strokes of every thickness, composed once
static SDL_Surface* image() {
  static surf_ptr s;
  if (s) return s.get();
  reset();
  editor_x = 40, editor_y = 30, pxx = 16, senpx = 5;
  unsigned r = 7;
  auto rnd = [&](int n) {
    r = r * 1103515245u + 12345u;
    return static_cast<int>((r >> 8 & 0xffffffu) % unsigned(n));
  };
  for (int i = 0; i < 150; i++) p_list.push_front(seg{pt{rnd(40), rnd(30)}, pt{rnd(40), rnd(30)}});
  std::string err;
  s = compose(0, err);
  if (!s) std::abort();
  return s.get();
}

static bool count(void* ctx, const void*, size_t n) {
  *static_cast<size_t*>(ctx) += n;
  return true;
}

static void run(benchmark::State& st, const pngw::opts& o) {
  SDL_Surface* s = image();
  size_t bytes = 0;
  for (auto _ : st) {
    bytes = 0;
    std::string err;
    if (!pngw::write(s, count, &bytes, err, o)) st.SkipWithError(err.c_str());
  }
  st.counters["bytes"] = double(bytes);
}

static void BM_pngw_default(benchmark::State& st) { run(st, pngw::DEFAULT); }
static void BM_pngw(benchmark::State& st) {
  static const int filters[] = {PNG_FILTER_NONE, PNG_FILTER_SUB, PNG_FILTER_UP, PNG_ALL_FILTERS};
  static const int strategies[] = {Z_DEFAULT_STRATEGY, Z_RLE, Z_FILTERED};
  run(st, pngw::opts{filters[st.range(0)], int(st.range(1)), strategies[st.range(2)]});
}

static size_t rw_count = 0;
static size_t SDLCALL rw_write(SDL_RWops*, const void*, size_t size, size_t num) {
  rw_count += size * num;
  return num;
}
static void BM_IMG_SavePNG(benchmark::State& st) {
  SDL_Surface* s = image();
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
  st.counters["bytes"] = double(rw_count);
}

static void BM_compose(benchmark::State& st) {
  image();
  for (auto _ : st) {
    std::string err;
    surf_ptr s = compose(0, err);
    benchmark::DoNotOptimize(s.get());
  }
}

BENCHMARK(BM_compose)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_IMG_SavePNG)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_pngw_default)->Unit(benchmark::kMillisecond)->Iterations(3);
// the settings tried: filter none/sub/up/all, zlib level, strategy default/rle/filtered
BENCHMARK(BM_pngw)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->ArgNames({"filter", "level", "strategy"})
    ->Args({0, 1, 0})
    ->Args({0, 1, 1})
    ->Args({1, 1, 1})
    ->Args({2, 1, 1})
    ->Args({2, 1, 0})
    ->Args({2, 3, 1})
    ->Args({2, 6, 0})
    ->Args({2, 6, 1})
    ->Args({2, 9, 1})
    ->Args({3, 6, 0});

BENCHMARK_MAIN();
