// one headless frame of the editor (drawn, as the loop draws it when the
// picture changes): at the start state, with big drawings spread over a
// 2,000 x 2,000 grid, with many short or long segments all in view, and a
// Shift+Space removal among a million segments
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <algorithm>
#include <deque>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "../tests/refline.h"
#include "gfx.h"
#include "headless.h"
#include "index.h"
#include "segidx.h"
#include "tiles.h"

using namespace idx;

static unsigned rs = 1;
static int rnd(unsigned n) {
  rs = rs * 1103515245u + 12345u;
  return static_cast<int>((rs >> 8 & 0xffffffu) % n);
}

// an empty side x side grid with the cursor in its middle, lines of width 5,
// and the strokes' random numbers from seed
static void grid(unsigned seed, int side) {
  reset();
  rs = seed;
  editor_x = editor_y = side;
  pointer_x = pointer_y = side / 2;
  senpx = 5;
}

// n short strokes spread over the whole grid, as a big drawing would have them
static void spread(int n) {
  grid(1, 2000);
  for (int i = 0; i < n; i++) {
    pt a{rnd(2000), rnd(2000)};
    pt b{std::max(a.x + rnd(9) - 4, 0), std::max(a.y + rnd(9) - 4, 0)};
    p_list.push_front(seg{a, b});
  }
  temp_p = pt{1002, 1001};
}

// n short strokes, every one of them in the window
static void dense(int n) {
  grid(7, 2000);
  for (int i = 0; i < n; i++) {
    pt a{972 + rnd(55), 980 + rnd(31)};
    pt b{a.x + rnd(9) - 4, a.y + rnd(9) - 4};
    p_list.push_front(seg{a, b});
  }
}

// n long segments over a 200 x 200 grid, each through a point of the window
static void longs(int n) {
  grid(3, 200);
  while (static_cast<int>(p_list.size()) < n) {
    pt p{72 + rnd(55), 80 + rnd(31)}, a{rnd(200), rnd(200)}, b{2 * p.x - a.x, 2 * p.y - a.y};
    if (b.x < 0 || b.y < 0 || b.x >= 200 || b.y >= 200 || std::abs(a.x - b.x) + std::abs(a.y - b.y) < 100)
      continue;
    p_list.push_front(seg{a, b});
  }
}

// n short strokes 22 px wide, every one of them in the window
static void dense22(int n) {
  dense(n);
  senpx = 9;
}

// drawn frames of the state set up: the first one apart, since the editor
// meets its segments one key at a time, not all in a frame as here
static void frames(benchmark::State& st) {
  frame();
  for (auto _ : st) frame();
}

static void BM_frame_start(benchmark::State& st) {
  headless();
  reset();
  frames(st);
}
BENCHMARK(BM_frame_start)->Unit(benchmark::kMicrosecond);

// the floor a frame stands on: every pixel of the window written once
static void BM_floor_memset(benchmark::State& st) {
  headless();
  for (auto _ : st) {
    std::memset(screen->pixels, 0, std::size_t(screen->pitch) * screen->h);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_floor_memset)->Unit(benchmark::kMicrosecond);

// the start frame's whole picture, its band's rows drawn in the blend's
// colours (drawn), laid over them afterwards by runs, and through the tables
// a pixel at a time as before (plain); the same pixels (tests/t_band.cpp)
static void picture(benchmark::State& st, int way) {
  headless();
  reset();
  frame();
  plainband = way == 2, lateband = way == 1;
  for (auto _ : st) {
    paint();
    benchmark::ClobberMemory();
  }
  plainband = lateband = 0;
}
BENCHMARK_CAPTURE(picture, band_drawn, 0)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(picture, band_runs, 1)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(picture, band_plain, 2)->Unit(benchmark::kMicrosecond);

static void BM_frame_spread(benchmark::State& st) {
  headless();
  spread(static_cast<int>(st.range(0)));
  frames(st);
}
BENCHMARK(BM_frame_spread)->Arg(0)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMicrosecond);

// the start frame's drawing for n < 0, else the spread one with n segments
static void drawing(int n) {
  headless();
  if (n < 0)
    reset();
  else
    spread(n);
}

// the start and spread frames again with the paint's table and the rings
// pixel by pixel, as before the vector paint (gfx::vec = 0; the same pixels,
// tests/t_line.cpp)
static void table(benchmark::State& st, int n) {
  drawing(n);
  const int keep = gfx::vec;
  gfx::vec = 0;
  frames(st);
  gfx::vec = keep;
}
BENCHMARK_CAPTURE(table, start, -1)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(table, spread_0, 0)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(table, spread_1000000, 1000000)->Unit(benchmark::kMicrosecond);

// the start and spread frames again with the band laid over the drawn rows
// afterwards, as before they were drawn in its blend's colours (lateband; the
// same pixels, tests/t_band.cpp)
static void late(benchmark::State& st, int n) {
  drawing(n);
  lateband = 1;
  frames(st);
  lateband = 0;
}
BENCHMARK_CAPTURE(late, start, -1)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(late, spread_0, 0)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(late, spread_1000000, 1000000)->Unit(benchmark::kMicrosecond);

