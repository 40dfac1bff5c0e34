#include "confine.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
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

#include "wire.h"

#ifndef SYS_pidfd_open
#define SYS_pidfd_open 434
#endif
#ifndef SYS_pidfd_send_signal
#define SYS_pidfd_send_signal 424
#endif
#ifndef P_PIDFD
#define P_PIDFD 3
#endif

extern char** environ;

namespace confine {

// the pidfd calls, by number: older C libraries lack them
static int pidfd_of(pid_t pid) { return int(syscall(SYS_pidfd_open, pid, 0)); }
static int pidfd_kill(int fd) { return int(syscall(SYS_pidfd_send_signal, fd, SIGKILL, nullptr, 0)); }

static double now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return double(t.tv_sec) + t.tv_nsec * 1e-9;
}

static std::string err(const char* what, int e = errno) { return std::string(what) + ": " + std::strerror(e); }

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

std::string program(const names& nm) {
  const char* e = std::getenv(nm.env);
  return e && *e ? e : nm.path;
}

static std::string signame(int s) {
  const char* a = sigabbrev_np(s);
  return (a ? std::string("SIG") + a + " " : std::string()) + "(signal " + std::to_string(s) + ")";
}

// waits for the helper's end (it has closed its socket, or was killed)
std::string ending(int pidfd) {
  siginfo_t si{};
  int r;
  while ((r = waitid(idtype_t(P_PIDFD), id_t(pidfd), &si, WEXITED)) < 0 && errno == EINTR) {
  }
  if (r < 0) {
    if (errno != ECHILD) return err("waitid");
    struct sigaction sa {};
    sigaction(SIGCHLD, nullptr, &sa);
    if (sa.sa_handler == SIG_IGN || (sa.sa_flags & SA_NOCLDWAIT))
      return "it ended, how is not known: this process ignores SIGCHLD, so its status was thrown away";
    return "it ended, how is not known: something else in this process reaped it (waitpid(-1) or the like)";
  }
  if (si.si_code == CLD_EXITED) return "exit status " + std::to_string(si.si_status);
  if (si.si_status == SIGSYS) return "killed by " + signame(si.si_status) + ": the sandbox refused a system call";
  return "killed by " + signame(si.si_status);
}

// ---- one helper

struct slot {
  pid_t pid = 0, owner = 0;
  int pidfd = -1, ctl = -1, aux = -1;
  int jobs = 0;      // jobs it answered, hello included
  bool bad = false;  // not to be used again
  bool gone = false; // ended and reaped
  bool greeted = false; // sent its hello
  std::string spec;  // music: the rate and channels it was started for
  std::string exe;   // the program it runs
  std::string end() {
    std::string how;
    if (pidfd >= 0 && !gone && owner == getpid()) {
      pidfd_kill(pidfd); // fails harmlessly when it has ended already
      how = ending(pidfd);
      gone = true;
    }
    return how;
  }
  ~slot() {
    end();
    for (int fd : {pidfd, ctl, aux})
      if (fd >= 0) close(fd);
  }
};

// the helper started with role and its arguments; its answer file or
// socket at AUX. nullptr and why when it cannot be
static std::unique_ptr<slot> start(const names& nm, const std::vector<std::string>& args, int aux, std::string& why) {
  auto s = std::make_unique<slot>();
  s->owner = getpid();
  s->aux = aux;
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, sv) != 0) {
    why = err("socketpair");
    return nullptr;
  }
  s->ctl = sv[0];
  const std::string exe = s->exe = program(nm);
  std::vector<std::string> av{exe};
  av.insert(av.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : av) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> ep;
  std::string now = "LD_BIND_NOW=1"; // every symbol bound before the sandbox closes
  for (char** v = environ; v && *v; v++)
    if (std::strncmp(*v, "LD_BIND_NOW=", 12) != 0) ep.push_back(*v);
  ep.push_back(now.data());
  ep.push_back(nullptr);
  posix_spawn_file_actions_t fa;
  posix_spawnattr_t at;
  posix_spawn_file_actions_init(&fa);
  posix_spawnattr_init(&at);
  posix_spawn_file_actions_adddup2(&fa, sv[1], wire::CTL);
  posix_spawn_file_actions_adddup2(&fa, aux, wire::AUX);
  // a decoder's chatter is no business of the caller's output
  posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  // none of the caller's other descriptors, even those without CLOEXEC
  posix_spawn_file_actions_addclosefrom_np(&fa, wire::AUX + 1);
  // default handlers and no blocked signals: none of the caller's
  sigset_t def, none;
  sigfillset(&def);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&at, &def);
  posix_spawnattr_setsigmask(&at, &none);
  posix_spawnattr_setflags(&at, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  const int e = posix_spawn(&s->pid, exe.c_str(), &fa, &at, argv.data(), ep.data());
  posix_spawn_file_actions_destroy(&fa);
  posix_spawnattr_destroy(&at);
  close(sv[1]);
  if (e) {
    why = "cannot start " + exe + ": " + std::strerror(e);
    if (e == ENOENT) why += std::string(" (not installed? ") + nm.env + " names another)";
    if (e == EAGAIN) {
      rlimit n{};
      getrlimit(RLIMIT_NPROC, &n);
      why += " (the limit on processes, RLIMIT_NPROC " + std::to_string(n.rlim_cur) + ", is reached)";
    }
    s->aux = -1; // the caller's, still
    return nullptr;
  }
  // held from here by its pidfd; that it is ours, and not a process that
  // took its PID, the hello proves (see hello)
  s->pidfd = pidfd_of(s->pid);
  if (s->pidfd < 0) {
    why = err("pidfd_open") + " (Linux 5.3 or later is needed)";
    s->aux = -1;
    return nullptr;
  }
  return s;
}

