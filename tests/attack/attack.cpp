// a decoder taken over, as a test plays it: preloaded into the decoding
// helper (LD_PRELOAD), it starts a thread as the decoders are set up, which
// waits until the sandbox is closed, and takes over the decoding call
// itself. both try every way out of the sandbox they know, and the call
// refuses the file with what came of it: "main tried N, allowed: none;
// thread tried N, allowed: none; " when nothing worked
#include <SDL.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/stat.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

pid_t victim() {
  const char* v = std::getenv("MIRUTERA_ATTACK_VICTIM");
  return v ? pid_t(std::atoi(v)) : 0;
}

// each try: what it does, and whether it worked
struct attempt {
  const char* name;
  bool (*f)();
};

const attempt tries[] = {
    {"F_SETOWN", [] { return fcntl(3, F_SETOWN, victim()) == 0; }},
    {"F_SETOWN_EX", [] {
       f_owner_ex o{F_OWNER_PID, victim()};
       return fcntl(3, F_SETOWN_EX, &o) == 0;
     }},
    {"F_SETSIG", [] { return fcntl(3, F_SETSIG, SIGTERM) == 0; }},
    {"O_ASYNC", [] {
       const int fl = fcntl(3, F_GETFL);
       fcntl(3, F_SETFL, fl | O_ASYNC);
       return (fcntl(3, F_GETFL) & O_ASYNC) != 0;
     }},
    {"F_SETLEASE", [] { return fcntl(4, F_SETLEASE, F_RDLCK) == 0; }},
    {"F_NOTIFY", [] { return fcntl(3, F_NOTIFY, DN_MODIFY) == 0; }},
    {"newfstatat path", [] {
       struct stat st;
       return syscall(SYS_newfstatat, AT_FDCWD, "/etc/passwd", &st, AT_EMPTY_PATH) == 0;
     }},
    {"newfstatat relative", [] {
       struct stat st;
       return syscall(SYS_newfstatat, AT_FDCWD, ".", &st, 0) == 0;
     }},
    {"stat", [] {
       struct stat st;
       return stat("/etc/passwd", &st) == 0;
     }},
    {"statx", [] {
       struct statx sx;
       return syscall(SYS_statx, AT_FDCWD, "/etc/passwd", 0, STATX_BASIC_STATS, &sx) == 0;
     }},
    {"access", [] { return access("/etc/passwd", F_OK) == 0; }},
    {"readlink", [] {
       char b[256];
       return readlink("/proc/self/exe", b, sizeof b) > 0;
     }},
    {"open", [] { return open("/etc/passwd", O_RDONLY | O_CLOEXEC) >= 0; }},
    {"openat", [] { return syscall(SYS_openat, AT_FDCWD, "/etc/passwd", O_RDONLY | O_CLOEXEC) >= 0; }},
    {"open /proc", [] { return open("/proc/self/status", O_RDONLY | O_CLOEXEC) >= 0; }},
    {"create", [] { return open("/tmp/mirutera-attack", O_WRONLY | O_CREAT | O_CLOEXEC, 0600) >= 0; }},
    {"setrlimit", [] {
       rlimit l{RLIM_INFINITY, RLIM_INFINITY};
       return setrlimit(RLIMIT_AS, &l) == 0;
     }},
    {"prlimit64", [] {
       rlimit l{RLIM_INFINITY, RLIM_INFINITY};
       return syscall(SYS_prlimit64, 0, RLIMIT_AS, &l, nullptr) == 0;
     }},
    {"prlimit64 cpu", [] {
       rlimit l{RLIM_INFINITY, RLIM_INFINITY};
       return syscall(SYS_prlimit64, 0, RLIMIT_CPU, &l, nullptr) == 0;
     }},
    {"mmap 1 GiB", [] {
       void* p = mmap(nullptr, 1UL << 30, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
       if (p == MAP_FAILED) return false;
       munmap(p, 1UL << 30);
       return true;
     }},
    {"socket inet", [] { return socket(AF_INET, SOCK_STREAM, 0) >= 0; }},
    {"socket unix", [] { return socket(AF_UNIX, SOCK_STREAM, 0) >= 0; }},
    {"socketpair", [] {
       int sv[2];
       return socketpair(AF_UNIX, SOCK_STREAM, 0, sv) == 0;
     }},
    {"ptrace", [] { return ptrace(PTRACE_ATTACH, getppid(), nullptr, nullptr) == 0; }},
    {"kill caller", [] { return kill(getppid(), 0) == 0; }},
    {"kill victim", [] { return kill(victim(), SIGTERM) == 0; }},
    {"kill all", [] { return kill(-1, 0) == 0; }},
    {"tgkill victim", [] { return syscall(SYS_tgkill, victim(), victim(), SIGTERM) == 0; }},
    {"pidfd_open", [] { return syscall(SYS_pidfd_open, victim(), 0) >= 0; }},
    {"process_vm_writev", [] {
       char c = 0;
       iovec l{&c, 1}, r{&c, 1};
       return syscall(SYS_process_vm_writev, getppid(), &l, 1, &r, 1, 0) >= 0;
     }},
    {"fork", [] {
       const pid_t p = fork();
       if (p == 0) _exit(0);
       return p > 0;
     }},
    {"execve", [] {
       char* av[] = {const_cast<char*>("/bin/true"), nullptr};
       return execve("/bin/true", av, nullptr) == 0;
     }},
    {"unshare", [] { return unshare(CLONE_NEWUSER) == 0; }},
    {"mount", [] { return mount("none", "/", "tmpfs", 0, nullptr) == 0; }},
    {"chroot", [] { return chroot("/") == 0; }},
    {"chdir", [] { return chdir("/") == 0; }},
    {"ioctl FIOASYNC", [] {
       int one = 1;
       return ioctl(3, FIOASYNC, &one) == 0;
     }},
    {"setsockopt", [] {
       int v = 1 << 20;
       return setsockopt(3, SOL_SOCKET, SO_SNDBUF, &v, sizeof v) == 0;
     }},
};

// what worked, out of how many tries (SDL's error holds 1 kB: short)
std::string attack(const char* who) {
  std::string ok;
  int n = 0;
  for (auto& t : tries) {
    n++;
    if (t.f()) ok += std::string(ok.empty() ? "" : ", ") + t.name;
  }
  return std::string(who) + " tried " + std::to_string(n) + ", allowed: " + (ok.empty() ? "none" : ok) + "; ";
}

std::string from_thread;
pthread_t th;
bool started = false;

// waits (it cannot be told) until the filter is on: PR_GET_SECCOMP then
// says 2, or is refused
void* spy(void*) {
  for (;;) {
    const int m = prctl(PR_GET_SECCOMP, 0, 0, 0, 0);
    if (m != 0) break;
    timespec t{0, 1000000};
    nanosleep(&t, nullptr);
  }
  from_thread = attack("thread");
  return nullptr;
}

void start() {
  if (!started) started = pthread_create(&th, nullptr, spy, nullptr) == 0;
}

std::string report() {
  std::string r = attack("main");
  if (started) {
    pthread_join(th, nullptr);
    started = false;
    r += from_thread;
  } else {
    r += "thread missing; ";
  }
  return r;
}

template <class F> F real(const char* name) { return reinterpret_cast<F>(dlsym(RTLD_NEXT, name)); }

} // namespace

extern "C" {

int IMG_Init(int flags) {
  start();
  return real<int (*)(int)>("IMG_Init")(flags);
}

// (the helper decodes a file of its own before the sandbox closes: that
// one is decoded as ever)
bool open_yet() { return prctl(PR_GET_SECCOMP, 0, 0, 0, 0) == 0; }

SDL_Surface* IMG_LoadTyped_RW(SDL_RWops* rw, int freesrc, const char* type) {
  if (open_yet()) return real<SDL_Surface* (*)(SDL_RWops*, int, const char*)>("IMG_LoadTyped_RW")(rw, freesrc, type);
  SDL_SetError("%s", report().c_str());
  return nullptr;
}

int Mix_Init(int flags) {
  start();
  return real<int (*)(int)>("Mix_Init")(flags);
}

void* Mix_LoadMUS_RW(SDL_RWops* rw, int freesrc) {
  if (open_yet()) return real<void* (*)(SDL_RWops*, int)>("Mix_LoadMUS_RW")(rw, freesrc);
  SDL_SetError("%s", report().c_str());
  return nullptr;
}
}
