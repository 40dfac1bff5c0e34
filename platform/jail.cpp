#include "jail.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <seccomp.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "wire.h"

// Landlock by number: Debian 12's C library has no wrappers, and its
// headers know only the first version's fields
#ifndef SYS_landlock_create_ruleset
#define SYS_landlock_create_ruleset 444
#define SYS_landlock_restrict_self 446
#endif

namespace jail {

static int statm = -1; // /proc/self/statm, opened while files can be opened
static std::string got;

const std::string& spaces() { return got; }

// the tests' build of the helper (MIRUTERA_OLDER, see older.h) leaves out
// what MIRUTERA_JAIL_LESS names, to see what the rest holds; the installed
// one leaves out nothing
static bool less([[maybe_unused]] const char* what) {
#ifdef MIRUTERA_OLDER
  const char* e = std::getenv("MIRUTERA_JAIL_LESS");
  return e && std::strstr(e, what);
#else
  return false;
#endif
}

void begin() {
  // the caller's spawn closed the rest already; this holds for any start
  syscall(SYS_close_range, wire::AUX + 1, ~0U, 0);
  // one step where the system allows it, else the network and mount
  // alone (root), else none: a sandbox without them is still one
  if (less("spaces"))
    ;
  else if (unshare(CLONE_NEWUSER | CLONE_NEWNET | CLONE_NEWNS) == 0)
    got = "user net mount";
  else if (unshare(CLONE_NEWNET | CLONE_NEWNS) == 0)
    got = "net mount";
  // nothing mounted here reaches the caller's view
  if (!got.empty()) mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr);
  rlimit core{0, 0};
  setrlimit(RLIMIT_CORE, &core); // a crash is expected here and needs no core file
  // a file-size limit over the answer is an error to report, not a death
  signal(SIGXFSZ, SIG_IGN);
  signal(SIGPIPE, SIG_IGN);
  rlimit fs{};
  getrlimit(RLIMIT_FSIZE, &fs);
  fs.rlim_cur = fs.rlim_max;
  setrlimit(RLIMIT_FSIZE, &fs);
  statm = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
}

// the address space now, in bytes (the first field of statm is in pages)
static unsigned long long vmsize() {
  char b[64] = {};
  const ssize_t n = statm >= 0 ? pread(statm, b, sizeof b - 1, 0) : -1;
  unsigned long long pages = 0;
  for (ssize_t i = 0; i < n && b[i] >= '0' && b[i] <= '9'; i++) pages = pages * 10 + unsigned(b[i] - '0');
  return pages * (unsigned long long)sysconf(_SC_PAGESIZE);
}

static void limit(double mb, double cpu) {
  rlimit as;
  getrlimit(RLIMIT_AS, &as);
  // without /proc the size is not known: a generous base instead
  const unsigned long long base = statm >= 0 ? vmsize() : 1ULL << 30;
  rlim_t to = rlim_t(base + (unsigned long long)(mb * 1048576.0));
  if (as.rlim_max != RLIM_INFINITY && to > as.rlim_max) to = as.rlim_max;
  as.rlim_cur = as.rlim_max = to;
  setrlimit(RLIMIT_AS, &as);
  if (cpu > 0) {
    rlimit c;
    getrlimit(RLIMIT_CPU, &c);
    rlim_t s = rlim_t(std::ceil(cpu));
    if (c.rlim_max != RLIM_INFINITY && s > c.rlim_max) s = c.rlim_max;
    c.rlim_cur = c.rlim_max = s;
    setrlimit(RLIMIT_CPU, &c);
  }
}