// the next message on ctl before end: its length; 0 when the helper has
// gone; -1 out of time
static ssize_t answer(slot& s, void* p, std::size_t n, double end) {
  for (;;) {
    const double left = end - now();
    if (left <= 0) return -1;
    pollfd q[2] = {{s.ctl, POLLIN, 0}, {s.pidfd, POLLIN, 0}};
    const int k = poll(q, 2, int(left * 1000) + 1);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) continue;
    if (q[0].revents) {
      const ssize_t m = wire::recv(s.ctl, p, n);
      return m > 0 ? m : 0;
    }
    if (q[1].revents) return 0;
  }
}

// the first words with a started helper: it answers once its sandbox is
// up. an answer after the pidfd was taken shows the pidfd is its own
static bool greet(slot& s) {
  const wire::ask h{'H', 0, 0};
  return s.greeted = wire::send(s.ctl, &h, sizeof h);
}
static bool hello(slot& s, double end, std::string& why) {
  char b[wire::MAX];
  ssize_t k = -2;
  if (s.greeted || greet(s)) k = answer(s, b, sizeof b, end);
  if (k == -1) {
    why = "the decoder did not start in time";
    s.bad = true;
    return false;
  }
  wire::ans a{};
  if (k >= ssize_t(sizeof a)) std::memcpy(&a, b, sizeof a);
  if (k < ssize_t(sizeof a) || a.n > std::size_t(k) - sizeof a) {
    // gone before a word: a socket closed means its process is gone too,
    // so the pidfd can be waited on
    why = "the decoder " + s.exe + " ended as it started (" + s.end() + ")";
    s.bad = true;
    return false;
  }
  if (a.n) {
    why = std::string(b + sizeof a, a.n);
    s.bad = true;
    return false;
  }
  s.jobs++;
  return true;
}

// ---- the pool of image helpers

static pthread_mutex_t mu = PTHREAD_MUTEX_INITIALIZER;
// never destroyed: a piece let go at exit, after this file's statics, still
// hands its helper over
static std::vector<slot*>& idle = *new std::vector<slot*>;
static slot* spare = nullptr; // music: started for the next piece
static std::vector<int>& dying = *new std::vector<int>; // pidfds of helpers killed, not yet reaped
static pid_t pool_pid = 0;
constexpr std::size_t KEEP = 4;            // idle helpers kept
constexpr off_t KEEP_BYTES = 16 << 20;     // answer pages kept for the next job

// a child forked from a caller must not use (or kill) its parent's
// helpers: they are let go unsignalled, and the lock, which another thread
// may have held at the fork, is made afresh
static void forked() {
  mu = PTHREAD_MUTEX_INITIALIZER;
}
static void lock() {
  static pthread_once_t once = PTHREAD_ONCE_INIT;
  pthread_once(&once, [] {
    pthread_atfork([] { pthread_mutex_lock(&mu); }, [] { pthread_mutex_unlock(&mu); }, forked);
  });
  pthread_mutex_lock(&mu);
  if (pool_pid != getpid()) {
    // ~slot signals only its owner's helpers
    for (slot* s : idle) delete s;
    idle.clear();
    delete spare;
    spare = nullptr;
    for (int fd : dying) close(fd);
    dying.clear();
    pool_pid = getpid();
  }
}
static void unlock() { pthread_mutex_unlock(&mu); }

