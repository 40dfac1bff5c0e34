// undo and redo among a million segments, as frames: the frame that reads
// Ctrl+Z (or Ctrl+Shift+Z) and does the step, and the frame after it, which
// draws what the step made. beside them the way a drawing came back without
// a history of its own: the list filled again and its index rebuilt
// (`rebuilt`), what an undo made by replaying or copying would cost
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <deque>

#include <fcntl.h>
#include <unistd.h>

#include "headless.h"
#include "index.h"
#include "internal.h"
#include "journal.h"
#include "segidx.h"
#include "tiles.h"

using namespace idx;

static unsigned rs = 1;
static int rnd(unsigned n) {
  rs = rs * 1103515245u + 12345u;
  return static_cast<int>((rs >> 8 & 0xffffffu) % n);
}

// n short strokes over a 2,000 x 2,000 grid, drawn once
static void spread(int n) {
  reset();
  rs = 1;
  editor_x = editor_y = 2000;
  pointer_x = pointer_y = 1000;
  senpx = 5;
  for (int i = 0; i < n; i++) {
    pt a{rnd(2000), rnd(2000)};
    pt b{std::max(a.x + rnd(9) - 4, 0), std::max(a.y + rnd(9) - 4, 0)};
    p_list.push_front(seg{a, b});
  }
  frame();
}

static void press(SDL_Keycode k, Uint16 mod) {
  SDL_Event e{};
  e.type = SDL_KEYDOWN;
  e.key.state = SDL_PRESSED;
  e.key.keysym.sym = k;
  e.key.keysym.scancode = SDL_GetScancodeFromKey(k);
  e.key.keysym.mod = mod;
  SDL_PushEvent(&e);
}

// a key's frame and the next one, each timed
static void two(benchmark::State& st, SDL_Keycode k, Uint16 mod, double& a, double& b) {
  press(k, mod);
  auto t0 = std::chrono::steady_clock::now();
  frame();
  auto t1 = std::chrono::steady_clock::now();
  frame();
  auto t2 = std::chrono::steady_clock::now();
  a = std::chrono::duration<double, std::micro>(t1 - t0).count();
  b = std::chrono::duration<double, std::micro>(t2 - t1).count();
  (void)st;
}

// step: what is undone and redone, made once in the drawing
static void steps(benchmark::State& st, void (*step)()) {
  headless();
  spread(int(st.range(0)));
  step();
  frame(), frame();
  double uk = 0, un = 0, rk = 0, rn = 0, a, b;
  for (auto _ : st) {
    two(st, SDLK_z, KMOD_LCTRL, a, b), uk += a, un += b;
    two(st, SDLK_z, KMOD_LCTRL | KMOD_LSHIFT, a, b), rk += a, rn += b;
    st.SetIterationTime((a + b) / 1e6);
  }
  const double n = double(st.iterations());
  st.counters["undo_us"] = uk / n, st.counters["undo_next_us"] = un / n;
  st.counters["redo_us"] = rk / n, st.counters["redo_next_us"] = rn / n;
  st.counters["history_bytes"] = double(hbytes());
  st.counters["list_bytes"] = double(p_list.size() * sizeof(seg));
}

static void escape() { press(SDLK_ESCAPE, 0), frame(); }
static void space2() { press(SDLK_SPACE, 0), frame(), press(SDLK_RIGHT, 0), frame(), press(SDLK_SPACE, 0), frame(); }
static void removal() {
  const int fd = dup(1), null = open("/dev/null", O_WRONLY);
  std::fflush(stdout), dup2(null, 1);
  pointer_x = p_list[500000][0].x, pointer_y = p_list[500000][0].y;
  frame();
  press(SDLK_SPACE, KMOD_LSHIFT), frame();
  std::fflush(stdout), dup2(fd, 1), close(fd), close(null);
}
BENCHMARK_CAPTURE(steps, escape, escape)->Arg(1000000)->Arg(10000)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(steps, add, space2)->Arg(1000000)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(steps, removal, removal)->Arg(1000000)->UseManualTime()->Unit(benchmark::kMicrosecond);

