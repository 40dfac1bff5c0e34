// the confined decoders as programs that link the library meet them: the
// right image from any thread, process and folder, no waiting on a file
// that cannot be read, a stalled file beside a quick one, the helper's
// sandbox, and reasons for every refusal
#include <gtest/gtest.h>
#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/syscall.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <SDL_image.h>
#include <SDL_mixer.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <functional>
#include <thread>
#include <vector>

#include "confine.h"
#include "decode.h"
#include "fail.h"
#include "nmlib.h"
#include "util.h"

namespace {

const std::string FIX = MIRUTERA_FIXTURES "/hostile/";

std::string thrown(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "";
}

std::string tmp(const std::string& name) { return testing::TempDir() + "t_confine-" + std::to_string(getpid()) + "-" + name; }

// an image of w x h whose every pixel says k, x and y: a mix-up shows
surf_ptr pattern(int w, int h, int k) {
  surf_ptr s(SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_RGBA32));
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++)
      static_cast<Uint32*>(s->pixels)[y * s->pitch / 4 + x] = SDL_MapRGBA(s->format, Uint8(k * 40), Uint8(x), Uint8(y), 255);
  return s;
}

// "" when img is pattern(w, h, k) in the display's format
std::string same(SDL_Surface* img, int w, int h, int k) {
  if (!img || img->w != w || img->h != h) return "wrong size";
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++)
      if (!(px(img, x, y) == rgba{k * 40, x, y, 255})) return "wrong pixel at " + std::to_string(x) + "," + std::to_string(y);
  return "";
}

std::string status(int pid, const char* field) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/status");
  for (std::string l; std::getline(f, l);)
    if (l.rfind(std::string(field) + ":", 0) == 0) return l.substr(l.find_first_not_of(" \t", std::strlen(field) + 1));
  return "(none)";
}

} // namespace

class Confine : public testing::Test {
protected:
  static inline win_ptr w;
  static inline std::vector<std::string> files;
  static void SetUpTestSuite() {
    ASSERT_NO_FATAL_FAILURE(libwindow(w));
    nm::dlimits(3, 256);
    for (int k = 0; k < 6; k++) {
      files.push_back(tmp("img" + std::to_string(k) + ".png"));
      ASSERT_EQ(IMG_SavePNG(pattern(20 + k, 10 + 2 * k, k).get(), files.back().c_str()), 0);
    }
  }
  static void TearDownTestSuite() {
    for (auto& f : files) std::remove(f.c_str());
    nm::dlimits(10, 1024);
    w.reset();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }
  // image k of files, loaded and checked: "" or what was wrong
  static std::string load(int k) {
    std::string e;
    surf_ptr s;
    e = thrown([&] { s = nm::iload(files[size_t(k)]); });
    return e.empty() ? same(s.get(), 20 + k, 10 + 2 * k, k) : e;
  }
};

// each caller gets the image it named: from threads, from forked
// children while the parent loads too, and after a change of folder
TEST_F(Confine, EveryCallGetsItsOwnImage) {
  std::atomic<int> wrong{0};
  std::vector<std::thread> ts;
  for (int t = 0; t < 6; t++)
    ts.emplace_back([&, t] {
      for (int i = 0; i < 12; i++) wrong += !load((t + i) % 6).empty();
    });
  for (auto& t : ts) t.join();
  EXPECT_EQ(wrong.load(), 0);

  std::vector<pid_t> kids;
  for (int c = 0; c < 4; c++) {
    std::fflush(nullptr);
    const pid_t p = fork();
    if (p == 0) {
      int bad = 0;
      for (int i = 0; i < 25; i++) bad += !load((c + i) % 6).empty();
      _exit(bad ? 1 : 0);
    }
    kids.push_back(p);
  }
  for (int i = 0; i < 25; i++) EXPECT_EQ(load(i % 6), "");
  for (pid_t p : kids) {
    int ws = 0;
    waitpid(p, &ws, 0);
    EXPECT_TRUE(WIFEXITED(ws) && WEXITSTATUS(ws) == 0) << ws;
  }

  char was[4096];
  ASSERT_TRUE(getcwd(was, sizeof was));
  const std::string d[2] = {tmp("a"), tmp("b")};
  for (int k = 0; k < 2; k++) {
    mkdir(d[k].c_str(), 0700);
    ASSERT_EQ(IMG_SavePNG(pattern(20 + k, 10 + 2 * k, k).get(), (d[k] + "/same.png").c_str()), 0);
  }
  for (int k : {0, 1, 0}) {
    ASSERT_EQ(chdir(d[k].c_str()), 0);
    surf_ptr s = nm::iload("same.png");
    EXPECT_EQ(same(s.get(), 20 + k, 10 + 2 * k, k), "") << d[k];
  }
  ASSERT_EQ(chdir(was), 0);
  for (auto& x : d) std::remove((x + "/same.png").c_str()), rmdir(x.c_str());
}

// what is not a file is refused at once, without a read; a file swapped or
// rewritten under the caller again and again gives one of its contents or a
// refusal
TEST_F(Confine, NotAFileIsNotWaitedOn) {
  const std::string fifo = tmp("fifo"), dir = tmp("dir");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  mkdir(dir.c_str(), 0700);
  struct {
    std::string path;
    const char* why;
  } cases[] = {
      {fifo, "not a file but a pipe"},
      {"/dev/zero", "not a file but a device"},
      {dir, "not a file but a folder"},
  };
  ASSERT_EQ(Mix_OpenAudio(MIX_DEFAULT_FREQUENCY, MIX_DEFAULT_FORMAT, MIX_DEFAULT_CHANNELS, 2048), 0) << Mix_GetError();
  for (auto& c : cases) {
    for (auto f : {std::function<void()>([&] { nm::iload(c.path); }), std::function<void()>([&] { nm::mplay(c.path); })}) {
      const std::string e = thrown(f);
      EXPECT_NE(e.find(nm::quote(c.path) + ": " + c.why), std::string::npos) << e;
    }
  }
  Mix_CloseAudio();
  std::remove(fifo.c_str());
  rmdir(dir.c_str());

  const std::string p = tmp("swapped.png"), a = tmp("a.png");
  ASSERT_EQ(IMG_SavePNG(pattern(20, 10, 0).get(), a.c_str()), 0);
  std::atomic<bool> stop{false};
  std::thread swapper([&] {
    for (int i = 0; !stop; i++) {
      const std::string t = p + ".new";
      if (i % 2) {
        std::ifstream in(FIX + "crash.xpm", std::ios::binary);
        std::ofstream(t, std::ios::binary) << in.rdbuf();
      } else {
        std::ifstream in(a, std::ios::binary);
        std::ofstream(t, std::ios::binary) << in.rdbuf();
      }
      std::rename(t.c_str(), p.c_str());
      // and the file cut short and written again in place, under a reader
      if (i % 5 == 4) {
        std::ifstream in(a, std::ios::binary);
        std::ofstream(p, std::ios::binary | std::ios::trunc) << in.rdbuf();
      }
    }
  });
  int good = 0;
  for (int i = 0; i < 40; i++) {
    surf_ptr s;
    const std::string e = thrown([&] { s = nm::iload(p); });
    if (e.empty()) {
      EXPECT_EQ(same(s.get(), 20, 10, 0), "");
      good++;
    } else {
      EXPECT_EQ(e.rfind("nmlib: iload: " + nm::quote(p) + ": ", 0), 0u) << e;
    }
  }
  stop = true;
  swapper.join();
  std::remove(p.c_str());
  std::remove(a.c_str());
}