// the root made an empty, read-only tmpfs of this mount namespace alone:
// no path names anything, whatever a later rule allows
static bool emptyroot() {
  for (const char* d : {"/tmp", "/mnt", "/dev", "/proc", "/"}) {
    if (mount("mirutera", d, "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC, "size=4k,nr_inodes=2,mode=0555") != 0) continue;
    // the old root stacked on the new one, then let go of
    if (chdir(d) != 0) return false;
    // (a root that cannot be pivoted, as an initramfs, is left by chroot)
    const bool in = syscall(SYS_pivot_root, ".", ".") == 0 ? umount2(".", MNT_DETACH) == 0 : chroot(".") == 0;
    if (!in || chdir("/") != 0) return false;
    mount(nullptr, "/", nullptr, MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr);
    return true;
  }
  return false;
}

// a Landlock domain that handles every access this kernel knows of and
// grants none: no file opened, made or changed, no TCP, no signal or
// abstract socket outside the helper. on every thread where the kernel
// can, else on this one
static void landlock() {
  const long abi = syscall(SYS_landlock_create_ruleset, nullptr, 0, 1U /* the version */);
  if (abi < 1) return;
  struct {
    std::uint64_t fs, net, scoped;
  } a{};
  a.fs = (1ULL << 13) - 1;           // execute .. make symlinks
  if (abi >= 2) a.fs |= 1ULL << 13;  // refer
  if (abi >= 3) a.fs |= 1ULL << 14;  // truncate
  if (abi >= 5) a.fs |= 1ULL << 15;  // device ioctls
  std::size_t size = 8;
  if (abi >= 4) a.net = 3, size = 16;   // TCP bind and connect
  if (abi >= 6) a.scoped = 3, size = 24; // abstract sockets and signals
  const int fd = int(syscall(SYS_landlock_create_ruleset, &a, size, 0U));
  if (fd < 0) return;
  const bool all = abi >= 8;
  const long r = syscall(SYS_landlock_restrict_self, fd, all ? 1U << 3 : 0U);
  ::close(fd);
  if (r == 0) got += all ? " landlock" : " landlock(one thread)";
}

// the caller's end of the control socket closed (it exited, was killed,
// or let the helper go): the helper ends at once, even amid a decoder's
// endless loop
static void* watch(void*) {
  for (;;) {
    pollfd q{wire::CTL, 0, 0}; // hang-ups and errors come unasked
    if (poll(&q, 1, -1) > 0 && (q.revents & (POLLHUP | POLLERR | POLLNVAL))) _exit(0);
  }
}

// newfstatat, trapped by the filter on x86-64, is answered here: a stat of
// a descriptor (an empty path with AT_EMPTY_PATH) is made as fstat, and any
// other refused with EPERM. the filter cannot read a path, this can, and it
// never hands one to the kernel
static void trapped(int, siginfo_t* si, void* uc) {
  const int saved = errno;
  auto* r = static_cast<ucontext_t*>(uc)->uc_mcontext.gregs;
#if defined(__x86_64__)
  long res = -EPERM;
  if (si->si_syscall == __NR_newfstatat) {
    const char* path = reinterpret_cast<const char*>(r[REG_RSI]);
    if (path && !*path && (r[REG_R10] & AT_EMPTY_PATH)) {
      const long k = syscall(SYS_fstat, int(r[REG_RDI]), reinterpret_cast<struct stat*>(r[REG_RDX]));
      res = k < 0 ? -errno : k;
    }
  }
  r[REG_RAX] = res;
#else
  (void)si, (void)r;
#endif
  errno = saved;
}

// a test of argument n, as libseccomp's SCMP_A0..SCMP_A5 make it: those are
// C compound literals, which C++ does not have
static scmp_arg_cmp cmp(unsigned n, scmp_compare op, scmp_datum_t a, scmp_datum_t b = 0) {
  scmp_arg_cmp c{};
  c.arg = n, c.op = op, c.datum_a = a, c.datum_b = b;
  return c;
}

failure seal(double mb, double cpu) {
  if (got.find("mount") != std::string::npos && emptyroot()) got += " root";
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return std::string("PR_SET_NO_NEW_PRIVS: ") + std::strerror(errno);
  if (!less("landlock")) landlock();
  // started after Landlock, so that it has the domain on any kernel
  pthread_t w;
  if (pthread_create(&w, nullptr, watch, nullptr) != 0) return std::string("no watchdog thread: ") + std::strerror(errno);
  pthread_detach(w);
  limit(mb, cpu);
  struct sigaction sa {};
  sa.sa_sigaction = trapped;
  sa.sa_flags = SA_SIGINFO;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGSYS, &sa, nullptr);
  // what is not named fails with EPERM: a decoder that tries more gets an
  // error, not a death, and does nothing
  scmp_filter_ctx f = seccomp_init(SCMP_ACT_ERRNO(EPERM));
  if (!f) return std::string("seccomp_init failed");
  static const char* const allow[] = {
      // the descriptors it holds or is handed
      "read", "readv", "pread64", "preadv", "write", "writev", "pwrite64", "lseek", "close", "fstat", "ftruncate",
      "recvmsg", "recvfrom", "sendmsg", "sendto", "poll", "ppoll", "shutdown",
      // memory
      "brk", "mmap", "munmap", "mremap", "mprotect", "madvise",
      // time, waiting and the threads it has
      "futex", "clock_gettime", "clock_getres", "gettimeofday", "time", "nanosleep", "clock_nanosleep",
      "sched_yield", "sched_getaffinity", "set_robust_list", "rseq", "restart_syscall",
      // itself
      "getpid", "gettid", "getuid", "geteuid", "getgid", "getegid", "getrandom", "uname", "sysinfo",
      "getrlimit", "rt_sigaction", "rt_sigprocmask", "rt_sigreturn", "sigaltstack", "exit", "exit_group"};
  int bad = 0;
  for (const char* n : allow) {
    const int nr = seccomp_syscall_resolve_name(n);
    if (nr != __NR_SCMP_ERROR) bad |= seccomp_rule_add(f, SCMP_ACT_ALLOW, nr, 0);
  }
  // fcntl for what decoding needs: descriptor and status flags, but never
  // O_ASYNC, and no owner, signal, lease or notice, by which a descriptor
  // signals another process
  for (int c : {F_GETFD, F_SETFD, F_GETFL, F_GET_SEALS})
    bad |= seccomp_rule_add(f, SCMP_ACT_ALLOW, SCMP_SYS(fcntl), 1, cmp(1, SCMP_CMP_EQ, scmp_datum_t(c)));
  bad |= seccomp_rule_add(f, SCMP_ACT_ALLOW, SCMP_SYS(fcntl), 2, cmp(1, SCMP_CMP_EQ, F_SETFL),
                          cmp(2, SCMP_CMP_MASKED_EQ, O_ASYNC, 0));
  // newfstatat: on x86-64 every call goes to trapped, which lets only a
  // descriptor's stat through. elsewhere the filter, which cannot read the
  // path, allows any call with AT_EMPTY_PATH, whatever its path: there the
  // empty root and Landlock are what keep a path from naming a file
#if defined(__x86_64__)
  bad |= seccomp_rule_add(f, SCMP_ACT_TRAP, SCMP_SYS(newfstatat), 0);
#else
  bad |= seccomp_rule_add(f, SCMP_ACT_ALLOW, SCMP_SYS(newfstatat), 1, cmp(3, SCMP_CMP_MASKED_EQ, AT_EMPTY_PATH, AT_EMPTY_PATH));
#endif
  // limits read, never set: prlimit64 on itself with no new value
  bad |= seccomp_rule_add(f, SCMP_ACT_ALLOW, SCMP_SYS(prlimit64), 2, cmp(0, SCMP_CMP_EQ, 0), cmp(2, SCMP_CMP_EQ, 0));
  // signals on itself only
  bad |= seccomp_rule_add(f, SCMP_ACT_ALLOW, SCMP_SYS(tgkill), 1, cmp(0, SCMP_CMP_EQ, scmp_datum_t(getpid())));
  // every thread at once (the music helper has the audio thread already)
  bad |= seccomp_attr_set(f, SCMP_FLTATR_CTL_TSYNC, 1);
  if (bad) {
    seccomp_release(f);
    return std::string("seccomp: the filter cannot be made (") + std::strerror(-bad) + ")";
  }
  const int e = seccomp_load(f);
  seccomp_release(f);
  if (e) return std::string("seccomp_load: ") + std::strerror(-e);
  return std::nullopt;
}

} // namespace jail
