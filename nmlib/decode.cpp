#include "decode.h"

#include <SDL_mixer.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <vector>

#include "confine.h"
#include "fail.h"
#include "img.h"
#include "px.h"

#ifndef MIRUTERA_DECODER_PATH
#define MIRUTERA_DECODER_PATH "/usr/libexec/nmlib1/mirutera-decode"
#endif

namespace nm::dec {

const confine::names names{MIRUTERA_DECODER_PATH, "MIRUTERA_DECODER", "mirutera-answer"};

static std::atomic<double> lim_sec{10}, lim_mb{1024};

void limits(double seconds, double megabytes) { lim_sec = seconds, lim_mb = megabytes; }

static std::string secs() { return im_num(lim_sec) + " s"; }
// what a helper may grow by for one job: the decoder's image, the
// converted one and its workings, and the file itself
static double room() { return 4 * lim_mb + 128; }

std::uint64_t incap() { return std::uint64_t(lim_mb * 1048576.0); }

fd_own& fd_own::operator=(fd_own&& o) noexcept {
  std::swap(fd, o.fd);
  return *this;
}
fd_own::~fd_own() {
  if (fd >= 0) close(fd);
}

// the reason, also as SDL's error, where opening the file would have left one
[[noreturn]] static void refuse(const char* fn, const std::string& why) {
  SDL_SetError("%s", why.c_str());
  nmfail(fn, why);
}

// an open that may never return (a stalled network or FUSE file system):
// made on a thread of the opener's, waited on until the time limit. one
// given up on closes what it opens when it comes back. the threads stay
// for the next opens (starting one at every call would cost, and race a
// fork); one more starts only when all are busy, as a stalled one stays
struct opening {
  std::string path;
  bool done = false, late = false;
  int fd = -1, err = 0;
  struct stat st {};
};
static pthread_mutex_t omu = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t ocv = PTHREAD_COND_INITIALIZER, odone = PTHREAD_COND_INITIALIZER;
static std::vector<std::shared_ptr<opening>>& oq = *new std::vector<std::shared_ptr<opening>>;
static int oidle = 0;
static pid_t opid = 0; // the process the threads belong to: a forked child has none

static void* opener(void*) {
  pthread_mutex_lock(&omu);
  for (;;) {
    while (oq.empty()) {
      oidle++;
      pthread_cond_wait(&ocv, &omu);
      oidle--;
    }
    auto o = oq.front();
    oq.erase(oq.begin());
    pthread_mutex_unlock(&omu);
    const int fd = open(o->path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    struct stat st {};
    const int e = fd < 0 ? errno : fstat(fd, &st) != 0 ? errno : 0;
    pthread_mutex_lock(&omu);
    if (o->late) {
      if (fd >= 0) close(fd);
    } else {
      o->fd = fd, o->err = e, o->st = st, o->done = true;
      pthread_cond_broadcast(&odone);
    }
  }
}

fd_own openin(const char* fn, const std::string& path) {
  const std::string at = quote(path) + ": ";
  static pthread_once_t once = PTHREAD_ONCE_INIT;
  pthread_once(&once, [] {
    pthread_atfork([] { pthread_mutex_lock(&omu); }, [] { pthread_mutex_unlock(&omu); },
                   [] {
                     omu = PTHREAD_MUTEX_INITIALIZER;
                     ocv = PTHREAD_COND_INITIALIZER, odone = PTHREAD_COND_INITIALIZER;
                   });
  });
  auto o = std::make_shared<opening>();
  o->path = path;
  pthread_mutex_lock(&omu);
  if (opid != getpid()) {
    // the parent's threads are not in this process, nor its opens
    oq.clear();
    oidle = 0;
    opid = getpid();
  }
  oq.push_back(o);
  if (oidle > 0) {
    pthread_cond_signal(&ocv);
  } else {
    pthread_t t;
    if (const int e = pthread_create(&t, nullptr, opener, nullptr)) {
      oq.pop_back();
      pthread_mutex_unlock(&omu);
      refuse(fn, at + "cannot open it: no thread to open it on (" + std::strerror(e) + ")");
    }
    pthread_detach(t);
  }
  timespec end;
  clock_gettime(CLOCK_REALTIME, &end);
  const double lim = lim_sec;
  end.tv_sec += time_t(lim);
  end.tv_nsec += long((lim - std::floor(lim)) * 1e9);
  if (end.tv_nsec >= 1000000000L) end.tv_sec++, end.tv_nsec -= 1000000000L;
  while (!o->done && pthread_cond_timedwait(&odone, &omu, &end) != ETIMEDOUT) {
  }
  if (!o->done) {
    o->late = true;
    for (auto i = oq.begin(); i != oq.end(); ++i)
      if (*i == o) {
        oq.erase(i);
        break;
      }
    pthread_mutex_unlock(&omu);
    refuse(fn, at + "opening it took longer than " + secs() + " (a stalled file system?)");
  }
  pthread_mutex_unlock(&omu);
  fd_own f(o->fd);
  if (f.fd < 0 || o->err) refuse(fn, at + std::strerror(o->err));
  const struct stat st = o->st;
  if (!S_ISREG(st.st_mode))
    refuse(fn, at + "not a file but " +
                   (S_ISDIR(st.st_mode) ? "a folder" : S_ISFIFO(st.st_mode) ? "a pipe" : S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) ? "a device" : "a socket") +
                   ": only files are read");
  if (std::uint64_t(st.st_size) > incap())
    refuse(fn, at + "the file is " + im_num(std::ceil(double(st.st_size) / 1048576.0)) + " MB, over the limit of " +
                   im_num(lim_mb) + " MB");
  return f;
}

fd_own memin(const char* fn, const void* p, std::size_t n, bool seal) {
  fd_own f(memfd_create("mirutera-input", MFD_CLOEXEC | MFD_ALLOW_SEALING));
  if (f.fd < 0) nmfail(fn, std::string("memfd_create: ") + std::strerror(errno));
  memput(fn, f, p, n);
  if (seal) memseal(f);
  return f;
}

void memput(const char* fn, const fd_own& f, const void* p, std::size_t n) {
  if (!confine::put(f.fd, p, n)) nmfail(fn, std::string("cannot hand the bytes over: ") + std::strerror(errno));
}

// the helper reads what was given, and cannot change it
void memseal(const fd_own& f) { fcntl(f.fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL); }

// the reason a helper that did not answer gives
static std::string failed(const char* what, const std::string& how) {
  return std::string("the ") + what + " decoder failed on this " + (what[0] == 'i' ? "file" : "piece") + " (" +
         (how.empty() ? std::string("it ended without a word") : how) + ")";
}

// SDL's surface calls, which take its format lock: a fork while another
// thread is inside one would leave the child's copy of that lock held for
// good. held here around them, and by the fork itself, so that no fork
// catches one half done
static pthread_mutex_t sdlmu = PTHREAD_MUTEX_INITIALIZER;
struct sdl_guard {
  sdl_guard() {
    static pthread_once_t once = PTHREAD_ONCE_INIT;
    pthread_once(&once, [] {
      pthread_atfork([] { pthread_mutex_lock(&sdlmu); }, [] { pthread_mutex_unlock(&sdlmu); },
                     [] { sdlmu = PTHREAD_MUTEX_INITIALIZER; });
    });
    pthread_mutex_lock(&sdlmu);
  }
  ~sdl_guard() { pthread_mutex_unlock(&sdlmu); }
  sdl_guard(const sdl_guard&) = delete;
  sdl_guard& operator=(const sdl_guard&) = delete;
};

// the name's extension, which SDL2_image needs for the formats it knows by
// it alone (TGA): letters and digits after the last dot, or ""
static std::string extension(const std::string& filename) {
  const size_t slash = filename.rfind('/'), dot = filename.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  const std::string e = filename.substr(dot + 1);
  if (e.empty() || e.size() > 8) return "";
  for (char c : e)
    if (!std::isalnum(static_cast<unsigned char>(c))) return "";
  return e;
}

surf_ptr image(const std::string& filename, Uint32 f) {
  const std::string at = quote(filename) + ": ";
  fd_own in = openin("iload", filename);
  std::vector<std::uint8_t> args(20);
  const double mb = lim_mb;
  const std::uint64_t cap = incap();
  std::memcpy(&args[0], &f, 4);
  std::memcpy(&args[4], &mb, 8);
  std::memcpy(&args[12], &cap, 8);
  const std::string ext = extension(filename);
  args.insert(args.end(), ext.begin(), ext.end());
  confine::res r = confine::ask(names, 'I', args, in.fd, lim_sec, room());
  in = fd_own();
  if (r.st == confine::nostart) nmfail("iload", at + "cannot start the decoder: " + r.why);
  if (r.st == confine::late) nmfail("iload", at + "the decoder did not finish in " + secs());
  if (r.st == confine::died) nmfail("iload", at + failed("image", r.why));
  if (r.code != 0) {
    // the decoder's message, also as SDL's error here, where it would have been
    SDL_SetError("%s", r.why.c_str());
    nmfail("iload", at + r.why);
  }
  const std::string bad = at + "the decoder's answer is not an image of this display's format";
  im_wire h;
  if (r.len < sizeof h || pread(r.fd, &h, sizeof h, 0) != ssize_t(sizeof h)) nmfail("iload", bad);
  const bool fits = h.w >= 0 && h.h >= 0 && h.fmt == f && double(h.w) * h.h * 4 <= mb * 1048576.0;
  surf_ptr d;
  // the surface goes under the lock too, on every way out
  const auto fail = [&](const std::string& why) {
    {
      sdl_guard g;
      d.reset();
    }
    nmfail("iload", why);
  };
  {
    sdl_guard g;
    // the format kept made, so that freeing the last image of it (in the
    // caller's code, outside this lock) never unmakes it under SDL's lock
    static SDL_PixelFormat* kept = nullptr;
    if (!kept || kept->format != f) {
      if (kept) SDL_FreeFormat(kept);
      kept = SDL_AllocFormat(f);
    }
    if (fits) d.reset(SDL_CreateRGBSurfaceWithFormat(0, h.w, h.h, 0, f));
  }
  if (!d) nmfail("iload", bad);
  const size_t row = size_t(h.w) * d->format->BytesPerPixel, pal = sizeof(SDL_Color) * size_t(std::max(h.ncol, 0));
  if (r.len != sizeof h + pal + row * size_t(h.h)) fail(bad);
  off_t pos = off_t(sizeof h);
  std::vector<SDL_Color> cs;
  if (pal) {
    cs.resize(size_t(h.ncol));
    if (pread(r.fd, cs.data(), pal, pos) != ssize_t(pal)) fail(bad);
    pos += off_t(pal);
  }
  if (size_t(d->pitch) == row) {
    // one read for the lot, in pieces the kernel takes
    for (size_t got = 0, all = row * size_t(h.h); got < all;) {
      const ssize_t n = pread(r.fd, static_cast<Uint8*>(d->pixels) + got, std::min<size_t>(all - got, 1 << 30), pos + off_t(got));
      if (n <= 0) fail(bad);
      got += size_t(n);
    }
  } else {
    for (int y = 0; y < h.h; y++, pos += off_t(row))
      if (pread(r.fd, px::row(d.get(), y), row, pos) != ssize_t(row)) fail(bad);
  }
  sdl_guard g;
  if (pal && d->format->palette) SDL_SetPaletteColors(d->format->palette, cs.data(), 0, std::min(h.ncol, d->format->palette->ncolors));
  if (h.haskey) SDL_SetColorKey(d.get(), SDL_TRUE, h.key);
  SDL_SetSurfaceBlendMode(d.get(), SDL_BlendMode(h.blend));
  SDL_SetSurfaceColorMod(d.get(), h.cm[0], h.cm[1], h.cm[2]);
  SDL_SetSurfaceAlphaMod(d.get(), h.am);
  if (h.rle) SDL_SetSurfaceRLE(d.get(), 1);
  return d;
}

// -- music: the helper's samples as a stream of plain PCM behind a WAV
// header of our own, so the mixer here reads nothing a file made. the
// mixer's own music calls (halt, playing, the finished hook) work on it
// as on any piece

namespace {
constexpr Sint64 HEAD = 44;

struct pcm {
  std::unique_ptr<confine::player> p;
  Uint8 head[HEAD];
  Sint64 pos = 0, len = 0;
  int frame = 4;
  bool loading = true; // the mixer reads the header only
  bool eof = false;
  double stall = 0;    // when the samples stopped coming
  double limit = 10;
};

double mono() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return double(t.tv_sec) + t.tv_nsec * 1e-9;
}

pcm* of(SDL_RWops* rw) { return static_cast<pcm*>(rw->hidden.unknown.data1); }

Sint64 pcm_size(SDL_RWops* rw) { return HEAD + of(rw)->len; }

Sint64 pcm_seek(SDL_RWops* rw, Sint64 off, int whence) {
  pcm* s = of(rw);
  const Sint64 to = whence == RW_SEEK_SET ? off : whence == RW_SEEK_CUR ? s->pos + off : HEAD + s->len + off;
  if (to < 0) return SDL_SetError("seek before the start");
  return s->pos = to;
}

// the samples in the order the helper made them, wherever the mixer
// thinks it reads; silence while they are late, the end when they end
size_t pcm_read(SDL_RWops* rw, void* dst, size_t size, size_t num) {
  pcm* s = of(rw);
  auto* d = static_cast<Uint8*>(dst);
  const size_t all = size * num;
  size_t n = 0;
  while (n < all && s->pos < HEAD) d[n++] = s->head[s->pos++];
  if (n < all && !s->loading && !s->eof) {
    while (n < all) {
      const ssize_t k = recv(s->p->data, d + n, all - n, MSG_DONTWAIT);
      if (k < 0 && errno == EINTR) continue;
      if (k > 0) {
        n += size_t(k), s->pos += k, s->stall = 0;
        continue;
      }
      if (k == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
        s->eof = true;
        break;
      }
      // late: silence in whole frames, and the piece ends when the
      // helper has stalled for the time limit
      const double t = mono();
      if (!s->stall) s->stall = t;
      if (t - s->stall > s->limit) {
        s->eof = true;
        break;
      }
      if ((all - n) % size_t(s->frame) == 0) {
        std::memset(d + n, 0, all - n);
        s->pos += Sint64(all - n);
        n = all;
      } else {
        pollfd q{s->p->data, POLLIN, 0};
        poll(&q, 1, 5);
      }
    }
  }
  return size ? n / size : 0;
}

size_t pcm_write(SDL_RWops*, const void*, size_t, size_t) { return 0; }

int pcm_close(SDL_RWops* rw) {
  delete of(rw);
  SDL_FreeRW(rw);
  return 0;
}
} // namespace

