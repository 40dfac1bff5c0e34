#include "confine.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

extern char** environ;

namespace confine {

static double now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return double(t.tv_sec) + t.tv_nsec * 1e-9;
}

bool put(int fd, const void* p, std::size_t n) {
  auto* b = static_cast<const char*>(p);
  while (n) {
    ssize_t k = write(fd, b, n);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) return false;
    b += k, n -= std::size_t(k);
  }
  return true;
}

std::vector<std::uint8_t> slurp(int fd) {
  std::vector<std::uint8_t> v;
  char b[65536];
  for (;;) {
    ssize_t k = read(fd, b, sizeof b);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) break;
    v.insert(v.end(), b, b + k);
  }
  return v;
}

// the address space now, in bytes (the first field of statm is in pages)
static unsigned long long vmsize() {
  unsigned long long pages = 0;
  int fd = open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  char b[64] = {};
  ssize_t n = read(fd, b, sizeof b - 1);
  close(fd);
  for (ssize_t i = 0; i < n && b[i] >= '0' && b[i] <= '9'; i++) pages = pages * 10 + (b[i] - '0');
  return pages * (unsigned long long)sysconf(_SC_PAGESIZE);
}

void child_limits(double mb) {
  // a crash is expected here and needs no core file
  rlimit core{0, 0};
  setrlimit(RLIMIT_CORE, &core);
  // measured, not fixed: a sanitizer reserves terabytes up front
  rlimit as;
  as.rlim_cur = as.rlim_max = rlim_t(vmsize() + (unsigned long long)(mb * 1048576.0));
  setrlimit(RLIMIT_AS, &as);
  prctl(PR_SET_PDEATHSIG, SIGKILL);
}

// reads the child's answer until it closes fd or the time runs out, then
// reaps it
static res collect(pid_t pid, int fd, double sec) {
  res r;
  const double end = now() + sec;
  bool late = false;
  char b[65536];
  for (;;) {
    const double left = end - now();
    if (left <= 0) {
      late = true;
      break;
    }
    pollfd p{fd, POLLIN, 0};
    int k = poll(&p, 1, int(left * 1000) + 1);
    if (k < 0 && errno == EINTR) continue;
    if (k == 0) continue; // the loop sees the time
    ssize_t n = read(fd, b, sizeof b);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) break;
    r.out.insert(r.out.end(), b, b + n);
  }
  close(fd);
  // the answer is complete; a child that lingers past its time is ended
  int ws = 0;
  while (!late) {
    pid_t w = waitpid(pid, &ws, WNOHANG);
    if (w == pid) break;
    if (w < 0 && errno != EINTR) break;
    if (now() >= end) {
      late = true;
      break;
    }
    usleep(200);
  }
  if (late) {
    kill(pid, SIGKILL);
    while (waitpid(pid, &ws, 0) < 0 && errno == EINTR) {
    }
    r.st = confine::late;
    r.out.clear();
    return r;
  }
  if (WIFSIGNALED(ws)) {
    r.st = died;
    r.code = WTERMSIG(ws);
  } else {
    r.st = done;
    r.code = WEXITSTATUS(ws);
  }
  return r;
}

res fork_run(const std::function<int(int)>& f, double sec, double mb) {
  res r;
  int p[2];
  if (pipe2(p, O_CLOEXEC) != 0) {
    r.why = std::string("pipe: ") + std::strerror(errno);
    return r;
  }
  pid_t pid = fork();
  if (pid < 0) {
    r.why = std::string("fork: ") + std::strerror(errno);
    close(p[0]), close(p[1]);
    return r;
  }
  if (pid == 0) {
    close(p[0]);
    // nothing of the caller's handlers (SDL's quit on SIGTERM and the like)
    for (int s = 1; s < NSIG; s++)
      if (s != SIGKILL && s != SIGSTOP) signal(s, SIG_DFL);
    sigset_t all;
    sigemptyset(&all);
    sigprocmask(SIG_SETMASK, &all, nullptr);
    // a decoder's chatter is no business of the caller's output
    int nul = open("/dev/null", O_RDWR);
    if (nul >= 0) dup2(nul, 1), dup2(nul, 2);
    child_limits(mb);
    int rc = 1;
    try {
      rc = f(p[1]);
    } catch (...) {
      rc = 1;
    }
    _exit(rc);
  }
  close(p[1]);
  return collect(pid, p[0], sec);
}

res exec_run(const char* role, const std::vector<std::uint8_t>& in, const std::vector<std::string>& env,
             double sec) {
  res r;
  // the input as a file in memory, so a child that dies unread blocks nothing
  int mfd = memfd_create("nmlib-in", MFD_CLOEXEC);
  if (mfd < 0 || !put(mfd, in.data(), in.size()) || lseek(mfd, 0, SEEK_SET) != 0) {
    r.why = std::string("memfd: ") + std::strerror(errno);
    if (mfd >= 0) close(mfd);
    return r;
  }
  int p[2];
  if (pipe2(p, O_CLOEXEC) != 0) {
    r.why = std::string("pipe: ") + std::strerror(errno);
    close(mfd);
    return r;
  }
  std::vector<std::string> e;
  for (char** v = environ; *v; v++)
    if (std::strncmp(*v, "NMLIB_ROLE=", 11) != 0) e.push_back(*v);
  e.push_back(std::string("NMLIB_ROLE=") + role);
  e.insert(e.end(), env.begin(), env.end());
  std::vector<char*> ep;
  for (auto& s : e) ep.push_back(s.data());
  ep.push_back(nullptr);
  char exe[] = "/proc/self/exe";
  char* argv[] = {exe, nullptr};

  posix_spawn_file_actions_t fa;
  posix_spawnattr_t at;
  posix_spawn_file_actions_init(&fa);
  posix_spawnattr_init(&at);
  posix_spawn_file_actions_adddup2(&fa, mfd, 3);
  posix_spawn_file_actions_adddup2(&fa, p[1], 4);
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  // default handlers and no blocked signals in the child
  sigset_t def, none;
  sigfillset(&def);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&at, &def);
  posix_spawnattr_setsigmask(&at, &none);
  posix_spawnattr_setflags(&at, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  pid_t pid;
  int err = posix_spawn(&pid, "/proc/self/exe", &fa, &at, argv, ep.data());
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&at);
  close(mfd);
  close(p[1]);
  if (err) {
    close(p[0]);
    r.why = std::string("posix_spawn: ") + std::strerror(err);
    return r;
  }
  return collect(pid, p[0], sec);
}

} // namespace confine
