#include "confine.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "wire.h"

#ifndef SYS_clone3
#define SYS_clone3 435
#endif
#ifndef CLONE_PIDFD
#define CLONE_PIDFD 0x1000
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
  // a set-ID caller takes the installed one: its user does not choose
  const char* e = secure_getenv(nm.env);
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

// ---- the caller's ends of its helpers' sockets, which a forked child
// must not keep: while the child held one, the helper would live on

static pthread_mutex_t mu = PTHREAD_MUTEX_INITIALIZER;    // the pool
static pthread_mutex_t regmu = PTHREAD_MUTEX_INITIALIZER; // held, below
static std::vector<int>& held = *new std::vector<int>;
static void atfork();
static void hold(int fd) {
  atfork();
  pthread_mutex_lock(&regmu);
  held.push_back(fd);
  pthread_mutex_unlock(&regmu);
}
static void unhold(int fd) {
  pthread_mutex_lock(&regmu);
  for (auto& h : held)
    if (h == fd) h = held.back(), held.pop_back();
  pthread_mutex_unlock(&regmu);
}
// in the child: each of them made an empty eventfd in place, so that the
// helper sees its caller's end close, and the descriptor's number stays
// taken for whoever closes it later (a slot or player the child inherited)
static void drop(int fd) {
  unhold(fd);
  close(fd);
}
static void drop_held() {
  const int z = eventfd(0, EFD_CLOEXEC);
  for (int fd : held)
    if (z < 0 || dup3(z, fd, O_CLOEXEC) < 0) close(fd);
  if (z >= 0) close(z);
  held.clear();
}

// ---- one helper

struct slot {
  pid_t pid = 0, owner = 0;
  int pidfd = -1, ctl = -1, aux = -1;
  int jobs = 0;      // jobs it answered, hello included
  bool bad = false;  // not to be used again
  bool gone = false; // ended and reaped
  bool greeted = false; // sent its hello
  std::string spec;  // the limits (and for music the rate and channels) it was started with
  bool music = false;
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
      if (fd >= 0) unhold(fd), close(fd);
  }
};

// the clone3 call's arguments, as the kernel reads them
struct clone_args_v0 {
  std::uint64_t flags, pidfd, child_tid, parent_tid, exit_signal, stack, stack_size, tls;
};

// the child's end where its exec failed: the system call itself (a
// library does not call exit, and this one runs nothing of the process's)
[[noreturn]] static void child_exit() {
  for (;;) syscall(SYS_exit_group, 127);
}

// the child's side of spawn: only calls that are safe after a fork of a
// process with threads. ctl and aux become 3 and 4, 0-2 /dev/null, every
// other descriptor closed, every signal at its default and none blocked;
// a failed exec sends its errno on err
[[noreturn]] static void child(const char* exe, char* const* argv, char* const* envp, int ctl, int aux, int err) {
  // above 4 first, so that placing one cannot clobber another
  const int e = fcntl(err, F_DUPFD_CLOEXEC, wire::AUX + 1), c = fcntl(ctl, F_DUPFD, wire::AUX + 1),
            a = fcntl(aux, F_DUPFD, wire::AUX + 1);
  const int nul = open("/dev/null", O_RDWR);
  int bad = e < 0 || c < 0 || a < 0 || nul < 0 ? errno : 0;
  if (!bad && (dup2(c, wire::CTL) < 0 || dup2(a, wire::AUX) < 0 || dup2(nul, 0) < 0 || dup2(nul, 1) < 0 || dup2(nul, 2) < 0))
    bad = errno;
  if (!bad) {
    syscall(SYS_close_range, wire::AUX + 1, unsigned(e - 1), 0);
    syscall(SYS_close_range, unsigned(e + 1), ~0U, 0);
    struct sigaction sa {};
    sa.sa_handler = SIG_DFL;
    for (int i = 1; i < NSIG; i++) sigaction(i, &sa, nullptr);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execve(exe, argv, envp);
    bad = errno;
  }
  if (write(e >= 0 ? e : err, &bad, sizeof bad) < 0) child_exit();
  child_exit();
}

struct spawning {
  const char* exe;
  char* const* argv;
  char* const* envp;
  int ctl, aux, err;
};
[[maybe_unused]] static void child_on(void* p) {
  auto* c = static_cast<spawning*>(p);
  child(c->exe, c->argv, c->envp, c->ctl, c->aux, c->err);
}

// (not under a sanitizer, whose runtime's locks and shadow memory a child
// sharing this memory would change: there, as fork does)
#if defined(__x86_64__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#define SPAWN_VM 1
#endif

