#include "decode.h"

#include <SDL_mixer.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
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

fd_own openin(const char* fn, const std::string& path) {
  const std::string at = quote(path) + ": ";
  fd_own f(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (f.fd < 0) refuse(fn, at + std::strerror(errno));
  struct stat st;
  if (fstat(f.fd, &st) != 0) refuse(fn, at + std::strerror(errno));
  if (!S_ISREG(st.st_mode))
    refuse(fn, at + "not a file but " +
                   (S_ISDIR(st.st_mode) ? "a folder" : S_ISFIFO(st.st_mode) ? "a pipe" : S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) ? "a device" : "a socket") +
                   ": only files are read");
  if (std::uint64_t(st.st_size) > incap())
    refuse(fn, at + "the file is " + im_num(std::ceil(double(st.st_size) / 1048576.0)) + " MB, over the limit of " +
                   im_num(lim_mb) + " MB");
  return f;
}

fd_own memin(const char* fn, const void* p, std::size_t n) {
  fd_own f(memfd_create("mirutera-input", MFD_CLOEXEC | MFD_ALLOW_SEALING));
  if (f.fd < 0) nmfail(fn, std::string("memfd_create: ") + std::strerror(errno));
  if (!confine::put(f.fd, p, n)) nmfail(fn, std::string("cannot hand the bytes over: ") + std::strerror(errno));
  // the helper reads what was given, and cannot change it
  fcntl(f.fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL);
  return f;
}

// the reason a helper that did not answer gives
static std::string failed(const char* what, const std::string& how) {
  return std::string("the ") + what + " decoder failed on this " + (what[0] == 'i' ? "file" : "piece") + " (" +
         (how.empty() ? std::string("it ended without a word") : how) + ")";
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
  surf_ptr d(h.w >= 0 && h.h >= 0 && h.fmt == f && double(h.w) * h.h * 4 <= mb * 1048576.0
                 ? SDL_CreateRGBSurfaceWithFormat(0, h.w, h.h, 0, f)
                 : nullptr);
  if (!d) nmfail("iload", bad);
  const size_t row = size_t(h.w) * d->format->BytesPerPixel, pal = sizeof(SDL_Color) * size_t(std::max(h.ncol, 0));
  if (r.len != sizeof h + pal + row * size_t(h.h)) nmfail("iload", bad);
  off_t pos = off_t(sizeof h);
  if (pal) {
    std::vector<SDL_Color> cs(size_t(h.ncol));
    if (pread(r.fd, cs.data(), pal, pos) != ssize_t(pal)) nmfail("iload", bad);
    if (d->format->palette) SDL_SetPaletteColors(d->format->palette, cs.data(), 0, std::min(h.ncol, d->format->palette->ncolors));
    pos += off_t(pal);
  }
  if (size_t(d->pitch) == row) {
    // one read for the lot, in pieces the kernel takes
    for (size_t got = 0, all = row * size_t(h.h); got < all;) {
      const ssize_t n = pread(r.fd, static_cast<Uint8*>(d->pixels) + got, std::min<size_t>(all - got, 1 << 30), pos + off_t(got));
      if (n <= 0) nmfail("iload", bad);
      got += size_t(n);
    }
  } else {
    for (int y = 0; y < h.h; y++, pos += off_t(row))
      if (pread(r.fd, px::row(d.get(), y), row, pos) != ssize_t(row)) nmfail("iload", bad);
  }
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
