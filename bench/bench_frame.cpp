// one headless frame of the editor: at the start state, and with a
// 2,000 x 2,000 grid and 10,000 segments (only what reaches the window is drawn)
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "draw.h"
#include "headless.h"
#include "index.h"

using namespace idx;


// short strokes spread over the whole grid, as a big drawing would have them
static void stress() {
  reset();
  editor_x = editor_y = 2000;
  pointer_x = pointer_y = 1000;
  senpx = 5;
  unsigned r = 1;
  auto rnd = [&](unsigned n) {
    r = r * 1103515245u + 12345u;
    return static_cast<int>((r >> 8 & 0xffffffu) % n);
  };
  for (int i = 0; i < 10000; i++) {
    pt a{rnd(2000), rnd(2000)};
    pt b{std::max(a.x + rnd(9) - 4, 0), std::max(a.y + rnd(9) - 4, 0)};
    p_list.push_front(seg{a, b});
  }
  temp_p = pt{1002, 1001};
}

static void BM_frame_start(benchmark::State& st) {
  headless();
  reset();
  for (auto _ : st) frame();
}
BENCHMARK(BM_frame_start)->Unit(benchmark::kMicrosecond);

static void BM_frame_stress(benchmark::State& st) {
  headless();
  stress();
  for (auto _ : st) frame();
}
BENCHMARK(BM_frame_stress)->Unit(benchmark::kMicrosecond);

// the same view with no segments: what the grid points alone cost
static void BM_frame_fullgrid(benchmark::State& st) {
  headless();
  stress();
  p_list.clear();
  for (auto _ : st) frame();
}
BENCHMARK(BM_frame_fullgrid)->Unit(benchmark::kMicrosecond);

// what the stress frame would cost if every point and segment were drawn
static void BM_frame_stress_everything(benchmark::State& st) {
  headless();
  stress();
  const int ox = CURX - PITCH * pointer_x, oy = CURY - PITCH * pointer_y;
  for (auto _ : st) {
    SDL_FillRect(screen, nullptr, 0);
    for (auto& s : p_list)
      dr::line(screen, ox + PITCH * s[0].x, oy + PITCH * s[0].y, ox + PITCH * s[1].x,
               oy + PITCH * s[1].y, senpx * 5 / 2, SDL_Color{0, 255, 0, 255});
    for (int y = 0; y < editor_y; y++)
      for (int x = 0; x < editor_x; x++)
        dr::ring(screen, ox + PITCH * x, oy + PITCH * y, 4, 2, SDL_Color{255, 255, 255, 255});
  }
}
BENCHMARK(BM_frame_stress_everything)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