// ended, or stopped by a signal (it would take a job and never answer)
static bool exited(const slot& s) {
  pollfd q{s.pidfd, POLLIN, 0};
  if (poll(&q, 1, 0) > 0) return true;
  siginfo_t si{};
  return waitid(idtype_t(P_PIDFD), id_t(s.pidfd), &si, WSTOPPED | WNOHANG | WNOWAIT) == 0 && si.si_pid != 0;
}

void slot_back::operator()(slot* p) const {
  std::unique_ptr<slot> s(p);
  struct stat st;
  if (s->spec.empty() && s->aux >= 0 && fstat(s->aux, &st) == 0 && st.st_size > KEEP_BYTES && ftruncate(s->aux, 0) != 0)
    s->bad = true;
  if (s->bad || s->owner != getpid() || exited(*s)) return;
  lock();
  if (idle.size() < KEEP) idle.push_back(s.release());
  unlock();
}

// an idle helper, or a new one
static lease take(const names& nm, double end, std::string& why) {
  lock();
  slot* s = nullptr;
  while (!idle.empty() && !s) {
    s = idle.back();
    idle.pop_back();
    if (exited(*s)) delete s, s = nullptr;
  }
  unlock();
  if (s) return lease(s);
  const int mfd = memfd_create(nm.answer, MFD_CLOEXEC);
  if (mfd < 0) {
    why = err("memfd_create");
    return nullptr;
  }
  auto n = start(nm, {"image"}, mfd, why);
  if (!n) {
    close(mfd);
    return nullptr;
  }
  if (!hello(*n, end, why)) return nullptr;
  return lease(n.release());
}

res ask(const names& nm, char kind, const std::vector<std::uint8_t>& args, int in, double sec, double mb) {
  res r;
  for (int tries = 0; tries < 2; tries++) {
    const double end = now() + sec;
    lease s = take(nm, end, r.why);
    if (!s) {
      r.st = r.why == "the decoder did not start in time" ? late : nostart;
      return r;
    }
    const bool fresh = s->jobs == 1;
    std::vector<std::uint8_t> m(sizeof(wire::ask) + args.size());
    const wire::ask h{kind, mb, std::uint32_t(args.size())};
    std::memcpy(m.data(), &h, sizeof h);
    std::copy(args.begin(), args.end(), m.begin() + sizeof h);
    char b[wire::MAX];
    const ssize_t k = wire::send(s->ctl, m.data(), m.size(), in) ? answer(*s, b, sizeof b, end) : 0;
    r.pid = s->pid;
    if (k < 0) {
      s->bad = true;
      s->end();
      r.st = late;
      return r;
    }
    wire::ans a{};
    if (k < ssize_t(sizeof a)) {
      // died on the job. one that served others before may have been hurt
      // by them: the file gets a fresh helper before it is blamed
      s->bad = true;
      r.why = s->end();
      if (!fresh) continue;
      r.st = died;
      return r;
    }
    std::memcpy(&a, b, sizeof a);
    s->jobs++;
    r.st = done, r.code = a.code, r.len = a.len, r.fd = s->aux;
    r.why.assign(b + sizeof a, std::min<std::size_t>(a.n, std::size_t(k) - sizeof a));
    if (a.code != 0 && r.why.empty()) r.why = "the decoder gave no reason (code " + std::to_string(a.code) + ")";
    // a job that failed may leave the decoder's state astray
    if (a.code != 0) s->bad = true;
    r.held = std::move(s);
    return r;
  }
  r.st = died;
  return r;
}

// ---- music

// helpers killed and not yet reaped are reaped without waiting by later
// calls, so that letting a piece go costs no wait for its exit
static void reap() {
  for (size_t i = 0; i < dying.size();) {
    siginfo_t si{};
    const int r = waitid(idtype_t(P_PIDFD), id_t(dying[i]), &si, WEXITED | WNOHANG);
    if (r == 0 && si.si_pid == 0) {
      i++;
      continue;
    }
    close(dying[i]);
    dying[i] = dying.back();
    dying.pop_back();
  }
}

