// the picture shown on screens whose pixels are not its own: a whole frame
// of the start state drawn and shown at 1x (straight into the window's
// surface), at 2x (a desktop at 200 %) and fitted into a 1024x600 window;
// and the scaling alone, each path beside the general one and beside SDL's
// own scaled blit
#include <benchmark/benchmark.h>

#include "headless.h"
#include "index.h"
#include "internal.h"
#include "zoom.h"

using namespace idx;

static void shown_at(benchmark::State& st, int k, bool fit, int w, int h) {
  headless();
  reset();
  viewmode(k, fit);
  SDL_SetWindowSize(window.get(), w, h);
  SDL_PumpEvents();
  frame();
  for (auto _ : st) frame();
  viewmode(1, false);
  SDL_SetWindowSize(window.get(), SCREENSIZE[0], SCREENSIZE[1]);
  SDL_PumpEvents();
  frame();
}
BENCHMARK_CAPTURE(shown_at, frame_1x, 1, false, 1366, 768)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(shown_at, frame_2x, 2, false, 2732, 1536)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(shown_at, frame_3x, 3, false, 4098, 2304)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(shown_at, frame_fit_1024x600, 1, true, 1024, 600)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(shown_at, frame_fit_2560x1440, 1, true, 2560, 1440)->Unit(benchmark::kMicrosecond);

// the picture of the start state, and a target of w x h
static surf_ptr pic() {
  headless();
  reset();
  paint();
  surf_ptr p(SDL_CreateRGBSurfaceWithFormat(0, SCREENSIZE[0], SCREENSIZE[1], 32, screen->format->format));
  SDL_BlitSurface(screen, nullptr, p.get(), nullptr);
  return p;
}
static void scaled(benchmark::State& st, int way, int w, int h) {
  surf_ptr p = pic();
  surf_ptr d(SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, p->format->format));
  SDL_Rect to{0, 0, w, h};
  for (auto _ : st) {
    switch (way) {
    case 0: zoom::blit(p.get(), d.get(), to); break;
    case 1: zoom::blitmap(p.get(), d.get(), to); break;
    default: SDL_BlitScaled(p.get(), nullptr, d.get(), &to); break; // SDL's nearest
    }
    benchmark::ClobberMemory();
  }
}
BENCHMARK_CAPTURE(scaled, blit_2x, 0, 2732, 1536)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(scaled, blit_3x, 0, 4098, 2304)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(scaled, blitmap_2x, 1, 2732, 1536)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(scaled, sdl_2x, 2, 2732, 1536)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(scaled, blit_fit_2560x1439, 0, 2560, 1439)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(scaled, sdl_fit_2560x1439, 2, 2560, 1439)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(scaled, shrink_1024x576, 0, 1024, 576)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(scaled, nearest_1024x576, 1, 1024, 576)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(scaled, sdl_1024x576, 2, 1024, 576)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
