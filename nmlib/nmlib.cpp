#include "nmlib.h"

#include <SDL_image.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <unordered_map>

#include <sys/stat.h>
#include <unistd.h>

#include "base64.h"
#include "confine.h"
#include "nmlibdat.h"

namespace nm {

static std::u32string u8dec_(const std::string& s) {
  std::u32string out;
  out.reserve(s.size());
  size_t i = 0, n = s.size();
  auto bad = [&] { throw std::runtime_error("nmlib: malformed UTF-8 at byte " + std::to_string(i)); };
  while (i < n) {
    unsigned char c = s[i];
    int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (!len || i + len > n) bad();
    char32_t cp = len == 1 ? c : c & (0x7f >> len);
    for (int k = 1; k < len; k++) {
      unsigned char d = s[i + k];
      if ((d & 0xc0) != 0x80) bad();
      cp = cp << 6 | (d & 0x3f);
    }
    // overlong forms, surrogates and values past U+10FFFF are not characters
    static const char32_t lo[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < lo[len] || (cp >= 0xd800 && cp <= 0xdfff) || cp > 0x10ffff) bad();
    out += cp;
    i += len;
  }
  return out;
}

static std::string u8enc_(const std::u32string& s) {
  std::string out;
  out.reserve(s.size());
  for (char32_t c : s) {
    if (c < 0x80) {
      out += char(c);
    } else if (c < 0x800) {
      out += char(0xc0 | c >> 6);
      out += char(0x80 | (c & 0x3f));
    } else if (c < 0x10000) {
      out += char(0xe0 | c >> 12);
      out += char(0x80 | (c >> 6 & 0x3f));
      out += char(0x80 | (c & 0x3f));
    } else {
      out += char(0xf0 | c >> 18);
      out += char(0x80 | (c >> 12 & 0x3f));
      out += char(0x80 | (c >> 6 & 0x3f));
      out += char(0x80 | (c & 0x3f));
    }
  }
  return out;
}

// every failure of the library: the function's name, then why
[[noreturn]] static void nmfail(const char* fn, const std::string& why) {
  throw std::runtime_error(std::string("nmlib: ") + fn + ": " + why);
}

// f(), with running out of memory turned into the library's own error
template <class F> static auto oom(const char* fn, F&& f) -> decltype(f()) {
  try {
    return f();
  } catch (const std::bad_alloc&) {
    nmfail(fn, "out of memory");
  } catch (const std::length_error&) {
    nmfail(fn, "out of memory: the size is past what can be held");
  }
}

// the open window's pixel format; fn names the caller in the error
static Uint32 winfmt(const char* fn) {
  if (!SDL_WasInit(SDL_INIT_VIDEO)) nmfail(fn, "no window is open (video is not initialised)");
  // SDL2 cannot list its windows; ids count up from 1, so ask for them in turn
  SDL_Window* w = SDL_GetKeyboardFocus();
  for (Uint32 id = 1; !w && id <= 4096; id++) w = SDL_GetWindowFromID(id);
  if (!w) nmfail(fn, "no window is open");
  Uint32 f = SDL_GetWindowPixelFormat(w);
  if (f == SDL_PIXELFORMAT_UNKNOWN) nmfail(fn, std::string("window pixel format: ") + SDL_GetError());
  return f;
}

Uint32 dispfmt() { return winfmt("dispfmt"); }

// ---------------------------------------------------------------- font ---

// the font's state: written by init alone, read-only afterwards
static const std::vector<std::string>* nmfdata2 = nullptr; // null until init
static std::u32string fontlist;
static int fontcount = 0;
static std::vector<surf_ptr> decodedata; // glyph k of fontlist
static surf_ptr tofu; // tofu: the hollow box drawn for a character not in the list

static void keyed(SDL_Surface* s, Uint8 r, Uint8 g, Uint8 b, int flags, const char* fn) {
  if (SDL_SetColorKey(s, SDL_TRUE | flags, SDL_MapRGB(s->format, r, g, b)) != 0) nmfail(fn, SDL_GetError());
}

static std::vector<surf_ptr> fontdecode_() {
  if (!nmfdata2) nmfail("fontdecode", "no font data: call init");
  const Uint32 fmt = winfmt("fontdecode");
  std::vector<surf_ptr> out;
  std::vector<std::uint8_t> png;
  for (size_t k = 1; k < nmfdata2->size(); k++) {
    const std::string at = "glyph " + std::to_string(k - 1) + ": ";
    if (!b64::dec((*nmfdata2)[k], png) || png.empty()) nmfail("fontdecode", at + "bad base64");
    surf_ptr raw(IMG_LoadTyped_RW(SDL_RWFromConstMem(png.data(), static_cast<int>(png.size())), 1, "PNG"));
    if (!raw) nmfail("fontdecode", at + IMG_GetError());
    surf_ptr g(SDL_ConvertSurfaceFormat(raw.get(), fmt, 0));
    if (!g) nmfail("fontdecode", at + SDL_GetError());
    keyed(g.get(), 0, 0, 255, SDL_RLEACCEL, "fontdecode");
    out.push_back(std::move(g));
  }
  return out;
}

// a 30x40 glyph of the stock form: a box outline with its shadow
static surf_ptr mktofu(Uint32 fmt) {
  constexpr int W = 30, H = 40;
  surf_ptr s(SDL_CreateRGBSurfaceWithFormat(0, W, H, 24, SDL_PIXELFORMAT_RGB24));
  if (!s) nmfail("init", SDL_GetError());
  auto ink = [](int x, int y) { return x >= 5 && x < 23 && y >= 8 && y < 32 && !(x >= 7 && x < 21 && y >= 10 && y < 30); };
  for (int y = 0; y < H; y++)
    for (int x = 0; x < W; x++) {
      Uint8* p = static_cast<Uint8*>(s->pixels) + y * s->pitch + x * 3;
      Uint8 b = 255, w = 0;
      if (ink(x, y)) b = w = 255;
      else if (ink(x - 2, y - 2)) b = 25;
      p[0] = p[1] = w, p[2] = b;
    }
  surf_ptr g(SDL_ConvertSurfaceFormat(s.get(), fmt, 0));
  if (!g) nmfail("init", SDL_GetError());
  keyed(g.get(), 0, 0, 255, SDL_RLEACCEL, "init");
  return g;
}

static void init_() {
  if (nmfdata2) return; // loaded once, for good
  const std::vector<std::string>& d = fontdata();
  if (d.empty()) nmfail("init", "the font data has no character list");
  std::u32string list = u8dec(d[0]);
  if (list.size() != d.size() - 1)
    nmfail("init", std::to_string(list.size()) + " characters but " + std::to_string(d.size() - 1) + " glyphs");
  nmfdata2 = &d;
  fontlist = std::move(list);
  fontcount = static_cast<int>(fontlist.size());
  try {
    decodedata = fontdecode();
    tofu = mktofu(decodedata.empty() ? winfmt("init") : decodedata[0]->format->format);
  } catch (...) {
    nmfdata2 = nullptr;
    fontlist.clear();
    fontcount = 0;
    decodedata.clear();
    throw;
  }
}

// every place is compared, the last match kept
static int findc(char32_t c) {
  int at = -1;
  for (int k = 0; k < fontcount; k++)
    if (fontlist[k] == c) at = k;
  return at;
}

static int tsearch_(const std::string& txt) {
  std::u32string c = u8dec(txt);
  if (c.size() != 1) nmfail("tsearch", "wants one character, got " + std::to_string(c.size()));
  return findc(c[0]);
}

static int topx(double v, const char* fn) {
  if (std::isnan(v)) nmfail(fn, "position is not a number");
  return static_cast<int>(std::clamp(v, -1e9, 1e9)); // toward zero
}

// nearest neighbour from the images below: only the glyph's own colours
// come out, and its key is kept
namespace {
surf_ptr im_resize(SDL_Surface* s, int w, int h, const char* fn);
surf_ptr im_part(SDL_Surface* s, int w, int h, SDL_Rect part, const char* fn);
}

// a resized glyph (or a part of one) recoloured, ready to draw
static surf_ptr recolour(surf_ptr r, std::optional<col> color) {
  if (!color) return r;
  // the strokes are the only white: key them out of the glyph and lay what
  // is left over a copy filled with the colour
  keyed(r.get(), 255, 255, 255, 0, "tblit");
  surf_ptr copy(SDL_DuplicateSurface(r.get()));
  if (!copy) nmfail("tblit", SDL_GetError());
  SDL_FillRect(copy.get(), nullptr, SDL_MapRGB(copy->format, color->r, color->g, color->b));
  if (SDL_BlitSurface(r.get(), nullptr, copy.get(), nullptr) != 0) nmfail("tblit", SDL_GetError());
  keyed(copy.get(), 0, 0, 255, 0, "tblit");
  return copy;
}

static SDL_Surface* glyphsrc(int txtn) { return txtn < 0 ? tofu.get() : decodedata[txtn].get(); }

static surf_ptr makeglyph(int txtn, int w, int h, std::optional<col> color) {
  return recolour(im_resize(glyphsrc(txtn), w, h, "tblit"), color);
}

// a glyph too tall to keep is made only where the target shows it, a band
// of rows at a time: each band is that part of the whole resized glyph,
// recoloured and drawn as the whole would be, so the pixels are the same
static void drawbig(int txtn, SDL_Surface* surface, SDL_Rect at, int w, int h, std::optional<col> color) {
  SDL_Rect clip;
  SDL_GetClipRect(surface, &clip);
  const Sint64 x0 = std::max<Sint64>(0, Sint64(clip.x) - at.x), y0 = std::max<Sint64>(0, Sint64(clip.y) - at.y);
  const Sint64 x1 = std::min<Sint64>(w, Sint64(clip.x) + clip.w - at.x);
  const Sint64 y1 = std::min<Sint64>(h, Sint64(clip.y) + clip.h - at.y);
  if (x0 >= x1 || y0 >= y1) return;
  const int pw = int(x1 - x0), band = std::max(1, (1 << 20) / (pw * 4)); // about 1 MB a band
  for (Sint64 y = y0; y < y1; y += band) {
    const SDL_Rect part{int(x0), int(y), pw, int(std::min<Sint64>(band, y1 - y))};
    surf_ptr g = recolour(im_part(glyphsrc(txtn), w, h, part, "tblit"), color);
    SDL_Rect d{int(at.x + x0), int(at.y + y), 0, 0};
    if (SDL_BlitSurface(g.get(), nullptr, surface, &d) != 0) nmfail("tblit", SDL_GetError());
  }
}

// the band redraws the same few dozen glyphs every frame: keep what was
// made, by glyph, size and colour. a made glyph is drawn exactly as it would
// be fresh
static std::unordered_map<std::uint64_t, surf_ptr> made;
static size_t madebytes = 0;
constexpr int CACHEDMAX = 512;          // taller glyphs are made afresh each time
constexpr size_t CACHEFULL = 16 << 20;  // bytes of pixels; then it starts over

static void tblit_(int txtn, SDL_Surface* surface, double x, double y, double size, std::optional<col> color) {
  if (!nmfdata2) nmfail("tblit", "the font is not loaded: call init first");
  if (txtn < -1 || txtn >= fontcount) nmfail("tblit", "no glyph " + std::to_string(txtn));
  if (!surface) nmfail("tblit", "no surface to draw on");
  if (!(size >= 0 && size <= 65536)) nmfail("tblit", "size out of range");
  SDL_Rect at{topx(x, "tblit"), topx(y, "tblit"), 0, 0};
  const int w = static_cast<int>(size * 0.75), h = static_cast<int>(size);
  if (!w || !h) return;
  if (color && color->r == 255 && color->g == 255 && color->b == 255) color.reset();
  SDL_Surface* g;
  if (h <= CACHEDMAX) {
    const std::uint64_t rgb = color ? 1u << 24 | color->r << 16 | color->g << 8 | color->b : 0;
    const std::uint64_t key = rgb << 35 | std::uint64_t(txtn + 1) << 24 | std::uint64_t(w) << 12 | std::uint64_t(h - 1);
    auto it = made.find(key);
    if (it == made.end()) {
      if (madebytes >= CACHEFULL) made.clear(), madebytes = 0;
      it = made.emplace(key, makeglyph(txtn, w, h, color)).first;
      madebytes += size_t(it->second->pitch) * h;
    }
    g = it->second.get();
  } else {
    return drawbig(txtn, surface, at, w, h, color);
  }
  if (SDL_BlitSurface(g, nullptr, surface, &at) != 0) nmfail("tblit", SDL_GetError());
}

static void mojihyo_(const std::string& text, SDL_Surface* surface, col color, double size, double x, double y) {
  if (!nmfdata2) nmfail("mojihyo", "the font is not loaded: call init first");
  double pen = x; // keeps its fraction; tblit truncates
  for (char32_t c : u8dec(text)) {
    if (c != U' ' && c != U'\u3000') tblit(findc(c), surface, pen, y, size, color);
    pen += size * 0.75;
  }
}

// ---------------------------------------------------------------- images ---

// -- alphasurface

// argb8888: the layout SDL blends fastest onto the window's
static surf_ptr alphasurface_(col color, std::pair<int, int> size) {
  surf_ptr s(SDL_CreateRGBSurfaceWithFormat(0, size.first, size.second, 32, SDL_PIXELFORMAT_ARGB8888));
  if (!s) nmfail("alphasurface", SDL_GetError());
  SDL_FillRect(s.get(), nullptr, SDL_MapRGBA(s->format, color.r, color.g, color.b, color.a));
  return s;
}

// -- loading, resizing, mirroring, scale2x, scan, filterPX

namespace {

std::string im_num(double v) {
  char b[32];
  SDL_snprintf(b, sizeof b, "%g", v);
  return b;
}

// pixels are read and written as whole bytes, so packed formats are out
void im_need(SDL_Surface* s, const char* fn) {
  if (!s) nmfail(fn, "no image");
  if (s->format->BitsPerPixel < 8) nmfail(fn, "images under 8 bits per pixel are not handled");
}

// a real size truncated toward zero
int im_size(double v, const char* fn, const char* what) {
  if (v != v) nmfail(fn, std::string(what) + " is not a number");
  if (v < 0) nmfail(fn, std::string("negative ") + what + " " + im_num(v));
  if (v >= 2147483648.0) nmfail(fn, std::string(what) + " " + im_num(v) + " is too large");
  return int(v);
}

// rle surfaces have no pixels until locked
struct im_lock {
  SDL_Surface* s;
  im_lock(SDL_Surface* src, const char* fn) : s(SDL_MUSTLOCK(src) ? src : nullptr) {
    if (s && SDL_LockSurface(s) != 0) {
      s = nullptr;
      nmfail(fn, std::string("lock: ") + SDL_GetError());
    }
  }
  ~im_lock() {
    if (s) SDL_UnlockSurface(s);
  }
  im_lock(const im_lock&) = delete;
  im_lock& operator=(const im_lock&) = delete;
};

// a pixel value as SDL reads it, for comparing and filling
template <int N> Uint32 im_get(const Uint8* p) {
  if constexpr (N == 1) {
    return *p;
  } else if constexpr (N == 2) {
    Uint16 v;
    std::memcpy(&v, p, 2);
    return v;
  } else if constexpr (N == 3) {
    return SDL_BYTEORDER == SDL_LIL_ENDIAN ? p[0] | p[1] << 8 | p[2] << 16 : p[0] << 16 | p[1] << 8 | p[2];
  } else {
    Uint32 v;
    std::memcpy(&v, p, 4);
    return v;
  }
}

template <int N> void im_put(Uint8* p, Uint32 v) {
  if constexpr (N == 1) {
    *p = Uint8(v);
  } else if constexpr (N == 2) {
    Uint16 u = Uint16(v);
    std::memcpy(p, &u, 2);
  } else if constexpr (N == 3) {
    const int lo = SDL_BYTEORDER == SDL_LIL_ENDIAN ? 0 : 2;
    p[lo] = Uint8(v), p[1] = Uint8(v >> 8), p[2 - lo] = Uint8(v >> 16);
  } else {
    std::memcpy(p, &v, 4);
  }
}

template <int N> struct im_n { static constexpr int v = N; };

// run f with the bytes per pixel as a constant
template <class F> void im_bpp(SDL_Surface* s, F&& f) {
  switch (s->format->BytesPerPixel) {
  case 1: f(im_n<1>()); break;
  case 2: f(im_n<2>()); break;
  case 3: f(im_n<3>()); break;
  default: f(im_n<4>()); break;
  }
}

const Uint8* im_row(SDL_Surface* s, int y) { return static_cast<const Uint8*>(s->pixels) + ptrdiff_t(y) * s->pitch; }
Uint8* im_wrow(SDL_Surface* s, int y) { return static_cast<Uint8*>(s->pixels) + ptrdiff_t(y) * s->pitch; }

// an empty w x h image that draws like src: format, palette, key colour,
// blend mode and modulation
surf_ptr im_blank(SDL_Surface* src, int w, int h, const char* fn) {
  const SDL_PixelFormat* f = src->format;
  surf_ptr d(SDL_CreateRGBSurfaceWithFormat(0, w, h, f->BitsPerPixel, f->format));
  if (!d) nmfail(fn, SDL_GetError());
  // own copy of the palette, so later edits to src's do not leak in
  if (f->palette && d->format->palette)
    SDL_SetPaletteColors(d->format->palette, f->palette->colors, 0, SDL_min(f->palette->ncolors, d->format->palette->ncolors));
  Uint32 key;
  if (SDL_HasColorKey(src) && SDL_GetColorKey(src, &key) == 0) SDL_SetColorKey(d.get(), SDL_TRUE, key);
  SDL_BlendMode bm;
  if (SDL_GetSurfaceBlendMode(src, &bm) == 0) SDL_SetSurfaceBlendMode(d.get(), bm);
  Uint8 r, g, b, a;
  if (SDL_GetSurfaceColorMod(src, &r, &g, &b) == 0) SDL_SetSurfaceColorMod(d.get(), r, g, b);
  if (SDL_GetSurfaceAlphaMod(src, &a) == 0) SDL_SetSurfaceAlphaMod(d.get(), a);
  return d;
}

surf_ptr im_copy(SDL_Surface* s, const char* fn) {
  surf_ptr d = im_blank(s, s->w, s->h, fn);
  if (!s->w || !s->h) return d;
  im_lock lk(s, fn);
  const size_t n = size_t(s->w) * s->format->BytesPerPixel;
  for (int y = 0; y < s->h; y++) std::memcpy(im_wrow(d.get(), y), im_row(s, y), n);
  return d;
}

// nearest neighbour, sampling at each target pixel's centre, so whole
// factors repeat pixels evenly
surf_ptr im_resize(SDL_Surface* s, int w, int h, const char* fn) { return im_part(s, w, h, {0, 0, w, h}, fn); }

// the part of s resized to w x h that lies in the rectangle part
surf_ptr im_part(SDL_Surface* s, int w, int h, SDL_Rect part, const char* fn) {
  if (w && h && !(s->w && s->h))
    nmfail(fn, "an empty image has nothing to enlarge to " + std::to_string(w) + "x" + std::to_string(h));
  const int pw = part.w, ph = part.h;
  surf_ptr d = im_blank(s, pw, ph, fn);
  if (!pw || !ph) return d;
  im_lock lk(s, fn);
  std::vector<int> xs(pw);
  for (int x = 0; x < pw; x++) xs[x] = int((2 * Sint64(part.x + x) + 1) * s->w / (2 * Sint64(w)));
  im_bpp(s, [&](auto n) {
    constexpr int N = decltype(n)::v;
    for (int y = 0; y < ph; y++) {
      const Uint8* sr = im_row(s, int((2 * Sint64(part.y + y) + 1) * s->h / (2 * Sint64(h))));
      Uint8* dr = im_wrow(d.get(), y);
      for (int x = 0; x < pw; x++) std::memcpy(dr + x * N, sr + xs[x] * N, N);
    }
  });
  return d;
}

} // namespace

// -- the confined decoders' limits and iload

static double lim_sec = 10, lim_mb = 1024;

static void dlimits_(double seconds, double megabytes) {
  if (!(seconds > 0 && seconds < 1e6) || !(megabytes > 0 && megabytes < 1e9))
    nmfail("dlimits", "limits must be finite and positive, not " + im_num(seconds) + " s and " + im_num(megabytes) + " MB");
  lim_sec = seconds, lim_mb = megabytes;
}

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
  if (SDL_MUSTLOCK(s) && SDL_LockSurface(s) != 0) return 4;
  const size_t row = size_t(s->w) * s->format->BytesPerPixel;
  if (size_t(s->pitch) == row) return confine::put(fd, s->pixels, row * size_t(s->h)) ? 0 : 4;
  for (int y = 0; y < s->h; y++)
    if (!confine::put(fd, static_cast<Uint8*>(s->pixels) + ptrdiff_t(y) * s->pitch, row)) return 4;
  return 0;
}

