#include "jail.h"

#include <fcntl.h>
#include <sched.h>
#include <seccomp.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "wire.h"

namespace jail {

static int statm = -1; // /proc/self/statm, opened while files can be opened
static std::string got;

const std::string& spaces() { return got; }

void open() {
  // the caller's spawn closed the rest already; this holds for any start
  syscall(SYS_close_range, wire::AUX + 1, ~0U, 0);
  // one step where the system allows it, else the network and mount
  // alone (root), else none: a sandbox without them is still one
  if (unshare(CLONE_NEWUSER | CLONE_NEWNET | CLONE_NEWNS) == 0)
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

// a test of argument n, as libseccomp's SCMP_A0..SCMP_A5 make it: those are
// C compound literals, which C++ does not have
static scmp_arg_cmp cmp(unsigned n, scmp_compare op, scmp_datum_t a, scmp_datum_t b = 0) {
  scmp_arg_cmp c{};
  c.arg = n, c.op = op, c.datum_a = a, c.datum_b = b;
  return c;
}

failure close() {
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return std::string("PR_SET_NO_NEW_PRIVS: ") + std::strerror(errno);
  // what is not named fails with EPERM: a decoder that tries more gets an
  // error, not a death, and does nothing
  scmp_filter_ctx f = seccomp_init(SCMP_ACT_ERRNO(EPERM));
  if (!f) return std::string("seccomp_init failed");
  static const char* const allow[] = {
      // the descriptors it holds or is handed
      "read", "readv", "pread64", "preadv", "write", "writev", "pwrite64", "lseek", "close", "fstat", "ftruncate",
      "fcntl", "recvmsg", "recvfrom", "sendmsg", "sendto", "poll", "ppoll", "shutdown",
      // memory
      "brk", "mmap", "munmap", "mremap", "mprotect", "madvise",
      // time, waiting and the threads it has
      "futex", "clock_gettime", "clock_getres", "gettimeofday", "time", "nanosleep", "clock_nanosleep",
      "sched_yield", "sched_getaffinity", "set_robust_list", "rseq", "restart_syscall",
      // itself
      "getpid", "gettid", "getuid", "geteuid", "getgid", "getegid", "getrandom", "uname", "sysinfo",
      "getrlimit", "setrlimit", "rt_sigaction", "rt_sigprocmask", "rt_sigreturn", "sigaltstack", "exit",
      "exit_group"};
  int bad = 0;
  for (const char* n : allow) {
    const int nr = seccomp_syscall_resolve_name(n);
    if (nr != __NR_SCMP_ERROR) bad |= seccomp_rule_add(f, SCMP_ACT_ALLOW, nr, 0);
  }
  // a stat of the descriptor itself, not of a path
  bad |= seccomp_rule_add(f, SCMP_ACT_ALLOW, SCMP_SYS(newfstatat), 1, cmp(3, SCMP_CMP_MASKED_EQ, AT_EMPTY_PATH, AT_EMPTY_PATH));
  // limits and signals on itself only
  bad |= seccomp_rule_add(f, SCMP_ACT_ALLOW, SCMP_SYS(prlimit64), 1, cmp(0, SCMP_CMP_EQ, 0));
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

// the address space now, in bytes (the first field of statm is in pages)
static unsigned long long vmsize() {
  char b[64] = {};
  const ssize_t n = statm >= 0 ? pread(statm, b, sizeof b - 1, 0) : -1;
  unsigned long long pages = 0;
  for (ssize_t i = 0; i < n && b[i] >= '0' && b[i] <= '9'; i++) pages = pages * 10 + unsigned(b[i] - '0');
  return pages * (unsigned long long)sysconf(_SC_PAGESIZE);
}

void limit(double mb) {
  rlimit as;
  getrlimit(RLIMIT_AS, &as);
  // without /proc the size is not known: a generous base instead
  const unsigned long long base = statm >= 0 ? vmsize() : 1ULL << 30;
  as.rlim_cur = rlim_t(base + (unsigned long long)(mb * 1048576.0));
  if (as.rlim_max != RLIM_INFINITY && as.rlim_cur > as.rlim_max) as.rlim_cur = as.rlim_max;
  setrlimit(RLIMIT_AS, &as);
}

} // namespace jail
