#include "confine.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>

extern char** environ;

namespace confine {

static const char ROLE[] = "NMLIB_CONFINE=helper";
constexpr int SOCK = 3; // the helper's end of the socket

static double now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return double(t.tv_sec) + t.tv_nsec * 1e-9;
}

// to a socket, without SIGPIPE when the other end is gone
static bool sput(int fd, const void* p, std::size_t n) {
  auto* b = static_cast<const char*>(p);
  while (n) {
    ssize_t k = send(fd, b, n, MSG_NOSIGNAL);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) return false;
    b += k, n -= std::size_t(k);
  }
  return true;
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

// reads exactly n bytes before the deadline (none: wait for good)
static bool get(int fd, void* p, std::size_t n, double end = 0) {
  auto* b = static_cast<char*>(p);
  while (n) {
    if (end) {
      const double left = end - now();
      if (left <= 0) return false;
      pollfd q{fd, POLLIN, 0};
      int k = poll(&q, 1, int(left * 1000) + 1);
      if (k < 0 && errno == EINTR) continue;
      if (k <= 0) continue;
    }
    ssize_t k = read(fd, b, n);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) return false;
    b += k, n -= std::size_t(k);
  }
  return true;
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

// ---- the helper

struct ask_hdr {
  double sec, mb;
  std::uint64_t len;
};
struct ans_hdr {
  std::int32_t st, code;
  std::uint64_t len;
};
constexpr int SHM = 4; // the helper's end of the answer file

// the address space the job may add, set afresh for each: measured, not
// fixed, since a sanitizer reserves terabytes of it up front
static void limit(double mb) {
  rlimit as;
  getrlimit(RLIMIT_AS, &as);
  as.rlim_cur = rlim_t(vmsize() + (unsigned long long)(mb * 1048576.0));
  if (as.rlim_max != RLIM_INFINITY && as.rlim_cur > as.rlim_max) as.rlim_cur = as.rlim_max;
  setrlimit(RLIMIT_AS, &as);
}

void serve(job j, void (*prep)()) {
  const char* r = std::getenv("NMLIB_CONFINE");
  if (!r || std::strcmp(r, "helper") != 0) return;
  unsetenv("NMLIB_CONFINE");
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  rlimit core{0, 0};
  setrlimit(RLIMIT_CORE, &core); // a crash is expected here and needs no core file
  if (prep) prep(); // what every worker would otherwise do afresh
  for (;;) {
    ask_hdr h;
    if (!get(SOCK, &h, sizeof h)) _exit(0); // the caller has gone
    std::vector<std::uint8_t> req(h.len);
    if (!get(SOCK, req.data(), req.size())) _exit(0);
    ans_hdr a{nostart, 0, 0};
    // the answer file is kept and rewritten from its start: its pages are
    // there already. a large one is let go first
    struct stat st;
    if (fstat(SHM, &st) == 0 && st.st_size > (64 << 20) && ftruncate(SHM, 0) != 0) {
    } // kept at its size: it is rewritten from its start all the same
    if (lseek(SHM, 0, SEEK_SET) == 0) {
      limit(h.mb);
      int rc = 1;
      try {
        rc = j(req, SHM);
      } catch (...) {
        rc = 1;
      }
      const off_t end = lseek(SHM, 0, SEEK_CUR);
      a.st = done, a.code = rc, a.len = end > 0 ? std::uint64_t(end) : 0;
    } else {
      a.code = errno;
    }
    if (!sput(SOCK, &a, sizeof a)) _exit(0);
  }
}

// ---- the caller's side

static std::mutex mu;
static pid_t hpid = -1;
static int hsock = -1, hshm = -1;