static surf_ptr iload_(const std::string& filename) {
  const Uint32 f = winfmt("iload");
  const std::string at = filename + ": ";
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
    nmfail("iload", at + e);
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
  auto* px = static_cast<Uint8*>(d->pixels);
  if (size_t(d->pitch) == row) {
    // one read for the lot, in pieces the kernel takes
    for (size_t got = 0, all = row * size_t(h.h); got < all;) {
      const ssize_t n = pread(r.fd, px + got, std::min<size_t>(all - got, 1 << 30), pos + off_t(got));
      if (n <= 0) nmfail("iload", died);
      got += size_t(n);
    }
  } else {
    for (int y = 0; y < h.h; y++, pos += off_t(row))
      if (pread(r.fd, px + ptrdiff_t(y) * d->pitch, row, pos) != ssize_t(row)) nmfail("iload", died);
  }
  if (h.haskey) SDL_SetColorKey(d.get(), SDL_TRUE, h.key);
  SDL_SetSurfaceBlendMode(d.get(), SDL_BlendMode(h.blend));
  SDL_SetSurfaceColorMod(d.get(), h.cm[0], h.cm[1], h.cm[2]);
  SDL_SetSurfaceAlphaMod(d.get(), h.am);
  if (h.rle) SDL_SetSurfaceRLE(d.get(), 1);
  return d;
}

