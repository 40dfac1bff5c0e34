#include "save.h"

#include <dirent.h>
#include <fcntl.h>
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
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

struct dirhold {
  int fd = -1;
  ~dirhold() {
    if (fd >= 0) close(fd);
  }
};

// the file being made: closed, and its names removed, on every way out that
// did not hand it over
struct file {
  int dir = -1;    // the folder, opened once: a rename of it moves nothing under us
  int fd = -1;
  std::string tmp; // the named temporary; empty for an unnamed file
  ~file() {
    if (fd >= 0) close(fd);
    if (!tmp.empty()) unlinkat(dir, tmp.c_str(), 0);
  }
};

// what abandon() removes: the temporary of the save under way and a name
// it reserved, in fixed storage so that nothing need be allocated then
struct pending {
  std::atomic<bool> busy{false};
  std::atomic<int> dir{-1};
  char tmp[256] = {};
  char res[256] = {};
} now;

void hold(int dir, const std::string& tmp) {
  std::snprintf(now.tmp, sizeof now.tmp, "%s", tmp.c_str());
  now.res[0] = 0;
  now.dir = dir;
}
} // namespace

#ifdef MIRUTERA_OLDER
long (*writefn)(int, const void*, size_t) = [](int fd, const void* data, size_t n) { return long(::write(fd, data, n)); };
int (*renamefn)(int, const char*, int, const char*, unsigned) = renameat2;
int (*linkfn)(int, const char*, int, const char*, int) = linkat;
#else // the program calls the system's own
static long writefn(int fd, const void* data, size_t n) { return long(::write(fd, data, n)); }
static int renamefn(int od, const char* o, int nd, const char* n, unsigned f) { return renameat2(od, o, nd, n, f); }
static int linkfn(int od, const char* o, int nd, const char* n, int f) { return linkat(od, o, nd, n, f); }
#endif

std::string english(int eno) {
  static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(0));
  if (c) return strerror_l(eno, c);
  return "error " + std::to_string(eno);
}

// s from one charset to another; a byte the source does not hold as one
// character becomes the replacement (U+FFFD, or ? where the target lacks it)
static std::string convert(const std::string& s, const char* to, const char* from, const char* repl) {
  iconv_t cd = iconv_open(to, from);
  if (cd == iconv_t(-1)) return s;
  std::string out(s.size() * 4 + 16, '\0');
  char* in = const_cast<char*>(s.data());
  size_t inleft = s.size(), outleft = out.size();
  char* o = &out[0];
  const size_t rl = std::strlen(repl);
  while (inleft) {
    if (iconv(cd, &in, &inleft, &o, &outleft) != size_t(-1)) break;
    if (errno != EILSEQ && errno != EINVAL) break;
    if (outleft < rl) break;
    std::memcpy(o, repl, rl), o += rl, outleft -= rl;
    // past the character that did not go: a whole UTF-8 one, else a byte
    size_t k = 1;
    if (!std::strcmp(from, "UTF-8")) {
      const unsigned char c = static_cast<unsigned char>(*in);
      k = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
      k = std::min(k, inleft);
    }
    in += k, inleft -= k;
  }
  iconv(cd, nullptr, nullptr, &o, &outleft); // the target's closing shift, if any
  iconv_close(cd);
  out.resize(out.size() - outleft);
  return out;
}

static bool plain(const char* cs) { return !cs || !std::strcmp(cs, "UTF-8") || !std::strcmp(cs, "ANSI_X3.4-1968"); }

std::string utf8(const std::string& s) {
  const char* cs = nl_langinfo(CODESET);
  if (plain(cs)) return s;
  return convert(s, "UTF-8", cs, "\xEF\xBF\xBD");
}

std::string native(const std::string& s) {
  const char* cs = nl_langinfo(CODESET);
  if (plain(cs)) return s;
  return convert(s, cs, "UTF-8", "?");
}

std::string local(int eno) { return utf8(std::strerror(eno)); }

