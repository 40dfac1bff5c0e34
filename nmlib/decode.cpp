#include "decode.h"

#include <SDL_image.h>
#include <SDL_mixer.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

#include "base64.h"
#include "confine.h"
#include "fail.h"
#include "img.h"
#include "nmlibdat.h"
#include "px.h"

namespace nm::dec {

static double lim_sec = 10, lim_mb = 1024;

void limits(double seconds, double megabytes) { lim_sec = seconds, lim_mb = megabytes; }

static std::string secs() { return im_num(lim_sec) + " s"; }

// width and height from the header, for the formats whose header is read
// here; false when not known. the decoders allocate by these fields
static bool imhead(const std::string& file, Uint64& w, Uint64& h) {
  std::FILE* f = std::fopen(file.c_str(), "rb");
  if (!f) return false;
  std::vector<Uint8> b(1 << 18);
  b.resize(std::fread(b.data(), 1, b.size(), f));
  std::fclose(f);
  const size_t n = b.size();
  auto be16 = [&](size_t i) { return Uint64(b[i]) << 8 | b[i + 1]; };
  auto be32 = [&](size_t i) { return be16(i) << 16 | be16(i + 2); };
  auto le16 = [&](size_t i) { return Uint64(b[i + 1]) << 8 | b[i]; };
  auto le32 = [&](size_t i) { return le16(i + 2) << 16 | le16(i); };
  auto is = [&](const char* m) { return n >= std::strlen(m) && std::memcmp(b.data(), m, std::strlen(m)) == 0; };
  if (is("\x89PNG\r\n\x1a\n") && n >= 24) {
    w = be32(16), h = be32(20);
    return true;
  }
  if (is("qoif") && n >= 12) {
    w = be32(4), h = be32(8);
    return true;
  }
  if (is("BM") && n >= 26) {
    w = le32(18);
    Sint32 sh = Sint32(Uint32(le32(22)));
    h = sh < 0 ? Uint64(-Sint64(sh)) : Uint64(sh);
    w = Uint64(std::abs(Sint64(Sint32(Uint32(w)))));
    return true;
  }
  if (is("GIF8") && n >= 13) {
    // the first image's own size: past the colour table and the extensions
    w = le16(6), h = le16(8);
    size_t i = 13 + (b[10] & 0x80 ? 3u << ((b[10] & 7) + 1) : 0);
    // as the decoder reads: other bytes between blocks are stepped over
    while (i < n && b[i] != ';') {
      if (b[i] == ',' && i + 9 < n) {
        w = std::max(w, le16(i + 5)), h = std::max(h, le16(i + 7));
        break;
      }
      if (b[i] != '!') {
        i++;
        continue;
      }
      for (i += 2; i < n && b[i]; i += b[i] + 1) {
      }
      i++;
    }
    return true;
  }
  if (is("\xff\xd8")) {
    for (size_t i = 2; i + 9 < n && b[i] == 0xff;) {
      const Uint8 m = b[i + 1];
      if (m >= 0xc0 && m <= 0xcf && m != 0xc4 && m != 0xc8 && m != 0xcc) {
        h = be16(i + 5), w = be16(i + 7);
        return true;
      }
      i += 2 + be16(i + 2);
    }
  }
  return false;
}

// what the child sends back: the converted image and how it draws
namespace {
struct im_wire {
  Uint32 fmt, key;
  Sint32 w, h, blend, ncol;
  Uint8 haskey, rle, cm[3], am;
};
}

// the worker's side of iload: req is 'I', the display's format, the path
static int im_job(const std::vector<Uint8>& req, int fd) {
  Uint32 f;
  std::memcpy(&f, &req[1], 4);
  const std::string filename(req.begin() + 5, req.end());
  auto fail = [&](const char* e) {
    confine::put(fd, "E", 1);
    confine::put(fd, e, std::strlen(e));
    return 3;
  };
  surf_ptr img(IMG_Load(filename.c_str()));
  if (!img) return fail(IMG_GetError());
  surf_ptr out(SDL_ConvertSurfaceFormat(img.get(), f, 0));
  if (!out) return fail(SDL_GetError());
  img.reset();
  SDL_Surface* s = out.get();
  im_wire h{};
  h.fmt = s->format->format, h.w = s->w, h.h = s->h;
  h.haskey = SDL_HasColorKey(s) && SDL_GetColorKey(s, &h.key) == 0;
  h.rle = SDL_HasSurfaceRLE(s);
  SDL_BlendMode bm = SDL_BLENDMODE_NONE;
  SDL_GetSurfaceBlendMode(s, &bm);
  h.blend = bm;
  SDL_GetSurfaceColorMod(s, &h.cm[0], &h.cm[1], &h.cm[2]);
  SDL_GetSurfaceAlphaMod(s, &h.am);
  SDL_Palette* pal = s->format->palette;
  h.ncol = pal ? pal->ncolors : 0;
  if (!confine::put(fd, "I", 1) || !confine::put(fd, &h, sizeof h)) return 4;
  if (pal && !confine::put(fd, pal->colors, sizeof(SDL_Color) * size_t(pal->ncolors))) return 4;
  px::lock lk(s);
  if (!lk.ok) return 4;
  const size_t row = size_t(s->w) * s->format->BytesPerPixel;
  if (size_t(s->pitch) == row) return confine::put(fd, s->pixels, row * size_t(s->h)) ? 0 : 4;
  for (int y = 0; y < s->h; y++)
    if (!confine::put(fd, px::row(s, y), row)) return 4;
  return 0;
}

surf_ptr image(const std::string& filename, Uint32 f) {
  const std::string at = quote(filename) + ": ";
  const double cap = lim_mb * 1048576.0;
  Uint64 hw, hh;
  if (imhead(filename, hw, hh) && double(hw) * double(hh) * 4 > cap)
    nmfail("iload", at + "the image would need " + im_num(std::ceil(double(hw) * hh * 4 / 1048576.0)) +
                        " MB, over the limit of " + im_num(lim_mb) + " MB (" + std::to_string(hw) + "x" +
                        std::to_string(hh) + ")");
  std::string rq = "I    " + filename;
  std::memcpy(&rq[1], &f, 4);
  const std::vector<Uint8> req(rq.begin(), rq.end());
  confine::res r = confine::ask(req, lim_sec, 3 * lim_mb + 128, true);
  // the answer's head; the pixels are read straight into place
  if (r.fd >= 0) {
    r.out.resize(size_t(std::min<Uint64>(r.len, 1 + sizeof(im_wire))));
    const ssize_t n = pread(r.fd, r.out.data(), r.out.size(), 0);
    r.out.resize(n > 0 ? size_t(n) : 0);
    if (!r.out.empty() && r.out[0] == 'E') {
      r.out.resize(size_t(std::min<Uint64>(r.len, 1 << 16)));
      if (pread(r.fd, r.out.data(), r.out.size(), 0) < 1) r.out.assign(1, 'E');
    }
  }
  if (r.st == confine::nostart) nmfail("iload", at + "cannot start the decoder: " + r.why);
  if (r.st == confine::late) nmfail("iload", at + "the decoder did not finish in " + secs());
  const std::vector<Uint8>& o = r.out;
  if (!o.empty() && o[0] == 'E') {
    // the decoder's message, also as SDL's error here, where it would have been
    const std::string e(o.begin() + 1, o.end());
    SDL_SetError("%s", e.c_str());
    nmfail("iload", at + unecho(e, filename));
  }
  const std::string died = at + "the image decoder failed on this file (" +
                           (r.st == confine::died ? "signal " : "exit status ") + std::to_string(r.code) + ")";
  im_wire h;
  if (r.st != confine::done || r.code != 0 || o.size() < 1 + sizeof h || o[0] != 'I') nmfail("iload", died);
  std::memcpy(&h, o.data() + 1, sizeof h);
  surf_ptr d(h.w >= 0 && h.h >= 0 && h.fmt == f && double(h.w) * h.h * 4 <= cap
                 ? SDL_CreateRGBSurfaceWithFormat(0, h.w, h.h, 0, f)
                 : nullptr);
  if (!d) nmfail("iload", died);
  const size_t row = size_t(h.w) * d->format->BytesPerPixel, pal = sizeof(SDL_Color) * size_t(std::max(h.ncol, 0));
  if (r.len != 1 + sizeof h + pal + row * size_t(h.h)) nmfail("iload", died);
  off_t pos = off_t(1 + sizeof h);
  if (pal) {
    std::vector<SDL_Color> cs(size_t(h.ncol));
    if (pread(r.fd, cs.data(), pal, pos) != ssize_t(pal)) nmfail("iload", died);
    if (d->format->palette) SDL_SetPaletteColors(d->format->palette, cs.data(), 0, std::min(h.ncol, d->format->palette->ncolors));
    pos += off_t(pal);
  }
  if (size_t(d->pitch) == row) {
    // one read for the lot, in pieces the kernel takes
    for (size_t got = 0, all = row * size_t(h.h); got < all;) {
      const ssize_t n = pread(r.fd, static_cast<Uint8*>(d->pixels) + got, std::min<size_t>(all - got, 1 << 30), pos + off_t(got));
      if (n <= 0) nmfail("iload", died);
      got += size_t(n);
    }
  } else {
    for (int y = 0; y < h.h; y++, pos += off_t(row))
      if (pread(r.fd, px::row(d.get(), y), row, pos) != ssize_t(row)) nmfail("iload", died);
  }
  if (h.haskey) SDL_SetColorKey(d.get(), SDL_TRUE, h.key);
  SDL_SetSurfaceBlendMode(d.get(), SDL_BlendMode(h.blend));
  SDL_SetSurfaceColorMod(d.get(), h.cm[0], h.cm[1], h.cm[2]);
  SDL_SetSurfaceAlphaMod(d.get(), h.am);
  if (h.rle) SDL_SetSurfaceRLE(d.get(), 1);
  return d;
}

// -- the confined check of a piece, before the mixer sees it

// the worker's side of the check: req is 'M', "freq format channels
// plays" and a NUL, then the piece. the answer: "K" when it played, "E"
// and the mixer's message when it did not load, "X" and why when the
// check itself could not run. the audio goes to a silent device that never
// waits, and is closed again after each check
constexpr int MUS_PROBE_S = 10; // seconds of the piece rendered by the check
static std::atomic<long> probe_frames{0};
static std::atomic<int> probe_end{0}, probe_fsize{4};

static int mus_job(const std::vector<Uint8>& req, int fd) {
  auto say = [&](char k, const std::string& e) {
    confine::put(fd, &k, 1);
    confine::put(fd, e.data(), e.size());
    return k == 'X' ? 5 : 3;
  };
  const auto nul = std::find(req.begin() + 1, req.end(), Uint8(0));
  if (nul == req.end()) return say('X', "no settings");
  int freq = MIX_DEFAULT_FREQUENCY, ch = MIX_DEFAULT_CHANNELS, plays = 1;
  unsigned fmt = MIX_DEFAULT_FORMAT;
  std::sscanf(std::string(req.begin() + 1, nul).c_str(), "%d %u %d %d", &freq, &fmt, &ch, &plays);
  const Uint8* piece = &*nul + 1;
  const size_t n = size_t(req.end() - nul - 1);
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);
  setenv("SDL_DISKAUDIODELAY", "0", 1);
  if (SDL_Init(SDL_INIT_AUDIO) != 0) return say('X', std::string("audio: ") + SDL_GetError());
  if (Mix_OpenAudio(freq, Uint16(fmt), ch, 2048) != 0) return say('X', std::string("mixer: ") + Mix_GetError());
  probe_fsize = SDL_max(1, int(SDL_AUDIO_BITSIZE(fmt) / 8) * ch);
  probe_frames = 0, probe_end = 0;
  SDL_RWops* rw = SDL_RWFromConstMem(piece, int(n));
  Mix_Music* m = rw ? Mix_LoadMUS_RW(rw, 1) : nullptr;
  if (!m) return say('E', Mix_GetError());
  Mix_SetPostMix([](void*, Uint8*, int len) { probe_frames += len / probe_fsize; }, nullptr);
  Mix_HookMusicFinished([] { probe_end = 1; });
  if (Mix_PlayMusic(m, plays) != 0) return say('E', Mix_GetError());
  // a stalled decoder stops the count: the helper's clock ends it
  const long want = long(MUS_PROBE_S) * freq;
  while (probe_frames < want && !probe_end) SDL_Delay(1);
  // closed again for the next check; a decoder that holds the audio lock
  // for good is caught here too, by the caller's clock
  Mix_HaltMusic();
  Mix_FreeMusic(m);
  Mix_CloseAudio();
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  confine::put(fd, "K", 1);
  return 0;
}