// a file that stalls its decoder holds up no other caller
TEST_F(Confine, StalledFileBesideAQuickOne) {
  std::atomic<bool> stalled_done{false};
  std::string stalled;
  std::thread t([&] {
    stalled = thrown([] { nm::iload(FIX + "hang.png"); });
    stalled_done = true;
  });
  int quick = 0;
  for (int i = 0; i < 20; i++) quick += load(i % 6).empty();
  const bool before = !stalled_done;
  t.join();
  EXPECT_EQ(quick, 20);
  EXPECT_TRUE(before) << "the quick loads waited for the stalled one";
  EXPECT_NE(stalled.find("did not finish in 3 s"), std::string::npos) << stalled;
}

// the helper runs under its filter with no new privileges, and what it
// must not do is refused, or ends it
TEST_F(Confine, TheHelperIsSandboxed) {
  const std::string cases[] = {"open", "create", "socket", "ptrace", "fork", "exec", "kill"};
  for (auto& c : cases) {
    confine::res r = confine::ask(nm::dec::names, 'T', std::vector<std::uint8_t>(c.begin(), c.end()), -1, 3, 64);
    ASSERT_EQ(r.st, confine::done) << r.why;
    EXPECT_EQ(status(r.pid, "Seccomp"), "2") << c;
    EXPECT_EQ(status(r.pid, "NoNewPrivs"), "1") << c;
    EXPECT_EQ(r.why, c + ": Operation not permitted");
  }
  EXPECT_NE(access("/tmp/mirutera-decode-probe", F_OK), 0);

  // a music helper too, on every thread (its audio thread came first):
  // 3 s, more than its socket holds, so it plays on while nothing reads
  std::vector<Uint8> wav(44 + 3 * 44100 * 4);
  auto w32 = [&](int o, Uint32 x) { for (int i = 0; i < 4; i++) wav[size_t(o + i)] = Uint8(x >> 8 * i); };
  auto w16 = [&](int o, int x) { wav[size_t(o)] = Uint8(x), wav[size_t(o + 1)] = Uint8(x >> 8); };
  std::memcpy(&wav[0], "RIFF", 4);
  w32(4, Uint32(wav.size() - 8));
  std::memcpy(&wav[8], "WAVEfmt ", 8);
  w32(16, 16), w16(20, 1), w16(22, 2), w32(24, 44100), w32(28, 44100 * 4), w16(32, 4), w16(34, 16);
  std::memcpy(&wav[36], "data", 4);
  w32(40, 3 * 44100 * 4);
  for (size_t i = 44; i < wav.size(); i += 2) w16(int(i), 1000);
  const int fd = memfd_create("t_confine", MFD_CLOEXEC);
  ASSERT_TRUE(fd >= 0 && write(fd, wav.data(), wav.size()) == ssize_t(wav.size()));
  confine::played m = confine::play(nm::dec::names, fd, 44100, 2, 1, 1 << 20, 3, 64);
  close(fd);
  ASSERT_TRUE(m.p) << m.st << " " << m.why;
  DIR* d = opendir(("/proc/" + std::to_string(m.p->pid) + "/task").c_str());
  ASSERT_TRUE(d);
  int threads = 0;
  for (dirent* e; (e = readdir(d));) {
    if (e->d_name[0] == '.') continue;
    threads++;
    std::ifstream f("/proc/" + std::to_string(m.p->pid) + "/task/" + e->d_name + "/status");
    std::string all((std::istreambuf_iterator<char>(f)), {});
    EXPECT_NE(all.find("Seccomp:\t2"), std::string::npos) << e->d_name;
    EXPECT_NE(all.find("NoNewPrivs:\t1"), std::string::npos) << e->d_name;
  }
  closedir(d);
  EXPECT_GE(threads, 2);
}

