// time from exec to the first presented frame: the editor (start_ed: its
// start-up and one frame, glyphs decoded as drawn; and again with every
// glyph decoded by init on threads, and on one thread as before; and linked
// as mirutera is, with libnmlib.so.1: start_eds) beside a
// program that only readies the same platform and shows a black window
// (start_min), run turn about in rounds, each in a fresh process. needs a
// display: scripts/figures.sh runs it on its own Xvfb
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

// the q-quantile of v (0.5: the median)
static double quant(std::vector<double> v, double q) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[std::size_t(q * double(v.size() - 1) + 0.5)];
}

// counters: each program's median, and the editor's against the minimal
// program as the median of the rounds' own ratios (the two ran moments
// apart, so a change of the machine's load between rounds cancels), the
// same for the two eager ways, the ratio of the lower quartiles (the
// quietest runs of each), and that of the medians (the one figure before)
static void BM_start_first_frame(benchmark::State& st) {
  if (!std::getenv("DISPLAY")) {
    st.SkipWithError("needs a display (scripts/figures.sh gives it one)");
    return;
  }
  // a round untimed: the display's and the disk's caches warm for all
  once(START_MIN), once(START_ED), once(START_ED, "eager"), once(START_ED, "serial"), once(START_EDS);
  std::vector<double> ed, mn, eager, serial, eds, r, re, rs, rd;
  int round = 0;
  for (auto _ : st) {
    // turn about: each program starts a round in its turn, none always
    // right after the same one
    double t[5];
    for (int k = 0; k < 5; k++) {
      const int i = (k + round) % 5;
      t[i] = i == 0   ? once(START_MIN)
             : i == 1 ? once(START_ED)
             : i == 4 ? once(START_EDS)
                      : once(START_ED, i == 2 ? "eager" : "serial");
    }
    round++;
    if (t[0] < 0 || t[1] < 0 || t[2] < 0 || t[3] < 0 || t[4] < 0) {
      st.SkipWithError("a start-up program failed");
      return;
    }
    mn.push_back(t[0]), ed.push_back(t[1]), eager.push_back(t[2]), serial.push_back(t[3]);
    eds.push_back(t[4]);
    r.push_back(t[1] / t[0]), re.push_back(t[2] / t[0]), rs.push_back(t[3] / t[0]), rd.push_back(t[4] / t[0]);
    st.SetIterationTime(t[1] / 1e3);
  }
  st.counters["editor_ms"] = quant(ed, 0.5);
  st.counters["minimal_ms"] = quant(mn, 0.5);
  st.counters["ratio"] = quant(r, 0.5);
  st.counters["ratio_q1"] = quant(ed, 0.25) / quant(mn, 0.25);
  st.counters["ratio_medians"] = quant(ed, 0.5) / quant(mn, 0.5); // the figure before, for comparison
  st.counters["ratio_eager"] = quant(re, 0.5);
  st.counters["ratio_serial"] = quant(rs, 0.5);
  st.counters["shared_ms"] = quant(eds, 0.5);
  st.counters["ratio_shared"] = quant(rd, 0.5); // linked as the installed editor is
}
BENCHMARK(BM_start_first_frame)->Iterations(41)->UseManualTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
