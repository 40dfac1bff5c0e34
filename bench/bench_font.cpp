// the font on the dummy video driver: start-up to the first frame (with the
// decoding of every glyph), the decoding alone, what the status band and its
// texts cost in every frame, glyphs outside the target and tall glyphs
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>

#include "headless.h"
#include "index.h"
#include "glyph.h"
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

// the 542 glyphs decoded; arg: threads, 1 as before, 0 one a core (at most 8)
static void BM_fontdecode(benchmark::State& st) {
  headless();
  nm::glyph_threads = int(st.range(0));
  for (auto _ : st) benchmark::DoNotOptimize(nm::fontdecode());
  nm::glyph_threads = 0;
}
BENCHMARK(BM_fontdecode)->Arg(1)->Arg(2)->Arg(4)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// the band and its fourteen texts, as in every frame
static void BM_status(benchmark::State& st) {
  headless();
  reset();
  for (auto _ : st) status();
}
BENCHMARK(BM_status)->Unit(benchmark::kMicrosecond);

// the fourteen texts alone, as status() draws them over the band (the
// band is not drawn)
static void BM_status_texts(benchmark::State& st) {
  headless();
  reset();
  status(); // the table's values of this state
  for (auto _ : st)
    for (const btext& t : bandtexts()) nm::mojihyo(t.text, screen, nm::col{255, 255, 255}, t.size, t.x, t.y);
}
BENCHMARK(BM_status_texts)->Unit(benchmark::kMicrosecond);

// SDL's own blit of the translucent band, the reference whose pixels the
// frame's band blend reproduces (it is not what a frame runs)
static void BM_band_SDL_blit(benchmark::State& st) {
  headless();
  for (auto _ : st) SDL_BlitSurface(menubg.get(), nullptr, screen, nullptr);
}
BENCHMARK(BM_band_SDL_blit)->Unit(benchmark::kMicrosecond);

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

// glyphs wholly outside the target: a 30-character text below the window,
// per character
static void BM_glyphs_unseen(benchmark::State& st) {
  headless();
  const std::string t = "Space 制御点追加 / Space+Shift 削除 ABCDEFGHIJ";
  for (auto _ : st) nm::mojihyo(t, screen, {255, 200, 0}, 20, 10, 2000);
  st.SetItemsProcessed(st.iterations() * 40);
}
BENCHMARK(BM_glyphs_unseen)->Unit(benchmark::kMicrosecond);

// one glyph h pixels high at the window's corner, coloured; ns_px is the time
// per pixel it covers in the window. up to 512 the glyph is made once and
// kept, above it is made where it shows; second arg 1: the banded path
// before, which makes and blits a resized band
static void BM_glyph_px(benchmark::State& st) {
  headless();
  const int h = int(st.range(0));
  nm::glyph_banded = st.range(1) == 1;
  const int g = nm::tsearch("保");
  for (auto _ : st) nm::tblit(g, screen, 0, 0, h, nm::col{255, 200, 0});
  nm::glyph_banded = false;
  const double px = double(std::min(h * 3 / 4, screen->w)) * std::min(h, screen->h);
  st.counters["ns_per_px"] = benchmark::Counter(px * double(st.iterations()) / 1e9,
                                            benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_glyph_px)->ArgsProduct({{256, 512, 513, 768, 4096}, {0, 1}})->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