// every way a helper can end, and every way it cannot start, in words
TEST_F(Confine, RefusalsSayWhatHappened) {
  struct {
    const char* what;
    const char* probe;
    std::function<void()> setup; // in a child of its own
    const char* why;
  } cases[] = {
      {"crash", "crash", [] {}, "killed by SIGABRT (signal 6)"},
      {"exit", "exit", [] {}, "exit status 3"},
      {"SIGCHLD ignored", "crash", [] { signal(SIGCHLD, SIG_IGN); }, "ignores SIGCHLD"},
      {"no helper", "ok", [] { setenv("MIRUTERA_DECODER", "/nonexistent/mirutera-decode", 1); },
       "cannot start /nonexistent/mirutera-decode: No such file or directory"},
      {"no processes", "ok",
       [] {
         if (setuid(65534) != 0 && geteuid() == 0) _exit(77);
         rlimit n{0, 0};
         setrlimit(RLIMIT_NPROC, &n);
       },
       "RLIMIT_NPROC"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    int fd[2];
    ASSERT_EQ(pipe(fd), 0);
    std::fflush(nullptr);
    const pid_t p = fork();
    if (p == 0) {
      close(fd[0]);
      c.setup();
      confine::res r = confine::ask(nm::dec::names, 'T', std::vector<std::uint8_t>(c.probe, c.probe + std::strlen(c.probe)), -1, 3, 64);
      const std::string said = std::to_string(r.st) + " " + r.why;
      if (write(fd[1], said.data(), said.size()) < 0) _exit(2);
      _exit(0);
    }
    close(fd[1]);
    std::string got;
    char b[512];
    for (ssize_t n; (n = read(fd[0], b, sizeof b)) > 0;) got.append(b, size_t(n));
    close(fd[0]);
    int ws = 0;
    waitpid(p, &ws, 0);
    if (WIFEXITED(ws) && WEXITSTATUS(ws) == 77) continue; // cannot drop root here
    EXPECT_NE(got.find(c.why), std::string::npos) << got;
    EXPECT_GT(got.size(), 2u);
  }
  // a file-size limit under the answer: said, not a death
  std::fflush(nullptr);
  const pid_t p = fork();
  if (p == 0) {
    const std::string f = tmp("big.png");
    if (IMG_SavePNG(pattern(1000, 1000, 1).get(), f.c_str()) != 0) _exit(3);
    rlimit fs{1 << 20, 1 << 20};
    setrlimit(RLIMIT_FSIZE, &fs);
    const std::string e = thrown([&] { nm::iload(f); });
    std::remove(f.c_str());
    _exit(e.find("file-size limit (RLIMIT_FSIZE)") != std::string::npos ? 0 : 1);
  }
  int ws = 0;
  waitpid(p, &ws, 0);
  EXPECT_TRUE(WIFEXITED(ws) && WEXITSTATUS(ws) == 0) << ws;
}

// the pages of a large answer go once the caller has its copy
TEST_F(Confine, LargeAnswerIsLetGo) {
  const std::string f = tmp("large.png");
  ASSERT_EQ(IMG_SavePNG(pattern(3000, 2000, 2).get(), f.c_str()), 0);
  surf_ptr s = nm::iload(f);
  std::remove(f.c_str());
  ASSERT_TRUE(s);
  EXPECT_EQ(px(s.get(), 2999, 1999), (rgba{80, 2999 & 255, 1999 & 255, 255}));
  off_t most = 0;
  for (int fd = 0; fd < 1024; fd++) {
    char link[64], to[256] = {};
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    struct stat st;
    if (readlink(link, to, sizeof to - 1) > 0 && std::strstr(to, "mirutera-answer") && fstat(fd, &st) == 0)
      most = std::max(most, st.st_size);
  }
  EXPECT_LE(most, off_t(16 << 20));
}

// a pooled helper dies unseen (SIGCHLD ignored, or reaped by a thread of
// the caller's that reaps every child), a stranger takes its PID, and the
// next call must not touch the stranger: in a private PID namespace, where
// the next PID can be chosen (this test runs itself there, once a case)
TEST_F(Confine, PidReuse) {
  const char* how = std::getenv("T_CONFINE_PIDNS");
  if (!how) {
    if (system("unshare -pf --mount-proc true >/dev/null 2>&1") != 0) GTEST_SKIP() << "no private PID namespace here";
    char self[4096] = {};
    ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
    for (const char* c : {"ignored", "reaper"}) {
      SCOPED_TRACE(c);
      const std::string cmd = std::string("T_CONFINE_PIDNS=") + c + " unshare -pf --mount-proc " + self +
                              " --gtest_filter=Confine.PidReuse 2>&1";
      EXPECT_EQ(system(cmd.c_str()), 0);
    }
    return;
  }
  if (std::string(how) == "ignored") signal(SIGCHLD, SIG_IGN);
  if (std::string(how) == "reaper")
    std::thread([] {
      for (;;)
        if (waitpid(-1, nullptr, 0) < 0 && errno == ECHILD) usleep(1000);
    }).detach();
  confine::res r = confine::ask(nm::dec::names, 'T', {'o', 'k'}, -1, 3, 64);
  ASSERT_EQ(r.st, confine::done) << r.why;
  const int pid = r.pid;
  r = confine::res(); // back to the pool
  ASSERT_EQ(kill(pid, SIGKILL), 0);
  for (int i = 0; i < 1000 && kill(pid, 0) == 0; i++) usleep(1000);
  // the dead helper's number can stay taken for a moment after kill(2) stops
  // finding it (seen under load): try again until the stranger gets it
  pid_t stranger = -1;
  for (int i = 0; i < 200 && stranger != pid; i++) {
    if (stranger > 0) {
      kill(stranger, SIGKILL);
      usleep(1000);
    }
    std::ofstream("/proc/sys/kernel/ns_last_pid") << pid - 1;
    std::fflush(nullptr);
    stranger = fork();
    if (stranger == 0) {
      for (;;) pause();
    }
  }
  ASSERT_EQ(stranger, pid) << "the PID was not taken again";
  EXPECT_EQ(load(1), "");
  // and a helper that ends as it starts, its number taken at once by
  // another stranger: its end is said, and no stranger is touched
  {
    const std::string quick = tmp("quick.sh");
    std::ofstream(quick) << "#!/bin/sh\nexit 0\n";
    chmod(quick.c_str(), 0700);
    setenv("MIRUTERA_DECODER", quick.c_str(), 1);
    std::vector<pid_t> more;
    for (int i = 0; i < 20; i++) {
      confine::res q = confine::ask(nm::dec::names, 'T', {'o', 'k'}, -1, 3, 64);
      EXPECT_EQ(q.st, confine::nostart);
      std::fflush(nullptr);
      const pid_t o = fork();
      if (o == 0) {
        for (;;) pause();
      }
      more.push_back(o);
    }
    for (pid_t o : more) {
      EXPECT_EQ(kill(o, 0), 0) << "a stranger was killed";
      kill(o, SIGKILL);
    }
    std::remove(quick.c_str());
  }
  EXPECT_EQ(kill(stranger, 0), 0) << "the stranger was killed";
  kill(stranger, SIGKILL);
}

// a caller started through the dynamic loader by hand (as valgrind and
// such tools start one) still finds and confines its helper
TEST_F(Confine, CallerStartedThroughTheLoader) {
  if (std::getenv("T_CONFINE_LDSO")) return;
  std::ifstream maps("/proc/self/maps");
  std::string ldso;
  for (std::string l; std::getline(maps, l) && ldso.empty();)
    if (l.find("/ld-linux") != std::string::npos) ldso = l.substr(l.find('/'));
  if (ldso.empty()) GTEST_SKIP() << "no ld-linux loader mapped";
  char self[4096] = {};
  ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
  // (the loader leaks a little of its own when run by hand: no leak check)
  const std::string cmd = "T_CONFINE_LDSO=1 ASAN_OPTIONS=detect_leaks=0 " + ldso + " " + self +
                          " --gtest_filter=Confine.TheHelperIsSandboxed:Confine.EveryCallGetsItsOwnImage 2>&1";
  EXPECT_EQ(system(cmd.c_str()), 0);
}

// without /proc (a mount namespace where it is unmounted) the helper still
// starts, confines itself and decodes
TEST_F(Confine, WithoutProc) {
  if (std::getenv("T_CONFINE_NOPROC")) return;
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's runtime reads /proc itself";
#endif
  if (system("unshare -m true >/dev/null 2>&1") != 0) GTEST_SKIP() << "no private mount namespace here";
  char self[4096] = {};
  ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
  const std::string cmd = std::string("T_CONFINE_NOPROC=1 unshare -m sh -c 'umount -l /proc && test ! -e /proc/self && exec ") +
                          self + " --gtest_filter=Confine.EveryCallGetsItsOwnImage:Confine.WithoutProc' 2>&1";
  EXPECT_EQ(system(cmd.c_str()), 0);
}

namespace {

// f in a child process of its own (a fresh pool of helpers, and the
// environment as f leaves it): what it wrote to its pipe
std::string in_child(const std::function<std::string()>& f) {
  int fd[2];
  if (pipe(fd) != 0) return "no pipe";
  std::fflush(nullptr);
  const pid_t p = fork();
  if (p == 0) {
    close(fd[0]);
    const std::string w = f();
    if (write(fd[1], w.data(), w.size()) < 0) _exit(2);
    _exit(0);
  }
  close(fd[1]);
  std::string got;
  char b[4096];
  for (ssize_t n; (n = read(fd[0], b, sizeof b)) > 0;) got.append(b, size_t(n));
  close(fd[0]);
  waitpid(p, nullptr, 0);
  return got;
}

// a WAV of 3 s of a quiet tone, in a descriptor
int wavfd() {
  std::vector<Uint8> w(44 + 3 * 44100 * 4);
  auto w32 = [&](int o, Uint32 x) { for (int i = 0; i < 4; i++) w[size_t(o + i)] = Uint8(x >> 8 * i); };
  auto w16 = [&](int o, int x) { w[size_t(o)] = Uint8(x), w[size_t(o + 1)] = Uint8(x >> 8); };
  std::memcpy(&w[0], "RIFF", 4);
  w32(4, Uint32(w.size() - 8));
  std::memcpy(&w[8], "WAVEfmt ", 8);
  w32(16, 16), w16(20, 1), w16(22, 2), w32(24, 44100), w32(28, 44100 * 4), w16(32, 4), w16(34, 16);
  std::memcpy(&w[36], "data", 4);
  w32(40, 3 * 44100 * 4);
  for (size_t i = 44; i < w.size(); i += 2) w16(int(i), 1000);
  const int fd = memfd_create("t_confine", MFD_CLOEXEC);
  if (fd >= 0 && write(fd, w.data(), w.size()) != ssize_t(w.size())) close(fd);
  return fd;
}

// what the helper's sandbox holds here: "user net mount root landlock" or less
std::string sandbox() {
  confine::res r = confine::ask(nm::dec::names, 'T', {'s', 'p', 'a', 'c', 'e', 's'}, -1, 3, 64);
  return r.st == confine::done ? r.why : "no helper: " + r.why;
}

bool has_landlock() { return syscall(444, nullptr, 0, 1U) >= 1; }

} // namespace

// a decoder taken over (a library preloaded into the helper, in its main
// thread and in a thread it started before the sandbox closed) tries every
// way out it knows: signalling through a descriptor's owner, stats and
// opens of paths, lifting its limits, sockets, tracing, signals, processes.
// nothing works, in the image helper and the music helper alike, and with
// the namespaces and Landlock left out (what remains where the system
// lacks them: the filter), in the tests' build of the helper, which alone
// can leave them out. a process it tried to signal lives on
TEST_F(Confine, ATakenOverDecoderFindsNoWayOut) {
  std::fflush(nullptr);
  const pid_t victim = fork();
  if (victim == 0) {
    for (;;) pause();
  }
  const std::string script = tmp("attacker.sh");
  struct {
    const char* kind;
    const char* less; // MIRUTERA_JAIL_LESS
  } cases[] = {{"image", ""}, {"music", ""}, {"image", "spaces landlock"}, {"music", "spaces landlock"}};
  for (auto& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + " less: " + c.less);
    {
      // the caller hands the helper none of its own environment: the
      // script sets what the helper reads
      std::ofstream s(script);
      s << "#!/bin/sh\nexport MIRUTERA_ATTACK_VICTIM=" << victim << " LD_PRELOAD=" << MIRUTERA_ATTACK << "\n"
        << "export MIRUTERA_JAIL_LESS='" << c.less << "'\n"
        << "export ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0\"\n"
        << "exec " << MIRUTERA_DECODER_OLDER << " \"$@\"\n";
    }
    ASSERT_EQ(chmod(script.c_str(), 0700), 0);
    std::string spaces;
    const std::string got = in_child([&] {
      setenv("MIRUTERA_DECODER", script.c_str(), 1);
      // room for 384 MB: the 1 GiB mapping must not fit
      nm::dlimits(3, 64);
      std::string r = sandbox() + "|";
      if (std::string(c.kind) == "image") {
        r += thrown([] { nm::iload(files[0]); });
      } else {
        const int fd = wavfd();
        confine::played m = confine::play(nm::dec::names, fd, 44100, 2, 1, 1 << 20, 3, 384);
        close(fd);
        r += m.why;
      }
      return r;
    });
    const size_t bar = got.find('|');
    ASSERT_NE(bar, std::string::npos) << got;
    spaces = got.substr(0, bar);
    const std::string rep = got.substr(bar + 1);
    std::printf("  %s helper, sandbox \"%s\": %s\n", c.kind, spaces.c_str(), rep.c_str());
    EXPECT_NE(rep.find("main tried"), std::string::npos) << rep;
    EXPECT_NE(rep.find("thread tried"), std::string::npos) << rep;
    EXPECT_EQ(rep.find("allowed: none; thread"), rep.find("allowed: none; ")) << rep;
    EXPECT_NE(rep.find("; thread tried"), std::string::npos) << rep;
    size_t nones = 0;
    for (size_t at = 0; (at = rep.find("allowed: none;", at)) != std::string::npos; at++) nones++;
    EXPECT_EQ(nones, 2u) << rep;
    if (*c.less) {
      EXPECT_EQ(spaces.find("mount"), std::string::npos) << spaces;
      EXPECT_EQ(spaces.find("landlock"), std::string::npos) << spaces;
    } else {
      // where the namespaces are had, the root is the empty one
      EXPECT_EQ(spaces.find("mount") != std::string::npos, spaces.find("root") != std::string::npos) << spaces;
      if (has_landlock()) {
        EXPECT_NE(spaces.find("landlock"), std::string::npos) << spaces;
      }
    }
    int ws = 0;
    EXPECT_EQ(waitpid(victim, &ws, WNOHANG), 0) << "the process the decoder tried to signal has ended: " << ws;
  }
  kill(victim, SIGKILL);
  waitpid(victim, nullptr, 0);
  std::remove(script.c_str());
  EXPECT_NE(access("/tmp/mirutera-attack", F_OK), 0);
}

