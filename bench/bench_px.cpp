// the pixel paths (platform/px.h) under fixed work: seeded short lines,
// rings and a cover on a window-sized surface of 4 and of 3 bytes per
// pixel, and the PNG encoder's general path (not RGBA32). links only
// platform, so the same file builds against an older libplatform.a
#include <benchmark/benchmark.h>

#include <SDL.h>

#include <string>
#include <vector>

#include "gfx.h"
#include "pngw.h"
#include "sdlptr.h"

namespace {
struct seg {
  int x0, y0, x1, y1;
};
// 10,000 lines up to 30 px long, some reaching past the edges
const std::vector<seg>& segs() {
  static const std::vector<seg> v = [] {
    std::vector<seg> o(10000);
    unsigned seed = 1;
    auto rnd = [&](int m) {
      seed = seed * 1103515245u + 12345u;
      return int((seed >> 8) % unsigned(m));
    };
    for (seg& l : o) {
      l.x0 = rnd(1500) - 60, l.y0 = rnd(900) - 60;
      l.x1 = l.x0 + rnd(60) - 30, l.y1 = l.y0 + rnd(60) - 30;
    }
    return o;
  }();
  return v;
}
surf_ptr surface(Uint32 fmt) {
  surf_ptr s(SDL_CreateRGBSurfaceWithFormat(0, 1366, 768, 0, fmt));
  SDL_FillRect(s.get(), nullptr, 0);
  return s;
}
bool count(void* ctx, const void*, size_t n) {
  *static_cast<size_t*>(ctx) += n;
  return true;
}
const SDL_Color GREEN{0, 255, 0, 255};
} // namespace

static void lines(benchmark::State& st, Uint32 fmt) {
  surf_ptr s = surface(fmt);
  for (auto _ : st)
    for (const seg& l : segs()) gfx::line(s.get(), l.x0, l.y0, l.x1, l.y1, 5, GREEN);
}
static void rings(benchmark::State& st, Uint32 fmt) {
  surf_ptr s = surface(fmt);
  for (auto _ : st)
    for (const seg& l : segs()) gfx::ring(s.get(), l.x0, l.y0, 7, 2, GREEN);
}
static void covered(benchmark::State& st) {
  surf_ptr s = surface(SDL_PIXELFORMAT_RGB888);
  gfx::cover cv;
  for (auto _ : st) {
    cv.start(s->clip_rect);
    for (const seg& l : segs()) cv.line(l.x0, l.y0, l.x1, l.y1, 5);
    cv.fill(s.get(), GREEN);
    cv.paint(s.get(), SDL_Color{0, 0, 0, 255}, GREEN);
  }
}
static void encode(benchmark::State& st, Uint32 fmt) {
  surf_ptr s = surface(fmt);
  for (const seg& l : segs()) gfx::line(s.get(), l.x0, l.y0, l.x1, l.y1, 5, GREEN);
  size_t bytes = 0;
  for (auto _ : st) {
    if (const auto err = pngw::write(s.get(), count, &bytes)) st.SkipWithError(err->c_str());
  }
}
BENCHMARK_CAPTURE(lines, rgb888, SDL_PIXELFORMAT_RGB888)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(lines, rgb24, SDL_PIXELFORMAT_RGB24)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(rings, rgb888, SDL_PIXELFORMAT_RGB888)->Unit(benchmark::kMicrosecond);
BENCHMARK(covered)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(encode, rgb888, SDL_PIXELFORMAT_RGB888)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(encode, rgb24, SDL_PIXELFORMAT_RGB24)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