// without a history: Escape's drawing brought back by filling the list
// again and rebuilding its index and tiles from it, then the next frame
static void rebuilt(benchmark::State& st) {
  headless();
  spread(int(st.range(0)));
  const std::deque<seg> copy = p_list;
  for (auto _ : st) {
    press(SDLK_ESCAPE, 0), frame(), frame();
    auto t0 = std::chrono::steady_clock::now();
    p_list = copy;
    idx::sync();
    frame();
    auto t1 = std::chrono::steady_clock::now();
    st.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
  }
}
BENCHMARK(rebuilt)->Arg(1000000)->Arg(10000)->UseManualTime()->Unit(benchmark::kMicrosecond);

// every Space of a drawing of n segments as steps: what the history holds
// beside the list
static void history(benchmark::State& st) {
  headless();
  reset();
  const int n = int(st.range(0));
  for (auto _ : st) {
    st.PauseTiming();
    reset();
    st.ResumeTiming();
    for (int i = 0; i < n; i++) {
      temp_p = pt{i % 2000, i / 2000};
      p_list.push_front(seg{temp_p, pt{i % 2000 + 1, i / 2000}});
      hadd();
    }
  }
  st.counters["history_bytes"] = double(hbytes());
  st.counters["list_bytes"] = double(p_list.size() * sizeof(seg));
  while (undo()) {
  }
  st.counters["all_undone_bytes"] = double(hbytes()); // the segments now in the history alone
}
BENCHMARK(history)->Arg(1000000)->Iterations(1)->Unit(benchmark::kMillisecond);

// frames with an edit each (Space: a first point, then a segment) among n
// segments, without the recovery journal and with it (its writer thread
// writing and syncing what is new some five times a second)
static void journaled(benchmark::State& st, int on) {
  headless();
  spread(int(st.range(0)));
  temp_p = NONE;
  char d[] = "/tmp/mirutera-bench-XXXXXX";
  if (!mkdtemp(d)) std::abort();
  setenv("XDG_STATE_HOME", d, 1);
  if (on) journal::start();
  frame();
  double t = 0;
  for (auto _ : st) {
    press(SDLK_SPACE, 0);
    auto t0 = std::chrono::steady_clock::now();
    frame();
    auto t1 = std::chrono::steady_clock::now();
    st.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    t += std::chrono::duration<double, std::micro>(t1 - t0).count();
    press(SDLK_RIGHT, 0), frame();
  }
  if (on) {
    journal::flush();
    // a new base (a save, an open, an undo past the last base): the state
    // copied on this thread, serialised on the writer's
    auto t0 = std::chrono::steady_clock::now();
    journal::base();
    journal::frame();
    auto t1 = std::chrono::steady_clock::now();
    st.counters["base_us"] = std::chrono::duration<double, std::micro>(t1 - t0).count();
    journal::end();
  }
  st.counters["edit_frame_us"] = t / double(st.iterations());
  std::string rm = std::string("rm -rf ") + d;
  if (std::system(rm.c_str()) != 0) std::abort();
  unsetenv("XDG_STATE_HOME");
}
BENCHMARK_CAPTURE(journaled, off, 0)->Arg(1000)->Arg(1000000)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(journaled, on, 1)->Arg(1000)->Arg(1000000)->UseManualTime()->Unit(benchmark::kMicrosecond);

// Ctrl+S over the drawing's file, and the file opened again with its first
// frame (the index and tiles made from the list), among n segments
static void fileio(benchmark::State& st, int opening) {
  headless();
  spread(int(st.range(0)));
  char d[] = "/tmp/mirutera-bench-XXXXXX";
  if (!mkdtemp(d)) std::abort();
  const std::string f = std::string(d) + "/d.svg";
  editor_x = editor_y = 2010; // the strokes reach a few points past the 2,000
  core.path = f;
  savefile(false);
  for (auto _ : st) {
    auto t0 = std::chrono::steady_clock::now();
    if (opening) {
      if (!openpath(f)) std::abort();
      frame();
    } else {
      savefile(false);
    }
    auto t1 = std::chrono::steady_clock::now();
    st.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
  }
  std::string rm = std::string("rm -rf ") + d;
  if (std::system(rm.c_str()) != 0) std::abort();
}
BENCHMARK_CAPTURE(fileio, save, 0)->Arg(1000000)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(fileio, open, 1)->Arg(1000000)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