#ifdef SPAWN_VM
// clone3 with the child on a stack of its own: fn(arg) runs there and never
// returns. a call of the C library cannot do it, as the child would return
// into a frame on the parent's stack
static long clone3_on(clone_args_v0* a, void (*fn)(void*), void* arg) {
  register long r asm("rax") = SYS_clone3;
  register clone_args_v0* ra asm("rdi") = a;
  register long rs asm("rsi") = sizeof *a;
  register void (*rf)(void*) asm("r12") = fn;
  register void* rp asm("r13") = arg;
  asm volatile("syscall\n\t"
               "test %%rax, %%rax\n\t"
               "jnz 1f\n\t"
               "xor %%ebp, %%ebp\n\t"
               "mov %%r13, %%rdi\n\t"
               "call *%%r12\n\t"
               "hlt\n\t"
               "1:\n\t"
               : "+r"(r)
               : "r"(ra), "r"(rs), "r"(rf), "r"(rp)
               : "rcx", "r11", "memory");
  return r;
}
#endif

// exe started as a child held by the pidfd returned, which the kernel made
// with the process: no later process that takes its number can be named
// by it, whoever reaps the child (a caller that ignores SIGCHLD, or reaps
// every child with waitpid(-1)). -1 and why when it cannot be started
static int spawn(const char* exe, char* const* argv, char* const* envp, int ctl, int aux, pid_t& pid, std::string& why) {
  int p[2];
  if (pipe2(p, O_CLOEXEC) != 0) {
    why = err("pipe2");
    return -1;
  }
  // no handler of this process may run in the child before exec
  sigset_t all, was;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &was);
  int pidfd = -1;
  clone_args_v0 a{};
  a.flags = CLONE_PIDFD, a.pidfd = std::uint64_t(reinterpret_cast<std::uintptr_t>(&pidfd)), a.exit_signal = SIGCHLD;
  long r = -1;
  errno = ENOSYS;
#ifdef SPAWN_VM
  // as posix_spawn does: the child shares this memory and runs on a stack
  // here until it execs, while this thread waits, so that nothing of this
  // process is copied for it
  spawning sp{exe, argv, envp, ctl, aux, p[1]};
  alignas(64) char stack[32768];
  clone_args_v0 v = a;
  v.flags |= CLONE_VM | CLONE_VFORK;
  v.stack = std::uint64_t(reinterpret_cast<std::uintptr_t>(stack)), v.stack_size = sizeof stack;
  r = clone3_on(&v, child_on, &sp);
  if (r < 0) errno = int(-r), r = -1;