static void stop() {
  if (hsock >= 0) close(hsock);
  if (hshm >= 0) close(hshm);
  hshm = -1;
  if (hpid > 0) {
    kill(hpid, SIGKILL);
    while (waitpid(hpid, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  hsock = -1, hpid = -1;
}

// a helper started; nothing, or why not
static std::optional<std::string> start() {
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) return std::string("socketpair: ") + std::strerror(errno);
  hshm = memfd_create("nmlib-answer", MFD_CLOEXEC);
  if (hshm < 0) {
    close(sv[0]), close(sv[1]);
    return std::string("memfd: ") + std::strerror(errno);
  }
  std::vector<char*> ep;
  for (char** v = environ; *v; v++)
    if (std::strncmp(*v, "NMLIB_CONFINE=", 14) != 0) ep.push_back(*v);
  std::string role = ROLE, now = "LD_BIND_NOW=1";
  ep.push_back(role.data());
  // every symbol bound once in the helper, not again in each worker
  ep.push_back(now.data());
  ep.push_back(nullptr);
  char exe[] = "/proc/self/exe";
  char* argv[] = {exe, nullptr};
  posix_spawn_file_actions_t fa;
  posix_spawnattr_t at;
  posix_spawn_file_actions_init(&fa);
  posix_spawnattr_init(&at);
  posix_spawn_file_actions_adddup2(&fa, sv[1], SOCK);
  posix_spawn_file_actions_adddup2(&fa, hshm, SHM);
  // a decoder's chatter is no business of the caller's output
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  // default handlers and no blocked signals: none of the caller's
  sigset_t def, none;
  sigfillset(&def);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&at, &def);
  posix_spawnattr_setsigmask(&at, &none);
  posix_spawnattr_setflags(&at, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  int err = posix_spawn(&hpid, "/proc/self/exe", &fa, &at, argv, ep.data());
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&at);
  close(sv[1]);
  if (err) {
    close(sv[0]);
    close(hshm);
    hshm = -1;
    hpid = -1;
    return std::string("posix_spawn: ") + std::strerror(err);
  }
  hsock = sv[0];
  return std::nullopt;
}

// the status, before the deadline
static bool reply(ans_hdr& a, double end) { return get(hsock, &a, sizeof a, end); }

static bool retire = false;

res ask(const std::vector<std::uint8_t>& req, double sec, double mb, bool keepfd, bool alone) {
  std::lock_guard<std::mutex> lk(mu);
  res r;
  if (retire || alone) stop(), retire = false;
  // a helper that has died (or was killed) is started again
  if (hpid > 0 && waitpid(hpid, nullptr, WNOHANG) == hpid) hpid = -1, stop();
  for (int tries = 0; tries < 2; tries++) {
    const bool fresh = hsock < 0;
    if (fresh) {
      if (auto why = start()) {
        r.why = *why;
        return r;
      }
    }
    ask_hdr h{sec, mb, req.size()};
    if (!sput(hsock, &h, sizeof h) || !sput(hsock, req.data(), req.size())) {
      stop(); // gone since the last call: once more with a fresh one
      continue;
    }
    ans_hdr a;
    const double end = now() + sec;
    if (!reply(a, end)) {
      // out of time, or the helper died on the job
      int ws = 0;
      if (now() < end) {
        while (waitpid(hpid, &ws, 0) < 0 && errno == EINTR) {
        }
        close(hsock);
        close(hshm);
        hsock = -1, hshm = -1, hpid = -1;
        r.st = died;
        r.code = WIFSIGNALED(ws) ? WTERMSIG(ws) : WEXITSTATUS(ws);
        r.out.clear();
        // a helper that served others before may have been hurt by them:
        // the file gets a fresh one before it is blamed
        if (!fresh) continue;
        return r;
      }
      stop();
      r.st = late;
      return r;
    }
    r.st = a.st, r.code = a.code;
    if (r.st == nostart) r.why = std::string("memfd: ") + std::strerror(a.code);
    // a job that failed may leave the decoder's state astray: the next
    // job gets a fresh helper
    retire = alone || r.st != done || r.code != 0;
    if (r.st == done && hshm >= 0) {
      r.len = a.len;
      if (keepfd) {
        r.fd = hshm;
      } else {
        r.out.resize(size_t(a.len));
        if (pread(hshm, r.out.data(), r.out.size(), 0) != ssize_t(r.out.size())) r.out.clear();
      }
    }
    return r;
  }
  r.why = "the helper process does not answer";
  return r;
}

} // namespace confine
