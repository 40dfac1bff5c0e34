#include "save.h"

#include <dirent.h>
#include <fcntl.h>
#include <locale.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>

namespace save {

namespace {
struct fdout {
  int fd;
  int eno;
};

// the file being made: closed, and its name removed, on every way out that
// did not hand it over
struct file {
  int fd = -1;
  std::string tmp; // the named temporary; empty for an unnamed file
  ~file() {
    if (fd >= 0) close(fd);
    if (!tmp.empty()) unlink(tmp.c_str());
  }
};
} // namespace

static long sys_write(int fd, const void* data, size_t n) { return long(::write(fd, data, n)); }
long (*writefn)(int, const void*, size_t) = sys_write;
bool unnamed = true;

std::string english(int eno) {
  static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(0));
  if (c) return strerror_l(eno, c);
  return "error " + std::to_string(eno);
}

static bool fdwrite(void* ctx, const void* data, size_t n) {
  auto* o = static_cast<fdout*>(ctx);
  auto* p = static_cast<const char*>(data);
  while (n) {
    long k = writefn(o->fd, p, n);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) {
      o->eno = k < 0 ? errno : EIO;
      return false;
    }
    p += k;
    n -= size_t(k);
  }
  return true;
}

// moves tmp to dst unless dst exists. rename with RENAME_NOREPLACE does it in
// one step; where the file system lacks it, a hard link fails on an existing
// name just as safely
static int claim(const std::string& tmp, const std::string& dst) {
  if (renameat2(AT_FDCWD, tmp.c_str(), AT_FDCWD, dst.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  if (link(tmp.c_str(), dst.c_str()) != 0) return errno;
  unlink(tmp.c_str());
  return 0;
}

// gives the unnamed file fd the name dst unless dst exists: AT_EMPTY_PATH
// where we may (it needs CAP_DAC_READ_SEARCH), else through /proc
static int linkto(int fd, const std::string& dst) {
  if (linkat(fd, "", AT_FDCWD, dst.c_str(), AT_EMPTY_PATH) == 0) return 0;
  if (errno == EEXIST) return EEXIST;
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, dst.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
  return errno;
}

static const char PREFIX[] = ".mirutera-export-";

// the machine's name as it can stand in a file name: a folder shared over
// the network holds other machines' temporaries, whose processes we cannot see
static std::string host() {
  char h[256] = {};
  if (gethostname(h, sizeof h - 1) != 0) return "localhost";
  std::string out;
  for (const char* p = h; *p && out.size() < 64; p++)
    if (std::isalnum(static_cast<unsigned char>(*p)) || *p == '.' || *p == '-') out += *p;
  return out.empty() ? "localhost" : out;
}

std::string tmpstem() { return PREFIX + host() + "-" + std::to_string(getpid()) + "-"; }

// .mirutera-export-HOST-PID-XXXXXX.part left on this machine by a process
// that is gone (killed mid-write): removed. a live process's, ours
// included, and other machines' stay
static void sweep(const std::string& dir) {
  DIR* d = opendir(dir.c_str());
  if (!d) return;
  const std::string me = PREFIX + host() + "-";
  while (const dirent* e = readdir(d)) {
    const std::string n = e->d_name;
    // the stem, digits, then -XXXXXX.part
    if (n.size() < me.size() + 13 || n.compare(0, me.size(), me) != 0) continue;
    const size_t tail = n.size() - 12;
    if (n[tail] != '-' || n.compare(tail + 7, 5, ".part") != 0) continue;
    const std::string digits = n.substr(me.size(), tail - me.size());
    if (digits.empty() || digits.size() > 9 ||
        digits.find_first_not_of("0123456789") != std::string::npos)
      continue;
    const long pid = std::stol(digits);
    if (pid <= 0 || pid == long(getpid())) continue;
    if (kill(pid_t(pid), 0) == 0 || errno != ESRCH) continue;
    unlinkat(dirfd(d), n.c_str(), 0);
  }
  closedir(d);
}

static saved failed(step at, int eno, const std::string& why) {
  saved s{false, "", why};
  s.at = at;
  s.eno = eno;
  return s;
}

std::string amount(long long bytes, bool up) {
  const long long k = 1024, m = k * k;
  if (bytes < m) return std::to_string(up ? (bytes + k - 1) / k : bytes / k) + " KiB";
  return std::to_string(up ? bytes / m + (bytes % m != 0) : bytes / m) + " MiB";
}

static saved put1(const std::string& dir, const std::function<std::string(int)>& name, const fill_fn& fill,
                  long long need) {
  sweep(dir);
  file f;
  // the unnamed file needs /proc for its name at the end
  if (unnamed && access("/proc/self/fd", X_OK) == 0) {
    f.fd = open(dir.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    const int e = errno;
    // the file system has no unnamed files: a named one then
    if (f.fd < 0 && e != EOPNOTSUPP && e != EISDIR && e != EINVAL) return failed(create, e, english(e));
  }
  if (f.fd < 0) {
    std::string tmp = dir + "/" + tmpstem() + "XXXXXX.part";
    const int fd = mkostemps(&tmp[0], 5, O_CLOEXEC);
    if (fd < 0) return failed(create, errno, english(errno));
    f.fd = fd, f.tmp = tmp;
    // mkstemp makes the file private; an export gets the usual permissions
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
  }

  // only a disk that counts blocks can say it is too small
  struct statvfs v;
  if (need > 0 && fstatvfs(f.fd, &v) == 0 && v.f_blocks > 0) {
    const long long have = (long long)v.f_bavail * (long long)v.f_frsize;
    if (need > have) {
      saved s = failed(room, ENOSPC,
                       english(ENOSPC) + ": the file needs at least " + amount(need, true) + ", " +
                           amount(have, false) + " is free");
      s.need = need, s.have = have;
      return s;
    }
  }

  fdout o{f.fd, 0};
  failure why;
  try {
    why = fill(fdwrite, &o);
  } catch (const std::bad_alloc&) {
    why = "";
    if (!o.eno) o.eno = ENOMEM;
  } catch (const std::exception& e) {
    why = e.what();
  } catch (...) {
    why = "the file's bytes could not be made";
  }
  // a full disk may only show at fsync or close
  if (!why && fsync(f.fd) != 0) o.eno = errno, why = "";
  if (!f.tmp.empty()) {
    const int fd = f.fd;
    f.fd = -1;
    if (close(fd) != 0 && !why) o.eno = errno, why = "";
  }
  if (why) {
    // the system's reason for a failed write over the encoder's "could not be written"
    if (o.eno) return failed(write, o.eno, english(o.eno));
    return failed(write, 0, why->empty() ? "the bytes could not be written" : *why);
  }

  int err = 0; // 0: every name is taken
  for (int n = 1; n <= 10000; n++) {
    const std::string dst = dir + "/" + name(n);
    const int e = f.tmp.empty() ? linkto(f.fd, dst) : claim(f.tmp, dst);
    if (e == EEXIST) continue;
    if (e) {
      err = e;
      break;
    }
    f.tmp.clear(); // moved
    if (f.fd >= 0) {
      const int fd = f.fd;
      f.fd = -1;
      if (close(fd) != 0) {
        const int c = errno;
        unlink(dst.c_str());
        return failed(write, c, english(c));
      }
    }
    return {true, dst, ""};
  }
  return failed(step::name, err, err ? english(err) : "every name is taken");
}

saved put(const std::string& dir, const std::function<std::string(int)>& name, const fill_fn& fill,
          long long need) {
  try {
    return put1(dir, name, fill, need);
  } catch (const std::bad_alloc&) {
    return failed(write, ENOMEM, english(ENOMEM));
  } catch (const std::exception& e) {
    return failed(write, 0, e.what());
  } catch (...) {
    return failed(write, 0, "the file's bytes could not be made");
  }
}

static unsigned serial; // the temporaries this process made

saved over(const std::string& path, const std::string& bytes) {
  saved r{false, "", "", create, 0};
  auto fail = [&](step at, const std::string& what) {
    r.at = at, r.eno = errno, r.why = what + ": " + english(errno);
    return r;
  };
  // a link is followed to the file it names, so that the link stays
  std::string real = path;
  if (char* p = realpath(path.c_str(), nullptr)) real = p, free(p);
  const std::size_t slash = real.rfind('/');
  const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : real.substr(0, slash);
  const std::string base = slash == std::string::npos ? real : real.substr(slash + 1);
  if (base.empty()) return errno = EISDIR, fail(create, "cannot write " + path);
  const int d = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (d < 0) return fail(create, "cannot open the folder " + dir);
  struct closer {
    int fd;
    ~closer() { close(fd); }
  } dc{d};
  struct stat st {};
  const bool had = fstatat(d, base.c_str(), &st, 0) == 0;
  if (had && !S_ISREG(st.st_mode)) return errno = S_ISDIR(st.st_mode) ? EISDIR : EINVAL, fail(create, path + " is not a file");
  file f;
  std::string tmp;
  for (int i = 0; i < 100 && f.fd < 0; i++) {
    char b[64];
    std::snprintf(b, sizeof b, ".%d-%u.part", int(getpid()), unsigned(time(nullptr)) * 2654435761u + unsigned(i) + unsigned(++serial) * 40503u);
    tmp = "." + base.substr(0, 100) + b;
    f.fd = openat(d, tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (f.fd < 0 && errno != EEXIST) return fail(create, "cannot make a file in " + dir);
  }
  if (f.fd < 0) return fail(create, "cannot make a file in " + dir);
  struct unlinker {
    int d;
    const std::string& name;
    bool keep = false;
    ~unlinker() {
      if (!keep) unlinkat(d, name.c_str(), 0);
    }
  } un{d, tmp};
  if (had && fchmod(f.fd, st.st_mode & 07777) != 0) return fail(write, "cannot keep the permissions of " + path);
  fdout o{f.fd, 0};
  if (!fdwrite(&o, bytes.data(), bytes.size())) return errno = o.eno, fail(write, "cannot write " + path);
  if (fsync(f.fd) != 0) return fail(write, "cannot write " + path);
  const int fd = f.fd;
  f.fd = -1;
  if (close(fd) != 0) return fail(write, "cannot write " + path);
  if (renameat(d, tmp.c_str(), d, base.c_str()) != 0) return fail(name, "cannot put the file in place as " + path);
  un.keep = true;
  if (fsync(d) != 0 && errno != EINVAL) return fail(write, "cannot sync the folder " + dir);
  r.ok = true, r.at = made, r.path = real;
  return r;
}

} // namespace save