// the installed build of the helper leaves out no step of its sandbox,
// whatever its environment says; the tests' build leaves out what it names
TEST_F(Confine, OnlyTheTestsHelperLeavesStepsOut) {
  const std::string script = tmp("less.sh");
  const auto spaces = [&](const char* helper, const char* less) {
    {
      std::ofstream s(script);
      s << "#!/bin/sh\nexport MIRUTERA_JAIL_LESS='" << less << "'\nexec " << helper << " \"$@\"\n";
    }
    EXPECT_EQ(chmod(script.c_str(), 0700), 0);
    return in_child([&] {
      setenv("MIRUTERA_DECODER", script.c_str(), 1);
      return sandbox();
    });
  };
  const std::string full = spaces(MIRUTERA_DECODER_BUILT, "");
  ASSERT_EQ(full.find("no helper"), std::string::npos) << full;
  EXPECT_EQ(spaces(MIRUTERA_DECODER_BUILT, "spaces landlock"), full);
  EXPECT_EQ(spaces(MIRUTERA_DECODER_OLDER, ""), full);
  const std::string less = spaces(MIRUTERA_DECODER_OLDER, "spaces landlock");
  EXPECT_EQ(less.find("no helper"), std::string::npos) << less;
  EXPECT_EQ(less.find("mount"), std::string::npos) << less;
  EXPECT_EQ(less.find("landlock"), std::string::npos) << less;
  std::remove(script.c_str());
}

