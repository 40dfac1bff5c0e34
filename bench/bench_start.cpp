// time from exec to the first presented frame: the editor (start_ed: its
// start-up and one frame, glyphs decoded as drawn; and again with every
// glyph decoded by init on threads, and on one thread as before) beside a program that only readies the same platform and shows
// a black window (start_min), run turn about, each in a fresh process. needs a display: scripts/figures.sh runs it on its own Xvfb
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <vector>

extern char** environ;

// ms from spawning prog (with one argument or none) to its byte on the
// pipe; negative when it failed. what it says on stderr (ALSA without a
// device) goes nowhere
static double once(const char* prog, const char* arg = nullptr) {
  int p[2];
  if (pipe(p) != 0) return -1;
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, p[1], 1);
  posix_spawn_file_actions_addclose(&fa, p[0]);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  char* argv[] = {const_cast<char*>(prog), const_cast<char*>(arg), nullptr};
  const auto t0 = std::chrono::steady_clock::now();
  pid_t pid;
  const int rc = posix_spawn(&pid, prog, &fa, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&fa);
  close(p[1]);
  double ms = -1;
  char b;
  if (rc == 0 && read(p[0], &b, 1) == 1)
    ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  close(p[0]);
  int st;
  if (rc == 0) waitpid(pid, &st, 0);
  return ms;
}

static double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

static void BM_start_first_frame(benchmark::State& st) {
  if (!std::getenv("DISPLAY")) {
    st.SkipWithError("needs a display (scripts/figures.sh gives it one)");
    return;
  }
  // a round untimed: the display's and the disk's caches warm for all
  once(START_MIN), once(START_ED), once(START_ED, "eager"), once(START_ED, "serial");
  std::vector<double> ed, mn, eager, serial;
  for (auto _ : st) {
    const double a = once(START_MIN), b = once(START_ED), c = once(START_ED, "eager"), d = once(START_ED, "serial");
    if (a < 0 || b < 0 || c < 0 || d < 0) {
      st.SkipWithError("a start-up program failed");
      return;
    }
    mn.push_back(a), ed.push_back(b), eager.push_back(c), serial.push_back(d);
    st.SetIterationTime(b / 1e3);
  }
  st.counters["editor_ms"] = median(ed);
  st.counters["minimal_ms"] = median(mn);
  st.counters["ratio"] = median(ed) / median(mn);
  st.counters["ratio_eager"] = median(eager) / median(mn);
  st.counters["ratio_serial"] = median(serial) / median(mn);
}
BENCHMARK(BM_start_first_frame)->Iterations(21)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