static surf_ptr icut_(SDL_Surface* surf, double vx, double vy) {
  im_need(surf, "icut");
  return im_resize(surf, im_size(vx, "icut", "width vx"), im_size(vy, "icut", "height vy"), "icut");
}

static surf_ptr ix_(SDL_Surface* surf, double a) {
  im_need(surf, "ix");
  if (!(a >= 0) || a - a != 0) nmfail("ix", "factor a must be a finite number of at least 0, not " + im_num(a));
  return im_resize(surf, im_size(surf->w * a, "ix", "width"), im_size(surf->h * a, "ix", "height"), "ix");
}

static surf_ptr iflip_(SDL_Surface* surf, bool vx, bool vy) {
  im_need(surf, "iflip");
  const int w = surf->w, h = surf->h;
  surf_ptr d = im_blank(surf, w, h, "iflip");
  if (!w || !h) return d;
  im_lock lk(surf, "iflip");
  im_bpp(surf, [&](auto n) {
    constexpr int N = decltype(n)::v;
    for (int y = 0; y < h; y++) {
      const Uint8* sr = im_row(surf, vy ? h - 1 - y : y);
      Uint8* dr = im_wrow(d.get(), y);
      if (!vx) {
        std::memcpy(dr, sr, size_t(w) * N);
      } else {
        for (int x = 0; x < w; x++) std::memcpy(dr + x * N, sr + (w - 1 - x) * N, N);
      }
    }
  });
  return d;
}