static void BM_frame_dense(benchmark::State& st) {
  headless();
  dense(10000);
  frames(st);
}
BENCHMARK(BM_frame_dense)->Unit(benchmark::kMicrosecond);

static void BM_frame_long(benchmark::State& st) {
  headless();
  longs(1000);
  frames(st);
}
BENCHMARK(BM_frame_long)->Unit(benchmark::kMicrosecond);

// the rows that removals print go to /dev/null while it lives; the report
// still reaches the terminal
struct hush_stdout {
  int keep, null;
  hush_stdout() : keep((std::fflush(stdout), dup(1))), null(open("/dev/null", O_WRONLY)) { dup2(null, 1); }
  ~hush_stdout() {
    std::fflush(stdout);
    dup2(keep, 1);
    close(null);
    close(keep);
  }
};

// left Shift + Space, as the next frame reads it
static void shiftspace() {
  SDL_Event e{};
  e.type = SDL_KEYDOWN;
  e.key.state = SDL_PRESSED;
  e.key.keysym.sym = SDLK_SPACE;
  e.key.keysym.scancode = SDL_SCANCODE_SPACE;
  e.key.keysym.mod = KMOD_LSHIFT;
  SDL_PushEvent(&e);
}

// a Shift+Space frame at a point where segments end, among a million; the
// first press removes them, later ones find the removed ones' second ends
static void BM_frame_removal(benchmark::State& st) {
  headless();
  spread(1000000);
  temp_p = NONE;
  pointer_x = p_list[500000][0].x, pointer_y = p_list[500000][0].y;
  frame();
  {
    hush_stdout h;
    for (auto _ : st) {
      shiftspace();
      frame();
    }
  }
}
BENCHMARK(BM_frame_removal)->Unit(benchmark::kMicrosecond);

// frames that only scroll, one column right and back, over n short strokes
// 22 px wide all in view: with the segments' pixels kept, and rasterised
// afresh each frame as before (fresh)
static void scroll(benchmark::State& st, int fresh) {
  headless();
  dense22(static_cast<int>(st.range(0)));
  plaindraw = fresh;
  frame();
  int k = 0;
  for (auto _ : st) {
    pointer_x += (k++ & 1) ? -1 : 1;
    frame();
  }
  plaindraw = 0;
}
BENCHMARK_CAPTURE(scroll, kept, 0)->Arg(0)->Arg(10000)->Arg(50000)->Arg(200000)->Arg(400000)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(scroll, fresh, 1)->Arg(0)->Arg(10000)->Arg(50000)->Arg(200000)->Arg(400000)->Unit(benchmark::kMicrosecond);

// a frame with an edit over the same drawings: a new short stroke in view
// (as Space adds it), drawn into the kept pixels
static void BM_edit_add(benchmark::State& st) {
  headless();
  dense22(static_cast<int>(st.range(0)));
  frame();
  for (auto _ : st) {
    pt a{972 + rnd(55), 980 + rnd(31)};
    p_list.push_front(seg{a, pt{a.x + rnd(9) - 4, a.y + rnd(9) - 4}});
    frame();
  }
}
BENCHMARK(BM_edit_add)->Arg(0)->Arg(10000)->Arg(50000)->Arg(200000)->Arg(400000)->Unit(benchmark::kMicrosecond);