std::string quoted(const std::string& s) {
  std::string out;
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const size_t n = s.size();
  char hex[8];
  for (size_t i = 0; i < n;) {
    const unsigned c = p[i];
    // the length of a well-formed UTF-8 character here, 0 if none
    size_t k = c < 0x80 ? 1 : c >= 0xC2 && c < 0xE0 ? 2 : c >= 0xE0 && c < 0xF0 ? 3 : c >= 0xF0 && c < 0xF5 ? 4 : 0;
    if (k > 1) {
      if (i + k > n) k = 0;
      for (size_t j = 1; k && j < k; j++)
        if ((p[i + j] & 0xC0) != 0x80) k = 0;
      if (k == 3 && ((c == 0xE0 && p[i + 1] < 0xA0) || (c == 0xED && p[i + 1] >= 0xA0))) k = 0;
      if (k == 4 && ((c == 0xF0 && p[i + 1] < 0x90) || (c == 0xF4 && p[i + 1] >= 0x90))) k = 0;
      if (k == 2 && c == 0xC2 && p[i + 1] < 0xA0) k = 0; // C1 controls
    }
    if (k == 1 && c >= 0x20 && c != 0x7F && c != '\\') {
      out += char(c);
    } else if (k > 1) {
      out.append(s, i, k);
    } else {
      const char* named = c == '\n' ? "\\n" : c == '\t' ? "\\t" : c == '\r' ? "\\r" : c == '\\' ? "\\\\" : nullptr;
      if (named) {
        out += named;
      } else {
        std::snprintf(hex, sizeof hex, "\\x%02X", c);
        out += hex;
      }
      k = 1;
    }
    i += k;
  }
  return out;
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

// what the file system answers when it lacks a way of naming, rather than
// refusing this name
static bool lacks(int e) { return e == EINVAL || e == ENOSYS || e == EPERM || e == EOPNOTSUPP; }

// how the named temporary got its name, the first way the file system has
enum way { noreplace, hardlink, reserve };

// the same file under both names: a name we reserved is still ours
static bool same(int dir, const char* n, int fd) {
  struct stat a, b;
  return fstatat(dir, n, &a, AT_SYMLINK_NOFOLLOW) == 0 && fstat(fd, &b) == 0 && a.st_ino == b.st_ino &&
         a.st_dev == b.st_dev;
}

// moves tmp to dst unless dst exists; 0, EEXIST, or why not with the step
// in step. rename with RENAME_NOREPLACE does it in one step; without it a
// hard link fails on an existing name just as safely; without links (FAT,
// exFAT) the name is reserved by creating it exclusively, and the whole file
// renamed over the reservation, which is ours
static int claim(int dir, const std::string& tmp, const std::string& dst, way& w, std::string& step) {
  if (w == noreplace) {
    if (renamefn(dir, tmp.c_str(), dir, dst.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (!lacks(errno)) return step = "rename", errno;
    w = hardlink;
  }
  if (w == hardlink) {
    if (linkfn(dir, tmp.c_str(), dir, dst.c_str(), 0) == 0) {
      unlinkat(dir, tmp.c_str(), 0);
      return 0;
    }
    if (!lacks(errno) && errno != EMLINK) return step = "link", errno;
    w = reserve;
  }
  const int r = openat(dir, dst.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (r < 0) return step = "reserve the name", errno;
  std::snprintf(now.res, sizeof now.res, "%s", dst.c_str());
  if (renameat(dir, tmp.c_str(), dir, dst.c_str()) != 0) {
    const int e = errno;
    if (same(dir, dst.c_str(), r)) unlinkat(dir, dst.c_str(), 0);
    now.res[0] = 0;
    close(r);
    return step = "rename over the reserved name", e;
  }
  now.res[0] = 0;
  close(r);
  return 0;
}

// gives the unnamed file fd the name dst unless dst exists: AT_EMPTY_PATH
// where we may (it needs CAP_DAC_READ_SEARCH), else through /proc
static int linkto(int fd, int dir, const std::string& dst) {
  if (linkat(fd, "", dir, dst.c_str(), AT_EMPTY_PATH) == 0) return 0;
  if (errno == EEXIST) return EEXIST;
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  if (linkat(AT_FDCWD, self.c_str(), dir, dst.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
  return errno;
}

static const char PREFIX[] = ".mirutera-export-";

// the machine's name as it can stand in a file name: the temporary says
// where it was made, for whoever finds one
static std::string host() {
  char h[256] = {};
  if (gethostname(h, sizeof h - 1) != 0) return "localhost";
  std::string out;
  for (const char* p = h; *p && out.size() < 64; p++)
    if (std::isalnum(static_cast<unsigned char>(*p)) || *p == '.' || *p == '-') out += *p;
  return out.empty() ? "localhost" : out;
}

std::string tmpstem() { return PREFIX + host() + "-" + std::to_string(getpid()) + "-"; }

// a lock on the whole file, held by this open file description: the
// writer's write lock holds across PID namespaces and, where the file
// system shares locks (NFS), across machines, and goes when the writer is
// gone however it died. 0, or why not (EAGAIN: someone holds one)
static int lock(int fd, short type = F_WRLCK) {
  struct flock l {};
  l.l_type = type;
  l.l_whence = SEEK_SET;
  return fcntl(fd, F_OFD_SETLK, &l) == 0 ? 0 : errno;
}

// .mirutera-export-*.part that nobody writes (its writer was killed):
// removed. one whose lock is held stays, and so does any that cannot be
// locked (a file system without locks cannot say)
static void sweep(int dir) {
  const int d2 = dup(dir);
  if (d2 < 0) return;
  DIR* d = fdopendir(d2);
  if (!d) {
    close(d2);
    return;
  }
  rewinddir(d);
  const std::string pre = PREFIX;
  while (const dirent* e = readdir(d)) {
    const std::string n = e->d_name;
    if (n.size() < pre.size() + 5 || n.compare(0, pre.size(), pre) != 0 || n.compare(n.size() - 5, 5, ".part") != 0)
      continue;
    // a read lock is refused while the writer holds its write lock, and
    // needs the file only readable
    const int fd = openat(dir, n.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && lock(fd, F_RDLCK) == 0 && same(dir, n.c_str(), fd))
      unlinkat(dir, n.c_str(), 0);
    close(fd);
  }
  closedir(d);
}

// six letters and digits from the system's randomness, the clock failing it
static std::string six() {
  static const char A[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  unsigned char b[6];
  if (getrandom(b, sizeof b, GRND_NONBLOCK) != ssize_t(sizeof b)) {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    unsigned long long v = (unsigned long long)t.tv_nsec * 0x9E3779B97F4A7C15ull ^ (unsigned long long)getpid();
    for (auto& c : b) c = (unsigned char)(v >> 56), v *= 0x100000001B3ull, v ^= (unsigned long long)t.tv_sec;
  }
  std::string s;
  for (unsigned char c : b) s += A[c % 62];
  return s;
}

// the named temporary, created anew and locked; a sweep in another process
// may take a new one before its lock is on: then another name
static int temporary(file& f) {
  int e = EEXIST;
  for (int tries = 0; tries < 100; tries++) {
    const std::string n = tmpstem() + six() + ".part";
    // the usual permissions through the umask, as any new file
    const int fd = openat(f.dir, n.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0) {
      e = errno;
      if (e == EEXIST) continue;
      return e;
    }
    const int l = lock(fd);
    if (l == EAGAIN || l == EACCES || (l == 0 && !same(f.dir, n.c_str(), fd))) {
      close(fd);
      continue;
    }
    // without locks a sweep cannot take it either
    f.fd = fd, f.tmp = n;
    hold(f.dir, n);
    return 0;
  }
  return e;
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

// fsync of a folder, where the file system does it: some (FUSE) answer that
// they cannot, which says nothing of the name
static int syncdir(int dir) {
  if (fsync(dir) == 0) return 0;
  const int e = errno;
  return e == EINVAL || e == ENOSYS || e == EOPNOTSUPP || e == EROFS || e == EBADF ? 0 : e;
}

// the folder's path: as given while it still names the folder, else as it
// is now (renamed during the write), where /proc can say
static std::string where(int dir, const std::string& given) {
  struct stat a, b;
  if (stat(given.c_str(), &a) == 0 && fstat(dir, &b) == 0 && a.st_ino == b.st_ino && a.st_dev == b.st_dev)
    return given;
  const std::string self = "/proc/self/fd/" + std::to_string(dir);
  char buf[4096];
  const ssize_t n = readlink(self.c_str(), buf, sizeof buf);
  if (n <= 0 || size_t(n) >= sizeof buf || buf[0] != '/') return given;
  std::string cur(buf, size_t(n));
  // a folder removed meanwhile reads "PATH (deleted)": the path given then
  if (cur.size() > 10 && cur.compare(cur.size() - 10, 10, " (deleted)") == 0) return given;
  return cur;
}

// the file to write, unnamed where it can be (which needs /proc for its
// name at the end), else a named temporary. nothing when it is open
static std::optional<saved> opened(file& f, int dir, bool named) {
  if (!named && access("/proc/self/fd", X_OK) == 0) {
    f.fd = openat(dir, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    const int e = errno;
    // the file system has no unnamed files: a named one then
    if (f.fd < 0 && e != EOPNOTSUPP && e != EISDIR && e != EINVAL) return failed(create, e, english(e));
  }
  if (f.fd < 0)
    if (const int e = temporary(f)) return failed(create, e, english(e));
  return std::nullopt;
}

// too little room for need bytes; only a disk that counts blocks can say it
// is too small
static std::optional<saved> cramped(int fd, long long need) {
  struct statvfs v;
  if (need > 0 && fstatvfs(fd, &v) == 0 && v.f_blocks > 0) {
    const long long have = (long long)v.f_bavail * (long long)v.f_frsize;
    if (need > have) {
      saved s = failed(room, ENOSPC,
                       english(ENOSPC) + ": the file needs at least " + amount(need, true) + ", " +
                           amount(have, false) + " is free");
      s.need = need, s.have = have;
      return s;
    }
  }
  return std::nullopt;
}

// the bytes from fill into fd, on the disk. nothing when they are there
static std::optional<saved> filled(int fd, const fill_fn& fill) {
  fdout o{fd, 0};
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
  if (!why && fsync(fd) != 0) o.eno = errno, why = "";
  if (why) {
    // the system's reason for a failed write over the encoder's "could not be written"
    if (o.eno) return failed(write, o.eno, english(o.eno));
    return failed(write, 0, why->empty() ? "the bytes could not be written" : *why);
  }
  return std::nullopt;
}

// the written file given the first free name, which reaches the disk
// before the file is said to be there
static saved christen(file& f, int dirfd, const std::string& dir, const std::function<std::string(int)>& name) {
  int err = 0; // 0: every name is taken
  std::string what;
  way w = noreplace;
  for (int n = 1; n <= 10000; n++) {
    const std::string dst = name(n);
    const int e = f.tmp.empty() ? linkto(f.fd, dirfd, dst) : claim(dirfd, f.tmp, dst, w, what);
    if (e == EEXIST) continue;
    if (e) {
      err = e;
      break;
    }
    f.tmp.clear(); // moved; the lock goes with the descriptor once the name is safe
    now.dir = -1;
    const int s = syncdir(dirfd);
    const int fd = f.fd;
    f.fd = -1;
    const int c = close(fd) != 0 ? errno : 0;
    if (s || c) {
      unlinkat(dirfd, dst.c_str(), 0);
      if (s) return failed(write, s, "cannot sync the folder: " + english(s));
      return failed(write, c, english(c));
    }
    return {true, where(dirfd, dir) + "/" + dst, ""};
  }
  now.dir = -1;
  if (!err) return failed(step::name, 0, "every name is taken");
  return failed(step::name, err, what.empty() ? english(err) : "cannot " + what + ": " + english(err));
}

static saved put1(const std::string& dir, const std::function<std::string(int)>& name, const fill_fn& fill,
                  long long need, bool named) {
  dirhold d;
  d.fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (d.fd < 0) return failed(create, errno, english(errno));
  sweep(d.fd);
  file f;
  f.dir = d.fd;
  if (auto r = opened(f, d.fd, named)) return *r;
  if (auto r = cramped(f.fd, need)) return *r;
  if (auto r = filled(f.fd, fill)) return *r;
  return christen(f, d.fd, dir, name);
}

bool busy() { return now.busy; }

void abandon() {
  const int d = now.dir.exchange(-1);
  if (d < 0) return;
  if (now.res[0]) unlinkat(d, now.res, 0);
  if (now.tmp[0]) unlinkat(d, now.tmp, 0);
}

saved put(const std::string& dir, const std::function<std::string(int)>& name, const fill_fn& fill,
          long long need, bool named) {
  struct during {
    during() { now.busy = true; }
    ~during() { now.busy = false; }
  } d;
  try {
    saved s = put1(dir, name, fill, need, named);
    now.dir = -1;
    return s;
  } catch (const std::bad_alloc&) {
    now.dir = -1;
    return failed(write, ENOMEM, english(ENOMEM));
  } catch (const std::exception& e) {
    now.dir = -1;
    return failed(write, 0, e.what());
  } catch (...) {
    now.dir = -1;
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
