// the music calls with the piece decoded by the confined helper and its
// samples streamed to the mixer, beside the same piece decoded in this
// process by the mixer's own loader (the floor): the call's time, the first
// sample at the device after the call began, and the CPU while it plays.
// pieces of 9 s, WAV and OGG (Vorbis, encoded here)
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>
#include <vorbis/vorbisenc.h>

#include <SDL_mixer.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "headless.h"
#include "nmlib.h"

static double now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return double(t.tv_sec) + t.tv_nsec * 1e-9;
}

constexpr int RATE = 44100, SECS = 9;

static float tone(int i, int c) { return 0.3f * std::sin(float(i) * (c ? 0.031f : 0.047f)); }

static std::vector<Uint8> wav() {
  const Uint32 n = RATE * SECS, data = n * 4;
  std::vector<Uint8> v(44 + data);
  auto w32 = [&](size_t o, Uint32 x) { for (int i = 0; i < 4; i++) v[o + i] = Uint8(x >> 8 * i); };
  auto w16 = [&](size_t o, int x) { v[o] = Uint8(x), v[o + 1] = Uint8(x >> 8); };
  std::memcpy(&v[0], "RIFF", 4);
  w32(4, 36 + data);
  std::memcpy(&v[8], "WAVEfmt ", 8);
  w32(16, 16), w16(20, 1), w16(22, 2), w32(24, RATE), w32(28, RATE * 4), w16(32, 4), w16(34, 16);
  std::memcpy(&v[36], "data", 4);
  w32(40, data);
  for (Uint32 i = 0; i < n; i++)
    for (int c = 0; c < 2; c++) w16(44 + i * 4 + Uint32(c) * 2, int(tone(int(i), c) * 32767));
  return v;
}

static std::vector<Uint8> ogg() {
  std::vector<Uint8> out;
  vorbis_info vi;
  vorbis_info_init(&vi);
  vorbis_encode_init_vbr(&vi, 2, RATE, 0.4f);
  vorbis_comment vc;
  vorbis_comment_init(&vc);
  vorbis_dsp_state vd;
  vorbis_analysis_init(&vd, &vi);
  vorbis_block vb;
  vorbis_block_init(&vd, &vb);
  ogg_stream_state os;
  ogg_stream_init(&os, 1);
  ogg_packet h[3];
  vorbis_analysis_headerout(&vd, &vc, &h[0], &h[1], &h[2]);
  for (auto& p : h) ogg_stream_packetin(&os, &p);
  ogg_page pg;
  auto emit = [&](ogg_page& p) {
    out.insert(out.end(), p.header, p.header + p.header_len);
    out.insert(out.end(), p.body, p.body + p.body_len);
  };
  while (ogg_stream_flush(&os, &pg)) emit(pg);
  for (int i = 0, n = RATE * SECS; i <= n; i += 1024) {
    const int k = std::min(1024, n - i);
    if (k > 0) {
      float** b = vorbis_analysis_buffer(&vd, k);
      for (int j = 0; j < k; j++) b[0][j] = tone(i + j, 0), b[1][j] = tone(i + j, 1);
    }
    vorbis_analysis_wrote(&vd, std::max(k, 0));
    while (vorbis_analysis_blockout(&vd, &vb) == 1) {
      vorbis_analysis(&vb, nullptr);
      vorbis_bitrate_addblock(&vb);
      ogg_packet p;
      while (vorbis_bitrate_flushpacket(&vd, &p)) {
        ogg_stream_packetin(&os, &p);
        while (ogg_stream_pageout(&os, &pg)) emit(pg);
      }
    }
    if (k <= 0) break;
  }
  while (ogg_stream_flush(&os, &pg)) emit(pg);
  ogg_stream_clear(&os);
  vorbis_block_clear(&vb);
  vorbis_dsp_clear(&vd);
  vorbis_comment_clear(&vc);
  vorbis_info_clear(&vi);
  return out;
}

static const std::vector<Uint8>& piece(int kind) {
  static const std::vector<Uint8> w = wav(), o = ogg();
  return kind ? o : w;
}

static std::atomic<double> heard{0};
static void postmix(void*, Uint8* s, int len) {
  if (heard != 0) return;
  for (int i = 0; i < len; i++)
    if (s[i]) {
      heard = now();
      return;
    }
}

// the piece as a file, as mplay takes it
static std::string file(int kind) {
  const std::string f = "/tmp/bench_mus-" + std::to_string(getpid()) + (kind ? ".ogg" : ".wav");
  static bool made[2];
  if (!made[kind]) {
    FILE* o = std::fopen(f.c_str(), "wb");
    if (!o || std::fwrite(piece(kind).data(), 1, piece(kind).size(), o) != piece(kind).size()) std::abort();
    std::fclose(o);
    made[kind] = true;
  }
  return f;
}

