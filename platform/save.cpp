#include "save.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace save {

namespace {
struct fdout {
  int fd;
  int eno;
};
} // namespace

static long sys_write(int fd, const void* data, size_t n) { return long(::write(fd, data, n)); }
long (*writefn)(int, const void*, size_t) = sys_write;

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

saved put(const std::string& dir, const std::function<std::string(int)>& name, const fill_fn& fill) {
  std::string tmp = dir + "/.mirutera-XXXXXX";
  int fd = mkostemp(&tmp[0], O_CLOEXEC);
  if (fd < 0) return {false, "", std::strerror(errno)};
  // mkstemp makes the file private; an export gets the usual permissions
  mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);

  fdout o{fd, 0};
  std::optional<std::string> why = fill(fdwrite, &o);
  // a full disk may only show at fsync or close
  if (!why && fsync(fd) != 0) o.eno = errno, why = "";
  if (close(fd) != 0 && !why) o.eno = errno, why = "";
  if (why) {
    unlink(tmp.c_str());
    // the system's reason for a failed write over the encoder's "could not be written"
    return {false, "", o.eno ? std::strerror(o.eno) : *why};
  }
  std::string err = "every name is taken";
  for (int n = 1; n <= 10000; n++) {
    std::string dst = dir + "/" + name(n);
    int e = claim(tmp, dst);
    if (e == 0) return {true, dst, ""};
    if (e != EEXIST) {
      err = std::strerror(e);
      break;
    }
  }
  unlink(tmp.c_str());
  return {false, "", err};
}

std::optional<long long> freespace(const std::string& dir) {
  struct statvfs v;
  if (statvfs(dir.c_str(), &v) != 0) return std::nullopt;
  return (long long)v.f_bavail * (long long)v.f_frsize;
}

} // namespace save