player::~player() {
  for (int fd : {ctl, data})
    if (fd >= 0) close(fd);
  if (pidfd < 0) return;
  if (owner != getpid()) {
    close(pidfd);
    return;
  }
  pidfd_kill(pidfd);
  lock();
  dying.push_back(pidfd);
  reap();
  unlock();
}

// a music helper for rate and channels, started (its hello comes later)
static std::unique_ptr<slot> start_music(const names& nm, const std::string& spec, int& data, std::string& why) {
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0) {
    why = err("socketpair");
    return nullptr;
  }
  const auto sp = spec.find(' ');
  auto s = start(nm, {"music", spec.substr(0, sp), spec.substr(sp + 1)}, sv[1], why);
  if (!s) {
    close(sv[0]), close(sv[1]);
    return nullptr;
  }
  close(sv[1]);
  s->aux = -1;
  s->spec = spec;
  data = sv[0];
  return s;
}

played play(const names& nm, int in, int freq, int ch, int plays, std::uint64_t cap, double sec, double mb) {
  played r;
  const std::string spec = std::to_string(freq) + " " + std::to_string(ch);
  const double end = now() + sec;
  lock();
  slot* got = spare;
  spare = nullptr;
  unlock();
  std::unique_ptr<slot> s(got);
  int data = s ? s->aux : -1;
  if (s && (s->spec != spec || exited(*s))) {
    s.reset(); // its samples' socket with it
    data = -1;
  }
  if (s) s->aux = -1;
  // the samples' socket stays the caller's; the slot holds the rest
  auto p = std::make_unique<player>();
  // a helper made ready that does not answer (stopped, or gone) is
  // replaced by a fresh one before the call fails
  if (s && !hello(*s, std::min(end, now() + 0.5), r.why)) {
    s.reset();
    close(data);
    data = -1;
  }
  if (!s) {
    if (!(s = start_music(nm, spec, data, r.why))) return r;
    if (!hello(*s, end, r.why)) {
      close(data);
      r.st = r.why == "the decoder did not start in time" ? late : nostart;
      return r;
    }
  }
  p->data = data;
  std::vector<std::uint8_t> m(sizeof(wire::ask) + 12);
  const wire::ask h{'M', mb, 12};
  const std::int32_t n = plays;
  std::memcpy(m.data(), &h, sizeof h);
  std::memcpy(m.data() + sizeof h, &n, 4);
  std::memcpy(m.data() + sizeof h + 4, &cap, 8);
  char b[wire::MAX];
  ssize_t k = wire::send(s->ctl, m.data(), m.size(), in) ? answer(*s, b, sizeof b, end) : 0;
  wire::ans a{};
  if (k >= ssize_t(sizeof a)) std::memcpy(&a, b, sizeof a);
  if (k >= ssize_t(sizeof a) && a.code == 0) {
    // then its first samples
    for (;;) {
      const double left = end - now();
      if (left <= 0) {
        k = -1;
        break;
      }
      pollfd q[2] = {{data, POLLIN, 0}, {s->pidfd, POLLIN, 0}};
      const int e = poll(q, 2, int(left * 1000) + 1);
      if (e < 0 && errno == EINTR) continue;
      if (e <= 0) continue;
      char c;
      if ((q[0].revents & POLLIN) && recv(data, &c, 1, MSG_PEEK | MSG_DONTWAIT) == 1) break;
      k = 0; // gone, with nothing played
      break;
    }
  }
  if (k < 0) {
    s->end();
    r.st = late;
    return r;
  }
  if (k < ssize_t(sizeof a)) {
    r.why = s->end();
    r.st = died;
    return r;
  }
  if (a.code != 0) {
    r.why = std::string(b + sizeof a, std::min<std::size_t>(a.n, std::size_t(k) - sizeof a));
    if (r.why.empty()) r.why = "the decoder gave no reason (code " + std::to_string(a.code) + ")";
    r.refused = true;
    r.st = done;
    return r;
  }
  r.st = done;
  p->pidfd = s->pidfd, p->ctl = s->ctl, p->pid = s->pid, p->owner = s->owner;
  s->pidfd = s->ctl = -1;
  s->gone = true;
  r.p = std::move(p);
  // the next piece's helper, starting while this one plays
  std::string why;
  int d2 = -1;
  if (auto nx = start_music(nm, spec, d2, why)) {
    nx->aux = d2;
    greet(*nx); // its answer waits for the next piece
    lock();
    std::swap(spare, got = nx.release());
    unlock();
    delete got;
  }
  return r;
}

} // namespace confine