// plays as the mixer counts them (-1: without end)
void music(const char* fn, const std::vector<Uint8>& bytes, int plays) {
  int f = MIX_DEFAULT_FREQUENCY, c = MIX_DEFAULT_CHANNELS;
  Uint16 fmt = MIX_DEFAULT_FORMAT;
  Mix_QuerySpec(&f, &fmt, &c);
  char spec[80];
  std::snprintf(spec, sizeof spec, "%d %u %d %d", f, unsigned(fmt), c, plays);
  std::vector<Uint8> req;
  req.reserve(bytes.size() + sizeof spec + 1);
  req.push_back('M');
  req.insert(req.end(), spec, spec + std::strlen(spec) + 1);
  req.insert(req.end(), bytes.begin(), bytes.end());
  // each piece in a fresh helper: a synthesiser that ran once in a
  // process behaves otherwise the next time (a piece that stalls the real
  // mixer passed a second check)
  confine::res r = confine::ask(req, lim_sec, 3 * lim_mb + 128, false, true);
  const std::vector<Uint8>& o = r.out;
  if (r.st == confine::nostart) nmfail(fn, "cannot start the music check: " + r.why);
  if (r.st == confine::late) nmfail(fn, "the decoder did not finish in " + secs());
  if (!o.empty() && (o[0] == 'E' || o[0] == 'X')) {
    const std::string e(o.begin() + 1, o.end());
    SDL_SetError("%s", e.c_str());
    nmfail(fn, (o[0] == 'E' ? "cannot load the music: " : "cannot check the music: ") + e);
  }
  if (r.st != confine::done || r.code != 0 || o.size() != 1 || o[0] != 'K')
    nmfail(fn, std::string("the music decoder failed on this piece (") + (r.st == confine::died ? "signal " : "exit status ") +
                   std::to_string(r.code) + ")");
}

// this program started as the confined decoders' helper goes no further
static int nm_job(const std::vector<Uint8>& req, int fd) {
  if (req.size() >= 5 && req[0] == 'I') return im_job(req, fd);
  if (req.size() >= 2 && req[0] == 'M') return mus_job(req, fd);
  return 2;
}
// the decoders' libraries loaded and their code paged in once, by one
// small image of each common kind through the same calls
static void nm_prep() {
  IMG_Init(IMG_INIT_JPG | IMG_INIT_PNG | IMG_INIT_TIF | IMG_INIT_WEBP);
  const std::vector<std::string>& d = fontdata();
  std::vector<std::uint8_t> png;
  if (d.size() > 1 && b64::dec(d[1], png)) {
    surf_ptr raw(IMG_Load_RW(SDL_RWFromConstMem(png.data(), int(png.size())), 1));
    if (raw) surf_ptr(SDL_ConvertSurfaceFormat(raw.get(), SDL_PIXELFORMAT_RGB888, 0));
  }
}
namespace {
struct helper_role {
  helper_role() { confine::serve(nm_job, nm_prep); }
} helper_role_check;
}

} // namespace nm::dec
