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
#include "bin.h"
#include "gfx.h"
#include "headless.h"
#include "index.h"
#include "internal.h"
#include "replay.h"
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

// the median of v (reordered)
static double median(std::vector<double>& v) {
  if (v.empty()) return 0;
  std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
  return v[v.size() / 2];
}

// a memset of the window, the floor a frame stands on, measured here and
// now: the median of 51, in microseconds
static double floor_us() {
  std::vector<double> t;
  for (int i = 0; i < 51; i++) {
    const auto t0 = std::chrono::steady_clock::now();
    std::memset(screen->pixels, 0, std::size_t(screen->pitch) * screen->h);
    benchmark::ClobberMemory();
    t.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
  }
  return median(t);
}

// counters: the frames' median (median_us) and its ratio to a memset of the
// window measured in the same run (x_memset)
static void report(benchmark::State& st, std::vector<double>& t) {
  const double m = median(t), f = floor_us();
  st.counters["median_us"] = m;
  st.counters["x_memset"] = f > 0 ? m / f : 0;
}

// one frame, timed into t
static void timed(std::vector<double>& t) {
  const auto t0 = std::chrono::steady_clock::now();
  frame();
  t.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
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

// the vector width the editor's frames draw at: this benchmark's own
// gfx::vector() in place of the program's (platform/vector.cpp), so that a
// run can set it
static int width = gfx::widest();
int gfx::vector() { return width; }

// the start and spread frames again with the paint's table and the rings
// pixel by pixel, the path without vectors (width 0; the same pixels,
// tests/t_line.cpp)
static void table(benchmark::State& st, int n) {
  drawing(n);
  width = 0;
  frames(st);
  width = gfx::widest();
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
static void shiftspace() { input::press(SDLK_SPACE, SDL_SCANCODE_SPACE, KMOD_LSHIFT); }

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
  tiles::plainmend = boxes == 1;
  tiles::plaingone = segidx::plainremove = boxes == 2;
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
      segidx::at(*core.ix, pointer_x, pointer_y, ids);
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
  tiles::plainmend = tiles::plaingone = segidx::plainremove = 0;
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
  st.counters["mend_x"] = st.counters["mend_us"] / floor_us(); // to a memset of the window, in the same run
}
BENCHMARK_CAPTURE(edit_remove, masks, 0)->Arg(10000)->Arg(50000)->Arg(200000)->Arg(400000)->Arg(1000000)->Unit(benchmark::kMicrosecond);
// the masks as before: a tile's box rasterised again past 1,024 removals
// over it (tiles::plaingone), removed segments left in the index's cells
BENCHMARK_CAPTURE(edit_remove, masks_1024, 2)->Arg(1000000)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(edit_remove, boxes, 1)->Arg(10000)->Arg(50000)->Arg(200000)->Arg(400000)->Unit(benchmark::kMicrosecond);

// the first frame of a state, nothing kept (as after W): the rasteriser's
// whole cost, for the dense and long states
// (new: decided tile by tile side by side; old: tiles::plainfresh, drawn
// together over their box as before)
static void cold(benchmark::State& st, void (*setup)(), int old) {
  headless();
  tiles::plainfresh = old;
  setup();
  frame();
  std::vector<double> t;
  for (auto _ : st) {
    touched();
    timed(t);
  }
  report(st, t);
  tiles::plainfresh = 0;
}
static void dense10k_() { dense(10000); }
static void long1k_() { longs(1000); }
static void dense1m_() { dense22(1000000); }
BENCHMARK_CAPTURE(cold, dense, dense10k_, 0)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(cold, long, long1k_, 0)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(cold, dense1m, dense1m_, 0)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(cold, dense_old, dense10k_, 1)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(cold, long_old, long1k_, 1)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(cold, dense1m_old, dense1m_, 1)->Unit(benchmark::kMicrosecond);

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

// n segments 10,001 to 30,000 grid units wide (drawn afresh each frame, in
// the window's coordinates), all beyond column 100,000 with the cursor at
// (1,000, 1,000): none of them in view
static void faraway(int n) {
  grid(5, 2000);
  for (int i = 0; i < n; i++) {
    pt a{100000 + rnd(100000), 10000 + rnd(100000)};
    p_list.push_front(seg{a, pt{a.x + 10001 + rnd(20000), a.y + rnd(20001) - 10000}});
  }
}

// n segments 1,100 to 3,000 grid units long at any slope, each through a
// random point of a 20,000 x 20,000 grid
static void reach(int n) {
  grid(9, 20000);
  while (static_cast<int>(p_list.size()) < n) {
    const int dx = rnd(6001) - 3000, dy = rnd(6001) - 3000;
    const long long l2 = 1LL * dx * dx + 1LL * dy * dy;
    if (l2 < 1100LL * 1100 || l2 > 3000LL * 3000) continue;
    const pt p{rnd(20000), rnd(20000)}, a{p.x - dx / 2, p.y - dy / 2}, b{a.x + dx, a.y + dy};
    if (a.x < 0 || a.y < 0 || b.x < 0 || b.y < 0) continue;
    p_list.push_front(seg{a, b});
  }
}

// the old paths, chosen before the drawing is made: long segments in one
// list that every look walks (segidx::plainlong), the far ones all walked
// each frame (tiles::plainfar), W dropping every kept tile (tiles::plainwidth),
// new tiles rasterised together (tiles::plainfresh)
struct oldpaths {
  explicit oldpaths(int on) { segidx::plainlong = tiles::plainfar = tiles::plainwidth = tiles::plainfresh = on; }
  ~oldpaths() { segidx::plainlong = tiles::plainfar = tiles::plainwidth = tiles::plainfresh = 0; }
};

// frames of a plain arrow press, one column right and back, with n far
// segments none of which is in view (n = 0: the same frame with none), by
// the index (new) and by the old paths (old)
static void far_none(benchmark::State& st, int old) {
  headless();
  oldpaths o(old);
  faraway(static_cast<int>(st.range(0)));
  frame();
  int k = 0;
  std::vector<double> t;
  for (auto _ : st) {
    pointer_x += (k++ & 1) ? -1 : 1;
    timed(t);
  }
  report(st, t);
}
BENCHMARK_CAPTURE(far_none, new, 0)->Arg(0)->Arg(10000)->Arg(1000000)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(far_none, old, 1)->Arg(0)->Arg(10000)->Arg(1000000)->Unit(benchmark::kMicrosecond);

// frames scrolling onto new tiles over the reach drawing (n segments 1,100
// to 3,000 units long): 11 columns a frame, so each shows a new column of
// tiles, along rows of the grid 32 rows apart, so none comes back
static void reach_scroll(benchmark::State& st, int old) {
  headless();
  oldpaths o(old);
  reach(static_cast<int>(st.range(0)));
  frame();
  int k = 0;
  std::vector<double> t;
  for (auto _ : st) {
    pointer_x = 1000 + 11 * (k % 1500), pointer_y = 1000 + 32 * (k / 1500 % 500);
    k++;
    timed(t);
  }
  report(st, t);
}
BENCHMARK_CAPTURE(reach_scroll, new, 0)->Arg(1000000)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(reach_scroll, old, 1)->Arg(1000000)->Unit(benchmark::kMicrosecond);

// a W benchmark's counters: report()'s, and the worst frame of the last
// cycle of nine widths (worst_us; worst_x its ratio to the memset)
static void cycle(benchmark::State& st, std::vector<double>& t) {
  std::vector<double> last(t.end() - std::min<std::size_t>(t.size(), 9), t.end());
  const double worst = last.empty() ? 0 : *std::max_element(last.begin(), last.end());
  report(st, t);
  st.counters["worst_us"] = worst;
  st.counters["worst_x"] = st.counters["median_us"] > 0 ? worst * st.counters["x_memset"] / st.counters["median_us"] : 0;
}

// W pressed, frame after frame (the widths in turn, 1 to 9), over a state:
// the kept tiles made again at the new width (new), or all dropped and the
// view rasterised again as before (old). counters: the median, and the
// worst W frame of the last cycle of nine (worst_us; worst_x its ratio to
// the memset)
static void wframes(benchmark::State& st, void (*setup)(), int old) {
  headless();
  oldpaths o(old);
  setup();
  frame();
  std::vector<double> t;
  for (auto _ : st) {
    input::press(SDLK_w, SDL_SCANCODE_W);
    timed(t);
  }
  cycle(st, t);
}
// W pressed at a person's pace over a state: each press's frame timed,
// then, untimed, the time a person leaves between presses modelled as the
// editor spends it: waiting for a key while the helpers make the view at
// the other widths (tiles::ahead), 50 ms at most, then stopped as a key
// would stop them. new: W swaps in what was made; old (tiles::plainplanes,
// the same pace): nothing is made ahead, W decides each tile again.
// counters as wframes', and the same state's steady frame (no key) in the
// same run (steady_us; x_steady: the median W to it), the share of
// presses whose wait saw the work done (ready) and the longest halt()
// (halt_us: what a key pressed while the helpers work waits for).
// wframe120: the same with W on every frame at the editor's fastest, 120
// a second: the helpers have only what the frame left of its 1/120 s
// (whole milliseconds, rounded down)
static void wpace(benchmark::State& st, void (*setup)(), int old, bool every) {
  headless();
  tiles::plainplanes = old;
  setup();
  frame();
  std::vector<double> t;
  int ready = 0;
  double stop = 0; // the longest halt(): what a key pressed meanwhile waits for
  auto between = [&] {
    tiles::ahead(*core.kt);
    const int ms = !every ? 50 : t.empty() ? 8 : std::max(0, int((8333 - t.back()) / 1000));
    ready += tiles::wait(*core.kt, ms);
    const auto t0 = std::chrono::steady_clock::now();
    tiles::halt(*core.kt);
    stop = std::max(stop, std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
  };
  between();
  for (auto _ : st) {
    input::press(SDLK_w, SDL_SCANCODE_W);
    timed(t);
    st.PauseTiming();
    between();
    st.ResumeTiming();
  }
  std::vector<double> still;
  for (int i = 0; i < 31; i++) timed(still);
  const double steady = median(still);
  cycle(st, t);
  st.counters["steady_us"] = steady;
  st.counters["x_steady"] = steady > 0 ? st.counters["median_us"] / steady : 0;
  st.counters["ready"] = double(ready) / double(st.iterations() + 1);
  st.counters["halt_us"] = stop;
  tiles::plainplanes = 0;
}
// a key pressed 2 ms into the helpers' work ahead (tiles::ahead, just
// after the view was made afresh, so that all of it is to do): how long
// halt() takes to stop them, the wait a key meets at most (halt_us, the
// median; halt_max_us)
static void halted(benchmark::State& st, void (*setup)()) {
  headless();
  setup();
  frame();
  std::vector<double> t;
  for (auto _ : st) {
    st.PauseTiming();
    touched();
    frame();
    tiles::ahead(*core.kt);
    tiles::wait(*core.kt, 2);
    st.ResumeTiming();
    const auto t0 = std::chrono::steady_clock::now();
    tiles::halt(*core.kt);
    t.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count());
  }
  st.counters["halt_max_us"] = t.empty() ? 0 : *std::max_element(t.begin(), t.end());
  st.counters["halt_us"] = median(t);
}
static void w_dense10k() { dense(10000); }
static void w_long1k() { longs(1000); }
static void w_dense50k() { dense22(50000); }
static void w_dense200k() { dense22(200000); }
static void w_dense1m() { dense22(1000000); }
static void w_spread1m() { spread(1000000); }
static void w_reach1m() { reach(1000000); }
#define WBENCH(name, fn)                                                                                  \
  BENCHMARK_CAPTURE(wframes, name##_new, fn, 0)->Unit(benchmark::kMicrosecond);                         \
  BENCHMARK_CAPTURE(wframes, name##_old, fn, 1)->Unit(benchmark::kMicrosecond)
WBENCH(dense10k, w_dense10k);
WBENCH(long1k, w_long1k);
WBENCH(dense50k, w_dense50k);
WBENCH(dense200k, w_dense200k);
WBENCH(dense1m, w_dense1m);
WBENCH(spread1m, w_spread1m);
WBENCH(reach1m, w_reach1m);
static void wpaced(benchmark::State& st, void (*setup)(), int old) { wpace(st, setup, old, false); }
static void wframe120(benchmark::State& st, void (*setup)(), int old) { wpace(st, setup, old, true); }
#define WPACED(name, fn)                                                                                  \
  BENCHMARK_CAPTURE(wpaced, name##_new, fn, 0)->Iterations(27)->Unit(benchmark::kMicrosecond);          \
  BENCHMARK_CAPTURE(wpaced, name##_old, fn, 1)->Iterations(27)->Unit(benchmark::kMicrosecond);          \
  BENCHMARK_CAPTURE(wframe120, name##_new, fn, 0)->Iterations(27)->Unit(benchmark::kMicrosecond);       \
  BENCHMARK_CAPTURE(wframe120, name##_old, fn, 1)->Iterations(27)->Unit(benchmark::kMicrosecond)
WPACED(dense10k, w_dense10k);
WPACED(long1k, w_long1k);
WPACED(dense50k, w_dense50k);
WPACED(dense200k, w_dense200k);
WPACED(dense1m, w_dense1m);
WPACED(spread1m, w_spread1m);
WPACED(reach1m, w_reach1m);
BENCHMARK_CAPTURE(halted, dense10k, w_dense10k)->Iterations(30)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(halted, dense1m, w_dense1m)->Iterations(30)->Unit(benchmark::kMicrosecond);

// Shift+Space where n segments end (a star at the cursor, over 10,000
// short strokes in view): the press's frame and the next, which mends the
// kept tiles (press_us, next_us; medians). before each press a new star is
// drawn, untimed, at a point of its own
static void star(benchmark::State& st, int old) {
  headless();
  segidx::plainremove = tiles::plaingone = old;
  dense(10000);
  const int n = static_cast<int>(st.range(0));
  int k = 0;
  auto star = [n, &k] {
    pointer_x = 990 + k % 20, pointer_y = 995 + k / 20 % 10;
    k++;
    for (int i = 0; i < n; i++)
      p_list.push_front(seg{pt{pointer_x, pointer_y}, pt{pointer_x + rnd(9) - 4, pointer_y + rnd(9) - 4}});
    frame();
  };
  std::vector<double> press, next;
  {
    hush_stdout h;
    for (auto _ : st) {
      st.PauseTiming();
      star();
      st.ResumeTiming();
      shiftspace();
      const auto t0 = std::chrono::steady_clock::now();
      frame();
      const auto t1 = std::chrono::steady_clock::now();
      frame();
      const auto t2 = std::chrono::steady_clock::now();
      press.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
      next.push_back(std::chrono::duration<double, std::micro>(t2 - t1).count());
    }
  }
  const double f = floor_us();
  st.counters["press_us"] = median(press);
  st.counters["next_us"] = median(next);
  st.counters["press_x"] = st.counters["press_us"] / f;
  st.counters["next_x"] = st.counters["next_us"] / f;
  segidx::plainremove = tiles::plaingone = 0;
}
// new: removed segments leave the index's cells, and the tiles' mends take
// the removed pixels past 512 removals. old: neither, as before: past 1,024
// removals a tile's box made again from every segment crossing it
// (tiles::plaingone), the removed ones left in the cells
BENCHMARK_CAPTURE(star, new, 0)->Arg(100000)->Iterations(12)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(star, old, 1)->Arg(100000)->Iterations(12)->Unit(benchmark::kMicrosecond);

// Escape over the spread drawing of n segments: its frame (the drawing is
// emptied after the frame is drawn) and the next (esc_us, next_us; medians),
// the memory given back on the bin's thread (new) or on the spot as before
// (old). the drawing is made again, untimed, before each press
static void escape(benchmark::State& st, int old) {
  headless();
  bin::inplace = old;
  std::vector<double> esc, next;
  for (auto _ : st) {
    st.PauseTiming();
    bin::wait();
    spread(static_cast<int>(st.range(0)));
    frame();
    st.ResumeTiming();
    input::press(SDLK_ESCAPE, SDL_SCANCODE_ESCAPE);
    const auto t0 = std::chrono::steady_clock::now();
    frame();
    const auto t1 = std::chrono::steady_clock::now();
    frame();
    const auto t2 = std::chrono::steady_clock::now();
    esc.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
    next.push_back(std::chrono::duration<double, std::micro>(t2 - t1).count());
  }
  bin::inplace = 0;
  bin::wait();
  const double f = floor_us();
  st.counters["esc_us"] = median(esc);
  st.counters["next_us"] = median(next);
  st.counters["esc_x"] = st.counters["esc_us"] / f;
  st.counters["next_x"] = st.counters["next_us"] / f;
}
BENCHMARK_CAPTURE(escape, new, 0)->Arg(1000000)->Iterations(7)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(escape, old, 1)->Arg(1000000)->Iterations(7)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