namespace {

// the state letter of process pid ('R', 'S', 'Z', ...), 0 when it is gone
char state(int pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string l;
  if (!std::getline(f, l) || l.rfind(')') == std::string::npos) return 0;
  return l[l.rfind(')') + 2];
}

// a decoding helper whose parent is parent and that is running (busy on a
// job), polled for until deadline seconds have passed: its PID, or 0
int busy_helper(int parent, double deadline) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(deadline);
  while (std::chrono::steady_clock::now() < end) {
    DIR* d = opendir("/proc");
    for (dirent* e; d && (e = readdir(d));) {
      const int pid = std::atoi(e->d_name);
      if (pid <= 0) continue;
      if (status(pid, "PPid") == std::to_string(parent) && status(pid, "Name") == "mirutera-decode" && state(pid) == 'R') {
        closedir(d);
        return pid;
      }
    }
    if (d) closedir(d);
    usleep(2000);
  }
  return 0;
}

} // namespace

// a caller that exits, is killed, aborts, or forks and exits while its
// helper is stuck in a decoder's endless loop: the helper ends with it (its
// watchdog sees the caller's end of the socket go; the child forked let its
// copy go), and does not spin on for good
TEST_F(Confine, HelperEndsWithItsCaller) {
  const char* cases[] = {"exit", "killed", "abort", "fork"};
  for (const char* how : cases) {
    SCOPED_TRACE(how);
    int fd[2];
    ASSERT_EQ(pipe(fd), 0);
    std::fflush(nullptr);
    const pid_t caller = fork();
    if (caller == 0) {
      close(fd[0]);
      rlimit core{0, 0};
      setrlimit(RLIMIT_CORE, &core);
      nm::dlimits(600, 64);
      std::thread([] { thrown([] { nm::iload(FIX + "hang.png"); }); }).detach();
      int h[2] = {busy_helper(getpid(), 30), 0};
      if (std::string(how) == "fork") {
        std::fflush(nullptr);
        h[1] = fork();
        if (h[1] == 0) {
          for (;;) pause();
        }
      }
      if (write(fd[1], h, sizeof h) != ssize_t(sizeof h)) _exit(3);
      if (std::string(how) == "abort") std::abort();
      if (std::string(how) == "killed") {
        for (;;) pause();
      }
      _exit(0);
    }
    close(fd[1]);
    int h[2] = {0, 0};
    ASSERT_EQ(read(fd[0], h, sizeof h), ssize_t(sizeof h));
    close(fd[0]);
    if (std::string(how) == "killed") kill(caller, SIGKILL);
    waitpid(caller, nullptr, 0);
    EXPECT_GT(h[0], 0) << "no helper was seen at work";
    // ended (gone, or a zombie that init has not reaped yet)
    const auto t0 = std::chrono::steady_clock::now();
    double took = 0;
    while (h[0] > 0 && state(h[0]) && state(h[0]) != 'Z' && (took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count()) < 30)
      usleep(1000);
    EXPECT_TRUE(h[0] <= 0 || !state(h[0]) || state(h[0]) == 'Z') << "the helper lives on, state " << state(h[0]);
    std::printf("  %s: the helper ended %.3f s after its caller\n", how, took);
    EXPECT_LT(took, 1.0) << "the helper outlived its caller by more than a second";
    if (h[1] > 0) {
      kill(h[1], SIGKILL);
      waitpid(h[1], nullptr, 0); // (reparented: waited on only where this is its reaper)
    }
  }
}