#endif
  // else as fork does; clone3 is refused by some container filters: clone
  // takes the same flag, and the pidfd comes where the parent's TID would
  if (r < 0 && errno == ENOSYS) r = syscall(SYS_clone3, &a, sizeof a);
  if (r < 0 && errno == ENOSYS) r = syscall(SYS_clone, CLONE_PIDFD | SIGCHLD, nullptr, &pidfd, nullptr, nullptr);
  if (r == 0) child(exe, argv, envp, ctl, aux, p[1]);
  const int e = errno;
  pthread_sigmask(SIG_SETMASK, &was, nullptr);
  close(p[1]);
  if (r < 0) {
    close(p[0]);
    why = std::string("cannot start ") + exe + ": " + std::strerror(e);
    if (e == EAGAIN) {
      rlimit n{};
      getrlimit(RLIMIT_NPROC, &n);
      why += " (the limit on processes, RLIMIT_NPROC " + std::to_string(n.rlim_cur) + ", is reached)";
    }
    if (e == ENOSYS || e == EINVAL) why += " (Linux 5.3 or later is needed)";
    return -1;
  }
  if (pidfd < 0) {
    // a kernel before 5.3 takes the flag for nothing: the child, just made
    // and not yet reaped, is ended by its number
    kill(pid_t(r), SIGKILL);
    waitpid(pid_t(r), nullptr, 0);
    close(p[0]);
    why = std::string("cannot start ") + exe + ": no pidfd came with the process (Linux 5.3 or later is needed)";
    return -1;
  }
  int ex = 0;
  ssize_t k;
  while ((k = read(p[0], &ex, sizeof ex)) < 0 && errno == EINTR) {
  }
  close(p[0]);
  if (k == ssize_t(sizeof ex)) {
    siginfo_t si{};
    while (waitid(idtype_t(P_PIDFD), id_t(pidfd), &si, WEXITED) < 0 && errno == EINTR) {
    }
    close(pidfd);
    why = std::string("cannot start ") + exe + ": " + std::strerror(ex);
    return -1;
  }
  pid = pid_t(r);
  return pidfd;
}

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
  hold(s->ctl);
  const std::string exe = s->exe = program(nm);
  std::vector<std::string> av{exe};
  av.insert(av.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : av) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // what it needs of the environment and no more: every symbol bound
  // before the sandbox closes; a test's switch and the sanitizers' options,
  // unless this process runs set-ID
  std::vector<std::string> env{"LD_BIND_NOW=1"};
  for (const char* k : {"MIRUTERA_JAIL_LESS", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
    if (const char* v = secure_getenv(k)) env.push_back(std::string(k) + "=" + v);
  std::vector<char*> ep;
  for (auto& v : env) ep.push_back(v.data());
  ep.push_back(nullptr);
  s->pidfd = spawn(exe.c_str(), argv.data(), ep.data(), sv[1], aux, s->pid, why);
  close(sv[1]);
  if (s->pidfd < 0) {
    if (why.find(std::strerror(ENOENT)) != std::string::npos) why += std::string(" (not installed? ") + nm.env + " names another)";
    s->aux = -1; // the caller's, still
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

// never destroyed: a piece let go at exit, after this file's statics, still
// hands its helper over
static std::vector<slot*>& idle = *new std::vector<slot*>;
static slot* spare = nullptr; // music: started for the next piece
static std::vector<int>& dying = *new std::vector<int>; // pidfds of helpers killed, not yet reaped
static pid_t pool_pid = 0;
constexpr std::size_t KEEP = 4;            // idle helpers kept
constexpr off_t KEEP_BYTES = 16 << 20;     // answer pages kept for the next job
constexpr int JOBS = 64;                   // jobs a helper serves before a fresh one takes over

// a child forked from a caller must not use (or kill) its parent's
// helpers, nor keep them alive: its copies of their sockets are let go at
// once, the helpers unsignalled, and the locks, which another thread may
// have held at the fork, are made afresh
static void atfork() {
  static pthread_once_t once = PTHREAD_ONCE_INIT;
  pthread_once(&once, [] {
    pthread_atfork([] { pthread_mutex_lock(&mu), pthread_mutex_lock(&regmu); },
                   [] { pthread_mutex_unlock(&regmu), pthread_mutex_unlock(&mu); },
                   [] {
                     mu = PTHREAD_MUTEX_INITIALIZER;
                     regmu = PTHREAD_MUTEX_INITIALIZER;
                     drop_held();
                   });
  });
}
static void lock() {
  atfork();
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
  if (!s->music && s->aux >= 0 && fstat(s->aux, &st) == 0 && st.st_size > KEEP_BYTES && ftruncate(s->aux, 0) != 0)
    s->bad = true;
  if (s->bad || s->jobs > JOBS || s->owner != getpid() || exited(*s)) return;
  lock();
  if (idle.size() < KEEP) idle.push_back(s.release());
  unlock();
}

// the limits an image helper is started with, for good: its address space
// may grow by mb MB, and its processor time is bounded by its jobs' wall
// time (a job over it is ended by the caller), so that a helper nobody
// waits on cannot spin for ever
static std::string image_spec(double sec, double mb) {
  char b[64];
  std::snprintf(b, sizeof b, "%.17g %.17g", mb, std::ceil(sec * (JOBS + 1) + 10));
  return b;
}

// an idle helper with these limits, or a new one
static lease take(const names& nm, const std::string& spec, double end, std::string& why) {
  lock();
  slot* s = nullptr;
  for (size_t i = idle.size(); i-- > 0 && !s;) {
    if (idle[i]->spec != spec) continue;
    s = idle[i];
    idle.erase(idle.begin() + long(i));
    if (exited(*s)) delete s, s = nullptr;
  }
  unlock();
  if (s) return lease(s);
  const int mfd = memfd_create(nm.answer, MFD_CLOEXEC);
  if (mfd < 0) {
    why = err("memfd_create");
    return nullptr;
  }
  const auto sp = spec.find(' ');
  auto n = start(nm, {"image", spec.substr(0, sp), spec.substr(sp + 1)}, mfd, why);
  if (!n) {
    close(mfd);
    return nullptr;
  }
  n->spec = spec;
  if (!hello(*n, end, why)) return nullptr;
  return lease(n.release());
}

res ask(const names& nm, char kind, const std::vector<std::uint8_t>& args, int in, double sec, double mb) {
  res r;
  for (int tries = 0; tries < 2; tries++) {
    const double end = now() + sec;
    lease s = take(nm, image_spec(sec, mb), end, r.why);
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
    if (fd >= 0) drop(fd);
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
  hold(sv[0]);
  std::vector<std::string> args{"music"};
  for (size_t at = 0, sp; at < spec.size(); at = sp + 1) {
    sp = std::min(spec.find(' ', at), spec.size());
    args.push_back(spec.substr(at, sp - at));
  }
  auto s = start(nm, args, sv[1], why);
  if (!s) {
    drop(sv[0]), close(sv[1]);
    return nullptr;
  }
  close(sv[1]);
  s->aux = -1;
  s->spec = spec;
  s->music = true;
  data = sv[0];
  return s;
}

played play(const names& nm, int in, int freq, int ch, int plays, std::uint64_t cap, double sec, double mb) {
  played r;
  char mbs[32];
  std::snprintf(mbs, sizeof mbs, "%.17g", mb);
  const std::string spec = std::to_string(freq) + " " + std::to_string(ch) + " " + mbs;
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
    drop(data);
    data = -1;
  }
  if (!s) {
    if (!(s = start_music(nm, spec, data, r.why))) return r;
    if (!hello(*s, end, r.why)) {
      drop(data);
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