// scale2x: with B above, D left, F right and H below E, a corner takes the
// colour of the two neighbours it touches when they agree and the other two
// do not; off the edge a neighbour is E itself
static surf_ptr i2x_(SDL_Surface* surf) {
  im_need(surf, "i2x");
  const int w = surf->w, h = surf->h;
  if (w > SDL_MAX_SINT32 / 2 || h > SDL_MAX_SINT32 / 2) nmfail("i2x", "image too large");
  surf_ptr d = im_blank(surf, 2 * w, 2 * h, "i2x");
  if (!w || !h) return d;
  im_lock lk(surf, "i2x");
  const SDL_PixelFormat* f = surf->format;
  // unused bits (the x of xrgb) must not tell equal colours apart
  Uint32 m = f->Rmask | f->Gmask | f->Bmask | f->Amask;
  if (!m || f->palette) m = 0xffffffffu;
  im_bpp(surf, [&](auto n) {
    constexpr int N = decltype(n)::v;
    for (int y = 0; y < h; y++) {
      const Uint8* up = im_row(surf, y ? y - 1 : y);
      const Uint8* row = im_row(surf, y);
      const Uint8* dn = im_row(surf, y + 1 < h ? y + 1 : y);
      Uint8* o0 = im_wrow(d.get(), 2 * y);
      Uint8* o1 = im_wrow(d.get(), 2 * y + 1);
      for (int x = 0; x < w; x++) {
        const Uint32 e = im_get<N>(row + x * N), d = x ? im_get<N>(row + (x - 1) * N) : e;
        const Uint32 f = x + 1 < w ? im_get<N>(row + (x + 1) * N) : e;
        const Uint32 B = im_get<N>(up + x * N) & m, D = d & m, F = f & m, H = im_get<N>(dn + x * N) & m;
        // the published rule, with its shared B != H, D != F tested once:
        // E0 = D == B && B != F && D != H ? D : E, and so on round
        const bool on = (B != H) & (D != F);
        im_put<N>(o0 + 2 * x * N, (on & (D == B)) ? d : e);
        im_put<N>(o0 + (2 * x + 1) * N, (on & (B == F)) ? f : e);
        im_put<N>(o1 + 2 * x * N, (on & (D == H)) ? d : e);
        im_put<N>(o1 + (2 * x + 1) * N, (on & (H == F)) ? f : e);
      }
    }
  });
  return d;
}