// children forked while other threads load (their SDL calls, the pool's
// lock, the window's lock all held at some fork): every child gets its own
// image at once, none hangs
TEST_F(Confine, ForkBesideLoadingThreads) {
#if defined(__SANITIZE_ADDRESS__)
  // (seen: a child's new thread waits for good on the sanitizer's thread
  // registry, which a thread of the parent's held at the fork)
  GTEST_SKIP() << "the sanitizer's own thread registry is not fork-safe: a child cannot start a thread";
#endif
  std::atomic<bool> stop{false};
  std::atomic<int> wrong{0};
  std::vector<std::thread> ts;
  for (int t = 0; t < 6; t++)
    ts.emplace_back([&, t] {
      for (int i = 0; !stop; i++) wrong += !load((t + i) % 6).empty();
    });
  int hung = 0, bad = 0;
  for (int c = 0; c < 200; c++) {
    std::fflush(nullptr);
    const pid_t p = fork();
    if (p == 0) {
      const std::string e = load(c % 6);
      if (!e.empty()) std::fprintf(stderr, "child %d: %s\n", c, e.c_str());
      _exit(e.empty() ? 0 : 1);
    }
    // a child that is served takes milliseconds: a minute is a hang
    int ws = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    pid_t r = 0;
    while ((r = waitpid(p, &ws, WNOHANG)) == 0 && std::chrono::steady_clock::now() < end) usleep(500);
    if (r == 0) {
      hung++;
      kill(p, SIGKILL);
      waitpid(p, &ws, 0);
    } else {
      bad += !(WIFEXITED(ws) && WEXITSTATUS(ws) == 0);
    }
  }
  stop = true;
  for (auto& t : ts) t.join();
  EXPECT_EQ(hung, 0);
  EXPECT_EQ(bad, 0);
  EXPECT_EQ(wrong.load(), 0);
}

// a file whose open stalls (a FUSE file system of its own that never
// answers it): the load gives up at the time limit and says so, and so does
// the music's. skipped where FUSE cannot be mounted, unless every tool was
// meant to be there (MIRUTERA_NO_SKIP)
TEST_F(Confine, StalledOpenGivesUpAtTheLimit) {
  std::string why;
#ifndef MIRUTERA_STALLFS
  why = "stallfs was not built (no libfuse3-dev)";
#else
  if (access("/dev/fuse", R_OK | W_OK) != 0) why = std::string("no usable /dev/fuse: ") + std::strerror(errno);
#endif
  if (!why.empty()) {
    if (std::getenv("MIRUTERA_NO_SKIP")) FAIL() << why << " (MIRUTERA_NO_SKIP)";
    GTEST_SKIP() << why;
  }
#ifdef MIRUTERA_STALLFS
  const std::string mnt = tmp("stallfs");
  mkdir(mnt.c_str(), 0700);
  std::fflush(nullptr);
  const pid_t fs = fork();
  if (fs == 0) {
    execl(MIRUTERA_STALLFS, MIRUTERA_STALLFS, mnt.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  // up once the file shows (its attributes come at once, its open never)
  struct stat st {};
  bool up = false;
  for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30); !up && std::chrono::steady_clock::now() < end;) {
    up = stat((mnt + "/stall.png").c_str(), &st) == 0 && st.st_size == 100;
    if (!up) usleep(5000);
    if (waitpid(fs, nullptr, WNOHANG) == fs) break;
  }
  if (up) {
    ASSERT_EQ(Mix_OpenAudio(MIX_DEFAULT_FREQUENCY, MIX_DEFAULT_FORMAT, MIX_DEFAULT_CHANNELS, 2048), 0) << Mix_GetError();
    struct {
      const char* what;
      std::function<void()> f;
    } cases[] = {{"iload", [&] { nm::iload(mnt + "/stall.png"); }}, {"mplay", [&] { nm::mplay(mnt + "/stall.png"); }}};
    for (auto& c : cases) {
      SCOPED_TRACE(c.what);
      const auto t0 = std::chrono::steady_clock::now();
      const std::string e = thrown(c.f);
      const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      EXPECT_NE(e.find(std::string("nmlib: ") + c.what + ": " + nm::quote(mnt + "/stall.png") +
                       ": opening it took longer than 3 s (a stalled file system?)"),
                std::string::npos)
          << e;
      // (the limit, and room for a loaded machine: the open itself never ends)
      EXPECT_LT(took, 3 + 20.0);
    }
    Mix_CloseAudio();
  }
  // ended at once: its stalled open would hold up a gentler end, and the
  // kernel fails what waits on it once its device is closed
  kill(fs, SIGKILL);
  waitpid(fs, nullptr, 0);
  if (umount2(mnt.c_str(), MNT_DETACH) != 0 && system(("fusermount3 -u -z " + mnt + " 2>/dev/null").c_str()) != 0) {
  }
  rmdir(mnt.c_str());
  if (!up) {
    if (std::getenv("MIRUTERA_NO_SKIP")) FAIL() << "the FUSE file system did not come up (MIRUTERA_NO_SKIP)";
    GTEST_SKIP() << "the FUSE file system did not come up here";
  }
#endif
}

namespace {

// small files SDL2_image reads that no tool here writes, made by hand
void put_bytes(const std::string& path, const std::string& b) { std::ofstream(path, std::ios::binary) << b; }

std::string qoi(SDL_Surface* s) {
  std::string b = "qoif";
  auto be32 = [&](Uint32 v) { for (int i = 3; i >= 0; i--) b += char(v >> (8 * i)); };
  be32(Uint32(s->w)), be32(Uint32(s->h));
  b += char(4), b += char(0);
  for (int y = 0; y < s->h; y++)
    for (int x = 0; x < s->w; x++) {
      const rgba c = px(s, x, y);
      b += char(0xff), b += char(c.r), b += char(c.g), b += char(c.b), b += char(c.a);
    }
  return b + std::string(7, '\0') + "\x01";
}

// the XV thumbnail: 3-3-2 bits a pixel
std::string xv(SDL_Surface* s) {
  std::string b = "P7 332\n#XVVERSION:\n#IMGINFO:\n#END_OF_COMMENTS\n" + std::to_string(s->w) + " " + std::to_string(s->h) + " 255\n";
  for (int y = 0; y < s->h; y++)
    for (int x = 0; x < s->w; x++) {
      const rgba c = px(s, x, y);
      b += char((c.r & 0xe0) | (c.g & 0xe0) >> 3 | c.b >> 6);
    }
  return b;
}

} // namespace

