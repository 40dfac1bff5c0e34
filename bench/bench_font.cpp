// the font on the dummy video driver: start-up to the first frame (with the
// decoding of every glyph), the decoding alone, and what the status band
// costs in every frame
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "headless.h"
#include "index.h"
#include "nmlib.h"

using namespace idx;

// cold: the first benchmark of its process, run once
static void BM_start_to_first_frame(benchmark::State& st) {
  for (auto _ : st) {
    headless();
    frame();
  }
}
BENCHMARK(BM_start_to_first_frame)->Iterations(1)->Repetitions(1)->Unit(benchmark::kMillisecond)->UseRealTime();

static void BM_fontdecode(benchmark::State& st) {
  headless();
  for (auto _ : st) benchmark::DoNotOptimize(nm::fontdecode());
}
BENCHMARK(BM_fontdecode)->Unit(benchmark::kMillisecond);

// the band and its fourteen texts, as in every frame
static void BM_status(benchmark::State& st) {
  headless();
  reset();
  for (auto _ : st) status();
}
BENCHMARK(BM_status)->Unit(benchmark::kMicrosecond);

// the fourteen texts alone: the band made empty
static void BM_status_texts(benchmark::State& st) {
  headless();
  reset();
  surf_ptr keep = std::move(menubg);
  menubg = nm::alphasurface({}, {0, 0});
  for (auto _ : st) status();
  menubg = std::move(keep);
}
BENCHMARK(BM_status_texts)->Unit(benchmark::kMicrosecond);

// the translucent band alone, without its texts
static void BM_band_blend(benchmark::State& st) {
  headless();
  for (auto _ : st) SDL_BlitSurface(menubg.get(), nullptr, screen, nullptr);
}
BENCHMARK(BM_band_blend)->Unit(benchmark::kMicrosecond);

// one line of 30 characters, in white and in a colour
static void BM_mojihyo(benchmark::State& st) {
  headless();
  const nm::col c = st.range(0) ? nm::col{255, 200, 0} : nm::col{255, 255, 255};
  for (auto _ : st) nm::mojihyo("Space 制御点追加 / Space+Shift 削除", screen, c, 20, 10, 300);
}
BENCHMARK(BM_mojihyo)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// the same line onto a 1366x768 image of indexes: 8 bits a pixel, which SDL
// draws onto itself (the floor), and 4 and 1, which the library widens and
// packs back, the line's rows only
static void BM_mojihyo_indexed(benchmark::State& st) {
  headless();
  const Uint32 f = st.range(0) == 8 ? SDL_PIXELFORMAT_INDEX8 : st.range(0) == 4 ? SDL_PIXELFORMAT_INDEX4MSB : SDL_PIXELFORMAT_INDEX1MSB;
  surf_ptr t(SDL_CreateRGBSurfaceWithFormat(0, 1366, 768, 0, f));
  const SDL_Color two[2] = {{0, 0, 0, 255}, {255, 255, 255, 255}};
  SDL_SetPaletteColors(t->format->palette, two, 0, 2);
  for (auto _ : st) nm::mojihyo("Space 制御点追加 / Space+Shift 削除", t.get(), {255, 200, 0}, 20, 10, 300);
}
BENCHMARK(BM_mojihyo_indexed)->Arg(8)->Arg(4)->Arg(1)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