static std::vector<col> scan_(SDL_Surface* surf) {
  im_need(surf, "scan");
  std::vector<col> out;
  if (!surf->w || !surf->h) return out;
  out.reserve(size_t(surf->w) * surf->h);
  im_lock lk(surf, "scan");
  im_bpp(surf, [&](auto n) {
    constexpr int N = decltype(n)::v;
    for (int y = 0; y < surf->h; y++) {
      const Uint8* r = im_row(surf, y);
      for (int x = 0; x < surf->w; x++) {
        col c;
        SDL_GetRGBA(im_get<N>(r + x * N), surf->format, &c.r, &c.g, &c.b, &c.a);
        out.push_back(c);
      }
    }
  });
  return out;
}

static surf_ptr filterPX_(SDL_Surface* surface, double level, bool light) {
  im_need(surface, "filterPX");
  if (!(level >= 1) || level - level != 0 || SDL_floor(level) != level)
    nmfail("filterPX", "level must be a whole number of at least 1, not " + im_num(level));
  const int w = surface->w, h = surface->h, big = SDL_max(w, h);
  surf_ptr d = im_copy(surface, "filterPX");
  if (!w || !h) return d;
  // a block past both edges is the whole image
  const int lv = level >= big ? big : int(level);
  // (w / level) * (h / level) < 150000 in exact arithmetic: as lv * lv is a
  // whole number, that is floor(w * h / 150000) < lv * lv
  if (light && level < big && Uint64(w) * Uint64(h) / 150000 >= Uint64(lv) * Uint64(lv)) return d;
  im_lock lk(surface, "filterPX");
  im_bpp(surface, [&](auto n) {
    constexpr int N = decltype(n)::v;
    for (int y = 0; y < h; y += lv) {
      const Uint8* r = im_row(surface, y);
      for (int x = 0; x < w; x += lv) {
        SDL_Rect b{x, y, SDL_min(lv, w - x), SDL_min(lv, h - y)};
        if (SDL_FillRect(d.get(), &b, im_get<N>(r + x * N)) != 0) nmfail("filterPX", SDL_GetError());
      }
    }
  });
  return d;
}