mus_ptr music(const char* fn, int in, int plays) {
  int freq = MIX_DEFAULT_FREQUENCY, ch = MIX_DEFAULT_CHANNELS;
  Uint16 fmt = MIX_DEFAULT_FORMAT;
  Mix_QuerySpec(&freq, &fmt, &ch);
  confine::played r = confine::play(names, in, freq, ch, plays, incap(), lim_sec, room());
  if (r.st == confine::nostart) nmfail(fn, "cannot start the music decoder: " + r.why);
  if (r.st == confine::late) nmfail(fn, "the decoder did not finish in " + secs());
  if (r.st == confine::died) nmfail(fn, failed("music", r.why));
  if (r.refused) {
    SDL_SetError("%s", r.why.c_str());
    nmfail(fn, "cannot load the music: " + r.why);
  }
  auto s = std::make_unique<pcm>();
  s->p = std::move(r.p);
  s->frame = 2 * ch;
  s->limit = lim_sec;
  // as long as a WAV can say: the piece ends when its samples do
  s->len = (0xFFFFFFFFLL - HEAD) / s->frame * s->frame;
  auto w32 = [&](int o, Uint32 x) { for (int i = 0; i < 4; i++) s->head[o + i] = Uint8(x >> 8 * i); };
  auto w16 = [&](int o, int x) { s->head[o] = Uint8(x), s->head[o + 1] = Uint8(x >> 8); };
  std::memcpy(&s->head[0], "RIFF", 4);
  w32(4, Uint32(36 + s->len));
  std::memcpy(&s->head[8], "WAVEfmt ", 8);
  w32(16, 16), w16(20, 1), w16(22, ch), w32(24, Uint32(freq)), w32(28, Uint32(freq * s->frame)), w16(32, s->frame), w16(34, 16);
  std::memcpy(&s->head[36], "data", 4);
  w32(40, Uint32(s->len));
  SDL_RWops* rw = SDL_AllocRW();
  if (!rw) nmfail(fn, std::string("no stream: ") + SDL_GetError());
  rw->size = pcm_size, rw->seek = pcm_seek, rw->read = pcm_read, rw->write = pcm_write, rw->close = pcm_close;
  rw->type = SDL_RWOPS_UNKNOWN;
  pcm* raw = s.release();
  rw->hidden.unknown.data1 = raw;
  mus_ptr m(Mix_LoadMUSType_RW(rw, MUS_WAV, 1)); // closed by the mixer even on failure
  if (!m) nmfail(fn, std::string("cannot load the music: ") + Mix_GetError());
  raw->loading = false;
  return m;
}

} // namespace nm::dec
