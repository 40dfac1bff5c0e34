// pixelate filter and scale2x on a window-sized image, each beside a plain
// copy of the same image, so the ratios hold on any machine
#include <benchmark/benchmark.h>

#include "nmlib.h"

static surf_ptr screen() {
  surf_ptr s(SDL_CreateRGBSurfaceWithFormat(0, 1366, 768, 32, SDL_PIXELFORMAT_RGB888));
  // noise with runs, so scale2x meets both equal and unequal neighbours
  Uint32 v = 12345;
  for (int y = 0; y < s->h; y++) {
    auto* row = reinterpret_cast<Uint32*>(static_cast<Uint8*>(s->pixels) + y * s->pitch);
    for (int x = 0; x < s->w; x++) {
      v = v * 1103515245u + 12345u;
      row[x] = (v >> 16) & 3 ? (x ? row[x - 1] : 0) : v & 0xffffff;
    }
  }
  return s;
}

static void BM_copy(benchmark::State& st) {
  auto s = screen();
  for (auto _ : st) {
    surf_ptr d(SDL_DuplicateSurface(s.get()));
    benchmark::DoNotOptimize(d->pixels);
  }
}
BENCHMARK(BM_copy)->Unit(benchmark::kMillisecond);

static void BM_filterPX(benchmark::State& st) {
  auto s = screen();
  for (auto _ : st) {
    auto d = nm::filterPX(s.get(), double(st.range(0)));
    benchmark::DoNotOptimize(d->pixels);
  }
}
BENCHMARK(BM_filterPX)->Arg(1)->Arg(2)->Arg(8)->Unit(benchmark::kMillisecond);

static void BM_i2x(benchmark::State& st) {
  auto s = screen();
  for (auto _ : st) {
    auto d = nm::i2x(s.get());
    benchmark::DoNotOptimize(d->pixels);
  }
}
BENCHMARK(BM_i2x)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