// ---------------------------------------------------------------- music ---

// the held piece; for base64 music also the bytes it reads. mus is declared
// last so that it is destroyed first, before the bytes under it
namespace {
struct mus_piece {
  std::vector<std::uint8_t> bytes;
  mus_ptr mus;
};
}
static mus_piece mus_held;

static bool mus_open() {
  int f, c;
  Uint16 fmt;
  return Mix_QuerySpec(&f, &fmt, &c) != 0;
}

// the bytes go only after the music that reads them
static void mus_drop() {
  mus_held.mus.reset();
  mus_held.bytes = {};
}

// closing the mixer halted the held piece for good, so let it go here
static void mus_need(const char* fn) {
  if (mus_open()) return;
  mus_drop();
  nmfail(fn, "the mixer is not open");
}

// play p and hold it in place of the last piece. plays counts plays, as
// the mixer does (-1: without end). the line comes only once it plays
static void mus_start(const char* fn, mus_piece&& p, int plays, const char* line) {
  // this also halts the last piece, which is freed below, before its bytes
  if (Mix_PlayMusic(p.mus.get(), plays) != 0) nmfail(fn, std::string("cannot play the music: ") + Mix_GetError());
  mus_drop();
  mus_held.bytes = std::move(p.bytes);
  mus_held.mus = std::move(p.mus);
  std::printf("%s\n", line);
  std::fflush(stdout);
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
static void mus_probe(const char* fn, const std::vector<Uint8>& bytes, int plays) {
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

static mus_piece mus_load(const char* fn, const std::string& path, int plays) {
  mus_need(fn);
  if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
    std::vector<Uint8> b;
    Uint8 buf[65536];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) b.insert(b.end(), buf, buf + n);
    std::fclose(f);
    mus_probe(fn, b, plays);
  }
  mus_piece p;
  p.mus.reset(Mix_LoadMUS(path.c_str()));
  if (!p.mus) nmfail(fn, "cannot load \"" + path + "\": " + Mix_GetError());
  return p;
}

static mus_piece mus_load(const char* fn, SDL_RWops* src, int plays) {
  rw_ptr rw(src); // ours from here on, whatever happens
  if (!rw) nmfail(fn, std::string("no stream: ") + SDL_GetError());
  mus_need(fn);
  // a stream that can go back is checked from where it stands
  const Sint64 at = SDL_RWtell(rw.get());
  if (at >= 0) {
    std::vector<Uint8> b;
    Uint8 buf[65536];
    for (size_t n; (n = SDL_RWread(rw.get(), buf, 1, sizeof buf)) > 0;) b.insert(b.end(), buf, buf + n);
    if (SDL_RWseek(rw.get(), at, RW_SEEK_SET) != at) nmfail(fn, std::string("cannot rewind the stream: ") + SDL_GetError());
    mus_probe(fn, b, plays);
  }
  mus_piece p;
  p.mus.reset(Mix_LoadMUS_RW(rw.release(), 1)); // closed by the mixer even on failure
  if (!p.mus) nmfail(fn, std::string("cannot load the music: ") + Mix_GetError());
  return p;
}

