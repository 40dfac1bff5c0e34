// starting a decoding helper and the first words with it; the image
// helpers kept for later are pool.cpp's, the music's music.cpp's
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

#include "slot.h"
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
int pidfd_kill(int fd) { return int(syscall(SYS_pidfd_send_signal, fd, SIGKILL, nullptr, 0)); }

double now() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return double(t.tv_sec) + t.tv_nsec * 1e-9;
}

std::string err(const char* what, int e) { return std::string(what) + ": " + std::strerror(e); }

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

static pthread_mutex_t mu = PTHREAD_MUTEX_INITIALIZER;    // the helpers kept (lock)
static pthread_mutex_t regmu = PTHREAD_MUTEX_INITIALIZER; // held, below
static std::vector<int>& held = *new std::vector<int>;
static void atfork();
void hold(int fd) {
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
void drop(int fd) {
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

std::string slot::end() {
  std::string how;
  if (pidfd >= 0 && !gone && owner == getpid()) {
    pidfd_kill(pidfd); // fails harmlessly when it has ended already
    how = ending(pidfd);
    gone = true;
  }
  return how;
}
slot::~slot() {
  end();
  for (int fd : {pidfd, ctl, aux})
    if (fd >= 0) unhold(fd), close(fd);
}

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

std::unique_ptr<slot> start(const names& nm, const std::vector<std::string>& args, int aux, std::string& why) {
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
  // before the sandbox closes; the sanitizers' options, unless this process
  // runs set-ID
  std::vector<std::string> env{"LD_BIND_NOW=1"};
  for (const char* k : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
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

ssize_t answer(slot& s, void* p, std::size_t n, double end) {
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
bool greet(slot& s) {
  const wire::ask h{'H', 0, 0};
  return s.greeted = wire::send(s.ctl, &h, sizeof h);
}
status hello(slot& s, double end, std::string& why) {
  char b[wire::MAX];
  ssize_t k = -2;
  if (s.greeted || greet(s)) k = answer(s, b, sizeof b, end);
  if (k == -1) {
    why = "the decoder did not start in time";
    s.bad = true;
    return late;
  }
  wire::ans a{};
  if (k >= ssize_t(sizeof a)) std::memcpy(&a, b, sizeof a);
  if (k < ssize_t(sizeof a) || a.n > std::size_t(k) - sizeof a) {
    // gone before a word: a socket closed means its process is gone too,
    // so the pidfd can be waited on
    why = "the decoder " + s.exe + " ended as it started (" + s.end() + ")";
    s.bad = true;
    return nostart;
  }
  if (a.n) {
    why = std::string(b + sizeof a, a.n);
    s.bad = true;
    return nostart;
  }
  s.jobs++;
  return done;
}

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
void lock() {
  static pid_t pool_pid = 0;
  atfork();
  pthread_mutex_lock(&mu);
  if (pool_pid != getpid()) {
    pool_forget();
    music_forget();
    pool_pid = getpid();
  }
}
void unlock() { pthread_mutex_unlock(&mu); }

bool exited(const slot& s) {
  pollfd q{s.pidfd, POLLIN, 0};
  if (poll(&q, 1, 0) > 0) return true;
  siginfo_t si{};
  return waitid(idtype_t(P_PIDFD), id_t(s.pidfd), &si, WSTOPPED | WNOHANG | WNOWAIT) == 0 && si.si_pid != 0;
}

} // namespace confine