// every format SDL2_image reads here gives through the helper what it gives
// in this process (IMG_Load, then the conversion to the display's format):
// the same pixels, or the same refusal. TGA, which SDL2_image knows by the
// file name's extension alone, among them
TEST_F(Confine, EveryFormatAsInProcess) {
  const std::string src = tmp("fmt-src.png");
  surf_ptr pat = pattern(16, 12, 3);
  for (int x = 0; x < 16; x++) static_cast<Uint32*>(pat->pixels)[x] = SDL_MapRGBA(pat->format, 255, 255, 0, Uint8(x * 16));
  ASSERT_EQ(IMG_SavePNG(pat.get(), src.c_str()), 0);
  // Debian's ImageMagick, not another one earlier on the PATH
  const std::string im = access("/usr/bin/convert", X_OK) == 0 ? "/usr/bin/convert" : "convert";
  const bool have_im = system((im + " -version >/dev/null 2>&1").c_str()) == 0;
  if (!have_im && std::getenv("MIRUTERA_NO_SKIP")) FAIL() << "no ImageMagick (MIRUTERA_NO_SKIP)";
  struct {
    const char* name;
    const char* ext;
    const char* convert; // ImageMagick's options, or null: made here
  } cases[] = {
      {"PNG", "png", nullptr},         {"JPEG", "jpg", ""},          {"BMP", "bmp", ""},
      {"GIF", "gif", ""},              {"PCX", "pcx", ""},           {"PCX (8 bits)", "pcx", "-type Palette"},
      {"PBM", "pbm", ""},
      {"PGM", "pgm", ""},              {"PPM", "ppm", ""},           {"TGA", "tga", ""},
      {"TGA (RLE)", "tga", "-compress RLE"}, {"TIFF", "tif", ""},  {"WebP", "webp", ""},
      {"XPM", "xpm", ""},              {"XPM (by hand)", "xpm", nullptr}, {"ICO", "ico", ""},           {"CUR", "cur", ""},
      {"AVIF", "avif", ""},            {"SVG", "svg", nullptr},      {"QOI", "qoi", nullptr},
      {"XV", "xv", nullptr},
  };
  int compared = 0;
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string f = tmp(std::string("fmt.") + c.ext);
    std::remove(f.c_str());
    if (c.convert) {
      if (!have_im) continue;
      if (system((im + " " + src + " " + c.convert + " " + f + " >/dev/null 2>&1").c_str()) != 0 || access(f.c_str(), R_OK) != 0) {
        std::printf("  %s: ImageMagick here does not write it\n", c.name);
        continue;
      }
    } else if (std::string(c.ext) == "png") {
      ASSERT_EQ(IMG_SavePNG(pat.get(), f.c_str()), 0);
    } else if (std::string(c.ext) == "svg") {
      put_bytes(f, "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"8\" height=\"6\"><rect width=\"4\" height=\"6\" "
                   "fill=\"#ff0000\"/><rect x=\"4\" width=\"4\" height=\"6\" fill=\"#00ff00\"/></svg>");
    } else if (std::string(c.ext) == "xpm") {
      put_bytes(f, "/* XPM */\nstatic char *x[] = {\n\"4 2 3 1\",\n\"a c #FF0000\",\n\"b c None\",\n\"c c #0000ff\",\n"
                   "\"abca\",\n\"bcab\"};\n");
    } else if (std::string(c.ext) == "qoi") {
      put_bytes(f, qoi(pat.get()));
    } else {
      put_bytes(f, xv(pat.get()));
    }
    // in this process
    std::string want_err;
    surf_ptr want;
    {
      surf_ptr raw(IMG_Load(f.c_str()));
      if (raw) want.reset(SDL_ConvertSurfaceFormat(raw.get(), nm::dispfmt(), 0));
      if (!want) want_err = IMG_GetError();
    }
    surf_ptr got;
    const std::string e = thrown([&] { got = nm::iload(f); });
    std::printf("  %s: %s\n", c.name, want ? "decoded" : ("refused: " + want_err).c_str());
    if (!want) {
      EXPECT_EQ(e, "nmlib: iload: " + nm::quote(f) + ": " + want_err);
      continue;
    }
    ASSERT_EQ(e, "");
    ASSERT_TRUE(got);
    ASSERT_EQ(got->format->format, want->format->format);
    ASSERT_EQ(got->w, want->w);
    ASSERT_EQ(got->h, want->h);
    int diff = 0;
    for (int y = 0; y < got->h; y++)
      diff += std::memcmp(static_cast<Uint8*>(got->pixels) + y * got->pitch, static_cast<Uint8*>(want->pixels) + y * want->pitch,
                          size_t(got->w) * got->format->BytesPerPixel) != 0;
    EXPECT_EQ(diff, 0);
    Uint32 k1 = 0, k2 = 0;
    EXPECT_EQ(SDL_GetColorKey(got.get(), &k1), SDL_GetColorKey(want.get(), &k2));
    EXPECT_EQ(k1, k2);
    compared++;
    std::remove(f.c_str());
  }
  std::remove(src.c_str());
  EXPECT_GE(compared, 4);
}