void mplay(const std::string& pymdata) {
  oom("mplay", [&] { mus_start("mplay", mus_load("mplay", pymdata, -1), -1, "BGMSTART MODE_-1"); });
}
void mplay(SDL_RWops* pymdata) {
  oom("mplay", [&] { mus_start("mplay", mus_load("mplay", pymdata, -1), -1, "BGMSTART MODE_-1"); });
}

// one repeat: two plays to the mixer
void mplay_noloop(const std::string& pymdata) {
  oom("mplay_noloop", [&] { mus_start("mplay_noloop", mus_load("mplay_noloop", pymdata, 2), 2, "BGMSTART MODE_1"); });
}
void mplay_noloop(SDL_RWops* pymdata) {
  oom("mplay_noloop", [&] { mus_start("mplay_noloop", mus_load("mplay_noloop", pymdata, 2), 2, "BGMSTART MODE_1"); });
}

void mstop() {
  mus_need("mstop");
  Mix_HaltMusic();
}

void seplay(Mix_Chunk* pysdata) {
  mus_need("seplay");
  if (!pysdata) nmfail("seplay", "no sound");
  // -1 back means every channel is busy (or the sample is empty): no sound
  Mix_PlayChannel(-1, pysdata, 0);
}

static void mp_(const std::string& data64, int bgm_m) {
  if (bgm_m == 0 || bgm_m == 1) {
    // an open mixer keeps its settings: a second open would change them
    if (!mus_open()) {
      mus_drop();
      if (Mix_OpenAudio(MIX_DEFAULT_FREQUENCY, MIX_DEFAULT_FORMAT, MIX_DEFAULT_CHANNELS, 2048) != 0)
        nmfail("mp", std::string("cannot open the mixer: ") + Mix_GetError());
    }
    // the new piece is made whole before the held one is touched
    mus_piece p;
    if (!b64::dec(data64, p.bytes)) nmfail("mp", "bad base64: wrong padding or a dangling character");
    if (p.bytes.empty()) nmfail("mp", "no music in the text");
    if (p.bytes.size() > INT_MAX) nmfail("mp", "the music is too long");
    mus_probe("mp", p.bytes, bgm_m == 0 ? 1 : -1);
    // the stream only points into p.bytes, which outlive it
    SDL_RWops* rw = SDL_RWFromConstMem(p.bytes.data(), static_cast<int>(p.bytes.size()));
    if (!rw) nmfail("mp", std::string("no stream: ") + SDL_GetError());
    p.mus.reset(Mix_LoadMUS_RW(rw, 1));
    if (!p.mus) nmfail("mp", std::string("cannot load the music: ") + Mix_GetError());
    if (bgm_m == 0)
      mus_start("mp", std::move(p), 1, "BGMSTART MODE_0");
    else
      mus_start("mp", std::move(p), -1, "BGMSTART MODE_1");
  } else if (bgm_m == 2) {
    mus_need("mp");
    Mix_HaltMusic();
  }
}

// ---------------------------------------------------------------- glyphs ---

// the library's version is the project's, "1.0", given by the build
static constexpr double vnum(const char* s) {
  long long m = 0, d = 1; // digits, and 10 to the number of decimals
  bool frac = false;
  for (; *s && (*s != '.' || !frac); ++s) {
    if (*s == '.') {
      frac = true;
      continue;
    }
    m = m * 10 + (*s - '0');
    if (frac) d *= 10;
  }
  return double(m) / double(d); // one rounding only
}
const double nomoka_lib_version = vnum(MIRUTERA_VERSION);

static const int CELLS = 1199; // the bottom-right cell of 30 x 40 is never used

// byte length of the character at s[i], checked by u8dec; 0 at the end.
// one character at a time, so text past the last one used is never read
static size_t u8next(const std::string& s, size_t i, const char* fn) {
  if (i >= s.size()) return 0;
  unsigned char c = s[i];
  size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
  if (len > s.size() - i) len = s.size() - i;
  try {
    u8dec(s.substr(i, len));
  } catch (const std::runtime_error&) {
    nmfail(fn, "malformed UTF-8 at byte " + std::to_string(i));
  }
  return len;
}

static std::string tenkai_(const std::string& dat) {
  std::string out;
  size_t i = 0;
  int cells = 0;
  for (int pair = 1; cells < CELLS; pair++) {
    auto where = [&] { return " in pair " + std::to_string(pair) + " (byte " + std::to_string(i) + ")"; };
    size_t n = u8next(dat, i, "tenkai");
    if (!n)
      nmfail("tenkai", "glyph text ends after " + std::to_string(cells) + " of " +
                               std::to_string(CELLS) + " cells" + where());
    if (n != 1 || dat[i] < '0' || dat[i] > '9')
      nmfail("tenkai", "count is not a digit 0-9" + where());
    int count = dat[i] - '0';
    size_t m = u8next(dat, i + 1, "tenkai");
    if (!m) nmfail("tenkai", "glyph text ends before the symbol" + where());
    // the run that reaches the last cell is finished whole
    for (int k = 0; k < count; k++) out.append(dat, i + 1, m);
    cells += count;
    i += 1 + m;
  }
  return out;
}