// Shift+Space at a live stroke's end and the frame after: the press's frame
// (a jump of the cursor, so a scroll too; the press is read after it is
// drawn) and the next, whose kept pixels are made again where the removed
// strokes lay: their own pixels, from the segments near what is left
// uncovered (masks), and all of their boxes from every segment crossing
// them as before (boxes). the drawing is made whole again, untimed, once a
// quarter of it is gone. counters: segments a press removed, what drawing
// them alone costs, and the two frames apart (press_us, mend_us, medians;
// mend_p90_us)
static void edit_remove(benchmark::State& st, int boxes) {
  headless();
  tiles::plainmend = boxes;
  dense22(static_cast<int>(st.range(0)));
  p_list.push_front(seg{pt{1000, 1000}, pt{1002, 1001}});
  const std::deque<seg> before = p_list;
  // every view a jump to a stroke's end can show made first: the frames
  // measure removals, not the first sight of a part of the drawing
  auto views = [] {
    for (int x : {960, 1000, 1040})
      for (int y : {970, 1000, 1030}) pointer_x = x, pointer_y = y, frame();
    pointer_x = pointer_y = 1000;
    frame();
  };
  views();
  // the segments removed since the drawing was last whole, drawn alone
  double k = 0, us = 0;
  auto alone = [&] {
    gfx::cover cv;
    cv.start(screen->clip_rect);
    const long long ox = CURX - 25LL * 1000, oy = CURY - 25LL * 1000;
    const auto t0 = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < before.size(); i++) {
      const seg& g = before[i];
      if (p_list[i][0] != NONE || g[0] == NONE) continue;
      cv.line(ox + 25LL * g[0].x, oy + 25LL * g[0].y, ox + 25LL * g[1].x, oy + 25LL * g[1].y, senpx * 5 / 2);
      k++;
    }
    us += std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
    benchmark::DoNotOptimize(cv.bits.data());
  };
  std::vector<double> press, mend;
  std::vector<std::uint32_t> ids;
  std::size_t gone = 0;
  {
    hush_stdout h;
    for (auto _ : st) {
      // the drawing made whole again once a quarter of it is gone, so that
      // every press meets the same density, however many there are
      if (gone * 4 > before.size()) {
        st.PauseTiming();
        alone();
        p_list = before;
        touched();
        views();
        gone = 0;
        st.ResumeTiming();
      }
      // a live stroke's end: every press removes something
      const seg* s = &p_list[static_cast<std::size_t>(rnd(static_cast<unsigned>(p_list.size())))];
      while ((*s)[0] == NONE) s = &p_list[static_cast<std::size_t>(rnd(static_cast<unsigned>(p_list.size())))];
      pointer_x = (*s)[0].x, pointer_y = (*s)[0].y;
      segidx::at(pointer_x, pointer_y, ids);
      for (std::uint32_t id : ids) gone += p_list[p_list.size() - 1 - id][0] != NONE;
      shiftspace();
      const auto t0 = std::chrono::steady_clock::now();
      frame();
      const auto t1 = std::chrono::steady_clock::now();
      frame();
      const auto t2 = std::chrono::steady_clock::now();
      press.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
      mend.push_back(std::chrono::duration<double, std::micro>(t2 - t1).count());
    }
  }
  tiles::plainmend = 0;
  alone();
  const double n = double(st.iterations());
  st.counters["removed"] = k / n;
  st.counters["alone_us"] = us / n;
  // the press's frame and the next, which mends the kept tiles: medians,
  // and the mending frame's 90th percentile
  auto at = [](std::vector<double>& v, double q) {
    if (v.empty()) return 0.0;
    const std::size_t at_q = std::size_t(q * double(v.size() - 1) + 0.5);
    std::nth_element(v.begin(), v.begin() + at_q, v.end());
    return v[at_q];
  };
  st.counters["press_us"] = at(press, 0.5);
  st.counters["mend_us"] = at(mend, 0.5);
  st.counters["mend_p90_us"] = at(mend, 0.9);
}
BENCHMARK_CAPTURE(edit_remove, masks, 0)->Arg(10000)->Arg(50000)->Arg(200000)->Arg(400000)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(edit_remove, boxes, 1)->Arg(10000)->Arg(50000)->Arg(200000)->Arg(400000)->Unit(benchmark::kMicrosecond);

// the first frame of a state, nothing kept (as after W): the rasteriser's
// whole cost, for the dense and long states
static void cold(benchmark::State& st, void (*setup)()) {
  headless();
  setup();
  frame();
  for (auto _ : st) {
    touched();
    frame();
  }
}
static void dense10k_() { dense(10000); }
static void long1k_() { longs(1000); }
BENCHMARK_CAPTURE(cold, dense, dense10k_)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(cold, long, long1k_)->Unit(benchmark::kMicrosecond);

// the segments of a state alone, drawn by the rasteriser and by the plain
// row-by-row rule it replaced (the same pixels; tests/t_line.cpp)
static void lines(benchmark::State& st, bool old, void (*setup)()) {
  headless();
  setup();
  const long long ox = CURX - 25LL * pointer_x, oy = CURY - 25LL * pointer_y;
  const int w = senpx * 5 / 2;
  for (auto _ : st)
    for (const seg& s : p_list) {
      const long long a = ox + 25LL * s[0].x, b = oy + 25LL * s[0].y, c = ox + 25LL * s[1].x, d = oy + 25LL * s[1].y;
      if (old)
        ref::line(screen, a, b, c, d, w, SDL_Color{0, 255, 0, 255});
      else
        gfx::line(screen, a, b, c, d, w, SDL_Color{0, 255, 0, 255});
    }
}
// the same through a cover: each pixel written once
static void covered(benchmark::State& st, void (*setup)()) {
  headless();
  setup();
  const long long ox = CURX - 25LL * pointer_x, oy = CURY - 25LL * pointer_y;
  const int w = senpx * 5 / 2;
  gfx::cover cv;
  for (auto _ : st) {
    cv.start(screen->clip_rect);
    for (const seg& s : p_list)
      cv.line(ox + 25LL * s[0].x, oy + 25LL * s[0].y, ox + 25LL * s[1].x, oy + 25LL * s[1].y, w);
    cv.fill(screen, SDL_Color{0, 255, 0, 255});
  }
}
static void dense10k() { dense(10000); }
static void long1k() { longs(1000); }
BENCHMARK_CAPTURE(lines, dense_rowrule, true, dense10k)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(lines, dense, false, dense10k)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(lines, long_rowrule, true, long1k)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(lines, long, false, long1k)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(covered, dense, dense10k)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(covered, long, long1k)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