// reasons that say what happened: an empty file is empty, a newline in a
// path does not break the message, a GIF SDL2_image refuses without a word
// is named as such, and no refusal is left without a reason
TEST_F(Confine, ReasonsThatDoNotMislead) {
  const std::string empty = tmp("empty.png");
  std::ofstream(empty).close();
  EXPECT_EQ(thrown([&] { nm::iload(empty); }), "nmlib: iload: " + nm::quote(empty) + ": the file is empty");
  std::remove(empty.c_str());
  const std::string nl = "/nonexistent/a\nb\x01.png";
  const std::string e = thrown([&] { nm::iload(nl); });
  EXPECT_EQ(e.find('\n'), std::string::npos) << e;
  EXPECT_NE(e.find("\"/nonexistent/a\\nb\\x01.png\": No such file or directory"), std::string::npos) << e;
  // a 2x2 GIF, then each of its bytes changed in turn
  const unsigned char gif[] = {'G', 'I', 'F', '8', '9', 'a', 2, 0, 2, 0, 0x80, 0, 0, 255, 0, 0, 0, 0, 255, ',', 0, 0, 0, 0,
                               2, 0, 2, 0, 0, 2, 3, 0x44, 0x34, 0x05, 0, ';'};
  const std::string g = tmp("m.gif");
  int refused = 0;
  for (size_t i = 0; i < sizeof gif; i++)
    for (unsigned char x : {0xff, 0x80, 0x01}) {
      std::string b(reinterpret_cast<const char*>(gif), sizeof gif);
      b[i] = char(b[i] ^ x);
      put_bytes(g, b);
      const std::string r = thrown([&] { nm::iload(g); });
      if (r.empty()) continue;
      refused++;
      const std::string why = r.substr(std::min(r.size(), ("nmlib: iload: " + nm::quote(g) + ": ").size()));
      EXPECT_FALSE(why.empty()) << i;
      EXPECT_EQ(why.find("the decoder gave no reason"), std::string::npos) << i << " " << r;
    }
  std::remove(g.c_str());
  EXPECT_GT(refused, 0);
}

// the helper gets only what it needs of the caller's environment, and a
// stream without end costs the caller no more than a few buffers
TEST_F(Confine, WhatTheCallerHandsOver) {
  const std::string env = in_child([] {
    setenv("T_CONFINE_SECRET", "1", 1);
    setenv("MIRUTERA_JAIL_LESS", "spaces landlock", 1); // a test's, for its build of the helper alone
    confine::res r = confine::ask(nm::dec::names, 'T', {'e', 'n', 'v'}, -1, 3, 64);
    return r.why;
  });
  std::istringstream in(env);
  int n = 0;
  for (std::string l; std::getline(in, l);) {
    n++;
    const std::string k = l.substr(0, l.find('='));
    EXPECT_TRUE(k == "LD_BIND_NOW" || k == "ASAN_OPTIONS" || k == "UBSAN_OPTIONS" || k == "LSAN_OPTIONS")
        << l;
  }
  EXPECT_GE(n, 1) << env;

  const std::string grew = in_child([] {
    nm::dlimits(3, 32);
    if (Mix_OpenAudio(MIX_DEFAULT_FREQUENCY, MIX_DEFAULT_FORMAT, MIX_DEFAULT_CHANNELS, 2048) != 0) return std::string("no mixer");
    SDL_RWops* rw = SDL_AllocRW();
    rw->size = [](SDL_RWops*) -> Sint64 { return -1; };
    rw->seek = [](SDL_RWops*, Sint64, int) -> Sint64 { return 0; };
    rw->read = [](SDL_RWops*, void* p, size_t size, size_t num) -> size_t {
      std::memset(p, 0, size * num);
      return num;
    };
    rw->write = [](SDL_RWops*, const void*, size_t, size_t) -> size_t { return 0; };
    rw->close = [](SDL_RWops* r) -> int {
      SDL_FreeRW(r);
      return 0;
    };
    // the peak made the size now (5: reset VmHWM), then read after
    std::ofstream("/proc/self/clear_refs") << "5";
    const long before = std::atol(status(getpid(), "VmHWM").c_str());
    const std::string e = thrown([&] { nm::mplay(rw); });
    return e + "|" + std::to_string((std::atol(status(getpid(), "VmHWM").c_str()) - before) / 1024);
  });
  EXPECT_NE(grew.find("nmlib: mplay: the stream is longer than the limit of 32 MB|"), std::string::npos) << grew;
  EXPECT_LT(std::atoi(grew.substr(grew.find('|') + 1).c_str()), 16) << "MB grown: " << grew;
}

// a set-group-ID caller run by another user takes the installed helper,
// not the one its environment names (root only: it makes the user and the
// binary so)
TEST_F(Confine, SetIdCallerIgnoresTheEnvironment) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to make a set-group-ID binary and run it as nobody";
  if (system("setpriv --version >/dev/null 2>&1") != 0) {
    if (std::getenv("MIRUTERA_NO_SKIP")) FAIL() << "no setpriv (MIRUTERA_NO_SKIP)";
    GTEST_SKIP() << "no setpriv";
  }
  char d[] = "/tmp/t_confine-setid-XXXXXX";
  ASSERT_TRUE(mkdtemp(d));
  const std::string dir = d;
  chmod(d, 0777);
  const std::string bin = dir + "/caller", evil = dir + "/evil.sh", mark = dir + "/evil-ran", img = dir + "/i.png";
  ASSERT_EQ(system(("cp " + std::string(MIRUTERA_CALLER) + " " + bin).c_str()), 0);
  ASSERT_EQ(chown(bin.c_str(), 0, 60), 0); // games
  ASSERT_EQ(chmod(bin.c_str(), 02755), 0);
  std::ofstream(evil) << "#!/bin/sh\ntouch " << mark << "\nexit 1\n";
  chmod(evil.c_str(), 0755);
  ASSERT_EQ(IMG_SavePNG(pattern(4, 4, 1).get(), img.c_str()), 0);
  chmod(img.c_str(), 0644);
  const std::string run = "cd " + dir + " && setpriv --reuid=65534 --regid=65534 --clear-groups env MIRUTERA_DECODER=" + evil +
                          " SDL_VIDEODRIVER=dummy " + bin + " " + img + " " + dir + "/out.png >" + dir + "/log 2>&1";
  const int rc = system(run.c_str());
  std::ifstream lf(dir + "/log");
  const std::string log((std::istreambuf_iterator<char>(lf)), {});
  EXPECT_NE(access(mark.c_str(), F_OK), 0) << "the environment's helper ran: " << log;
  // (the installed helper ran, or is not installed here: either is said)
  std::printf("  set-group-ID caller as nobody: exit %d, %s\n", rc, log.c_str());
  // the same caller, not set-ID, takes it
  chmod(bin.c_str(), 0755);
  EXPECT_EQ(system(run.c_str()) != -1, true);
  EXPECT_EQ(access(mark.c_str(), F_OK), 0) << "the check is blind: the environment's helper never ran";
  EXPECT_EQ(system(("rm -rf " + dir).c_str()), 0);
}