// truncation toward zero, negative positions included. held within +-1e9
// so that a wild or nan argument is clipped away instead of overflowing int
static int trunc_px(double v) {
  if (!(v > -1e9)) return -1000000000;
  return v > 1e9 ? 1000000000 : int(v);
}

static void tedit_(const std::string& ddat, SDL_Surface* surface, double x, double y, double size, col color) {
  if (!surface) nmfail("tedit", "no surface");
  // read the cells up front so a short string draws nothing
  bool fill[CELLS];
  size_t i = 0;
  for (int k = 0; k < CELLS; k++) {
    size_t n = u8next(ddat, i, "tedit");
    if (!n)
      nmfail("tedit", "cell string has " + std::to_string(k) + " characters, " +
                               std::to_string(CELLS) + " needed");
    fill[k] = n == 1 && ddat[i] == 'z';
    i += n;
  }
  double p = size / 40, s = lowy(p, 1);
  int side = trunc_px(s);
  Uint32 c = SDL_MapRGBA(surface->format, color.r, color.g, color.b, color.a);
  double px = x, py = y;
  int k = 0;
  for (int row = 0; row < 40 && k < CELLS; row++) {
    for (int colm = 0; colm < 30 && k < CELLS; colm++) {
      if (fill[k]) {
        SDL_Rect r{trunc_px(px), trunc_px(py), side, side};
        if (SDL_FillRect(surface, &r, c) < 0) nmfail("tedit", SDL_GetError());
      }
      k++;
      px += p;
    }
    px -= 30 * p;
    py += p;
  }
}

double lowy(double intt, double min) { return intt < min ? min : intt; }

static std::string hide_(const std::string& hidext) {
  std::u32string out;
  for (char32_t c : u8dec(hidext)) {
    out += c;
    out += U'\u309b';
  }
  return u8enc(out) + "!!";
}

std::string ver() {
  // one decimal at least: 1.0, not 1 or 1.000000
  std::string v = std::to_string(nomoka_lib_version);
  while (v.back() == '0' && v[v.size() - 2] != '.') v.pop_back();
  return "ノモカライブラリnmlib ver" + v;
}


// ---------------------------------------------------------------- the entry points ---
// every allocation failure leaves the library as the error its callers are promised
std::u32string u8dec(const std::string& s) {
  return oom("u8dec", [&] { return u8dec_(s); });
}
std::string u8enc(const std::u32string& s) {
  return oom("u8enc", [&] { return u8enc_(s); });
}
std::vector<surf_ptr> fontdecode() {
  return oom("fontdecode", [&] { return fontdecode_(); });
}
void init() {
  oom("init", [&] { return init_(); });
}
int tsearch(const std::string& txt) {
  return oom("tsearch", [&] { return tsearch_(txt); });
}
void tblit(int txtn, SDL_Surface* surface, double x, double y, double size, std::optional<col> color) {
  oom("tblit", [&] { return tblit_(txtn, surface, x, y, size, color); });
}
void mojihyo(const std::string& text, SDL_Surface* surface, col color, double size, double x, double y) {
  oom("mojihyo", [&] { return mojihyo_(text, surface, color, size, x, y); });
}
surf_ptr alphasurface(col color, std::pair<int, int> size) {
  return oom("alphasurface", [&] { return alphasurface_(color, size); });
}
surf_ptr iload(const std::string& filename) {
  return oom("iload", [&] { return iload_(filename); });
}
surf_ptr icut(SDL_Surface* surf, double vx, double vy) {
  return oom("icut", [&] { return icut_(surf, vx, vy); });
}
surf_ptr ix(SDL_Surface* surf, double a) {
  return oom("ix", [&] { return ix_(surf, a); });
}
surf_ptr iflip(SDL_Surface* surf, bool vx, bool vy) {
  return oom("iflip", [&] { return iflip_(surf, vx, vy); });
}
surf_ptr i2x(SDL_Surface* surf) {
  return oom("i2x", [&] { return i2x_(surf); });
}
std::vector<col> scan(SDL_Surface* surf) {
  return oom("scan", [&] { return scan_(surf); });
}
surf_ptr filterPX(SDL_Surface* surface, double level, bool light) {
  return oom("filterPX", [&] { return filterPX_(surface, level, light); });
}
void mp(const std::string& data64, int bgm_m) {
  oom("mp", [&] { return mp_(data64, bgm_m); });
}
std::string tenkai(const std::string& dat) {
  return oom("tenkai", [&] { return tenkai_(dat); });
}
void tedit(const std::string& ddat, SDL_Surface* surface, double x, double y, double size, col color) {
  oom("tedit", [&] { return tedit_(ddat, surface, x, y, size, color); });
}
void dlimits(double seconds, double megabytes) {
  oom("dlimits", [&] { dlimits_(seconds, megabytes); });
}
std::string hide(const std::string& hidext) {
  return oom("hide", [&] { return hide_(hidext); });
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

} // namespace nm