// range(1) of 2: the helper MUS_BEFORE names (one built from an earlier
// commit, say), beside this build's. those rows are there only when
// MUS_BEFORE is given (helpers() below)
static const char* before() {
  const char* b = std::getenv("MUS_BEFORE");
  return b && *b ? b : nullptr;
}
static std::vector<std::int64_t> helpers() {
  if (before()) return {0, 1, 2};
  return {0, 1};
}
static bool helper_for(int which, benchmark::State& st) {
  static const std::string ours = std::getenv("MIRUTERA_DECODER") ? std::getenv("MIRUTERA_DECODER") : "";
  if (which == 2 && !before()) {
    st.SkipWithError("MUS_BEFORE names no helper");
    return false;
  }
  setenv("MIRUTERA_DECODER", which == 2 ? before() : ours.c_str(), 1);
  return true;
}

static mus_ptr held; // the piece played in this process
static void start(int kind, bool helper) {
  if (helper) {
    nm::mplay(file(kind));
  } else {
    held.reset(Mix_LoadMUS(file(kind).c_str()));
    if (!held || Mix_PlayMusic(held.get(), -1) != 0) std::abort();
  }
}
static void stop(bool helper) {
  if (helper) nm::mstop();
  Mix_HaltMusic();
  held.reset();
}

static double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// range(0): 0 WAV, 1 OGG; range(1): 0 in this process, 1 in the helper,
// 2 in the helper MUS_BEFORE names
static void BM_music_call(benchmark::State& st) {
  headless();
  const int kind = int(st.range(0));
  const bool helper = st.range(1) != 0;
  if (!helper_for(int(st.range(1)), st)) return;
  Mix_SetPostMix(postmix, nullptr);
  std::fflush(stdout);
  start(kind, helper); // the first call starts the helper's process
  stop(helper);
  std::vector<double> call, first;
  for (auto _ : st) {
    heard = 0;
    const double t0 = now();
    start(kind, helper);
    call.push_back(now() - t0);
    st.PauseTiming();
    while (heard == 0 && now() - t0 < 2) SDL_Delay(1);
    first.push_back(heard - t0);
    stop(helper);
    st.ResumeTiming();
  }
  Mix_SetPostMix(nullptr, nullptr);
  st.counters["call_ms"] = median(call) * 1e3;
  st.counters["first_ms"] = median(first) * 1e3;
}
BENCHMARK(BM_music_call)->ArgsProduct({{0, 1}, helpers()})->Iterations(25)->Unit(benchmark::kMillisecond)->UseRealTime();

static double self_cpu() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

// the CPU of this process's children so far (the playing helper and the
// one waiting for the next piece), from /proc: each thread's time on a CPU
// in nanoseconds (schedstat), as the clock ticks of stat are too coarse
// for a helper that runs a millisecond a second
static double kids_cpu() {
  double t = 0;
  DIR* d = opendir("/proc");
  for (dirent* e; d && (e = readdir(d));) {
    std::ifstream f(std::string("/proc/") + e->d_name + "/stat");
    std::string l;
    if (!std::getline(f, l) || l.find(") ") == std::string::npos) continue;
    std::istringstream in(l.substr(l.rfind(") ") + 2));
    std::string st;
    long ppid = 0;
    in >> st >> ppid;
    if (ppid != getpid()) continue;
    const std::string task = std::string("/proc/") + e->d_name + "/task";
    DIR* td = opendir(task.c_str());
    for (dirent* te; td && (te = readdir(td));) {
      if (te->d_name[0] == '.') continue;
      std::ifstream ss(task + "/" + te->d_name + "/schedstat");
      double ns = 0;
      if (ss >> ns) t += ns * 1e-9;
    }
    if (td) closedir(td);
  }
  if (d) closedir(d);
  return t;
}

// the CPU of this process and of its helpers per second of music played,
// from half a second after the call (when the helper for the next piece
// has started) to the stop
static void BM_music_cpu(benchmark::State& st) {
  headless();
  const int kind = int(st.range(0));
  const bool helper = st.range(1) != 0;
  if (!helper_for(int(st.range(1)), st)) return;
  std::fflush(stdout);
  start(kind, helper);
  stop(helper);
  double here = 0, kids = 0, played = 0;
  for (auto _ : st) {
    start(kind, helper);
    SDL_Delay(500);
    // the scans of /proc outside this process's own window
    const double k0 = kids_cpu(), s0 = self_cpu(), t0 = now();
    SDL_Delay(4000);
    const double s1 = self_cpu(), t1 = now();
    kids += kids_cpu() - k0;
    here += s1 - s0;
    played += t1 - t0;
    stop(helper);
  }
  st.counters["cpu_ms_per_s"] = (here + kids) / played * 1e3;
  st.counters["here_ms_per_s"] = here / played * 1e3;
}
BENCHMARK(BM_music_cpu)->ArgsProduct({{0, 1}, helpers()})->Iterations(2)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
