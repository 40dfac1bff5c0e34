#include "nmlib.h"

#include <SDL_image.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <unordered_map>

#include "base64.h"
#include "nmlibdat.h"

namespace nm {

std::u32string u8dec(const std::string& s) {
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

std::string u8enc(const std::u32string& s) {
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

Uint32 dispfmt() {
  if (!SDL_WasInit(SDL_INIT_VIDEO)) throw std::runtime_error("nmlib: no window is open (video is not initialised)");
  // SDL2 cannot list its windows; ids count up from 1, so ask for them in turn
  SDL_Window* w = SDL_GetKeyboardFocus();
  for (Uint32 id = 1; !w && id <= 4096; id++) w = SDL_GetWindowFromID(id);
  if (!w) throw std::runtime_error("nmlib: no window is open");
  Uint32 f = SDL_GetWindowPixelFormat(w);
  if (f == SDL_PIXELFORMAT_UNKNOWN) throw std::runtime_error(std::string("nmlib: window pixel format: ") + SDL_GetError());
  return f;
}

// ---------------------------------------------------------------- font ---

// the font's state: written by init alone, read-only afterwards
static const std::vector<std::string>* nmfdata2 = nullptr; // null until init
static std::u32string fontlist;
static int fontcount = 0;
static std::vector<surf_ptr> decodedata; // glyph k of fontlist
static surf_ptr tofu; // tofu: the hollow box drawn for a character not in the list

static std::runtime_error ferr(const char* fn, const std::string& why) {
  return std::runtime_error(std::string("nmlib: ") + fn + ": " + why);
}

static void keyed(SDL_Surface* s, Uint8 r, Uint8 g, Uint8 b, int flags, const char* fn) {
  if (SDL_SetColorKey(s, SDL_TRUE | flags, SDL_MapRGB(s->format, r, g, b)) != 0) throw ferr(fn, SDL_GetError());
}

static Uint32 fontfmt(const char* fn) {
  try {
    return dispfmt();
  } catch (const std::exception& e) {
    std::string m = e.what();
    throw ferr(fn, m.rfind("nmlib: ", 0) == 0 ? m.substr(7) : m);
  }
}

std::vector<surf_ptr> fontdecode() {
  if (!nmfdata2) throw ferr("fontdecode", "no font data: call init");
  const Uint32 fmt = fontfmt("fontdecode");
  std::vector<surf_ptr> out;
  std::vector<std::uint8_t> png;
  for (size_t k = 1; k < nmfdata2->size(); k++) {
    const std::string at = "glyph " + std::to_string(k - 1) + ": ";
    if (!b64::dec((*nmfdata2)[k], png) || png.empty()) throw ferr("fontdecode", at + "bad base64");
    surf_ptr raw(IMG_LoadTyped_RW(SDL_RWFromConstMem(png.data(), static_cast<int>(png.size())), 1, "PNG"));
    if (!raw) throw ferr("fontdecode", at + IMG_GetError());
    surf_ptr g(SDL_ConvertSurfaceFormat(raw.get(), fmt, 0));
    if (!g) throw ferr("fontdecode", at + SDL_GetError());
    keyed(g.get(), 0, 0, 255, SDL_RLEACCEL, "fontdecode");
    out.push_back(std::move(g));
  }
  return out;
}

// a 30x40 glyph of the stock form: a box outline with its shadow
static surf_ptr mktofu(Uint32 fmt) {
  constexpr int W = 30, H = 40;
  surf_ptr s(SDL_CreateRGBSurfaceWithFormat(0, W, H, 24, SDL_PIXELFORMAT_RGB24));
  if (!s) throw ferr("init", SDL_GetError());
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
  if (!g) throw ferr("init", SDL_GetError());
  keyed(g.get(), 0, 0, 255, SDL_RLEACCEL, "init");
  return g;
}

void init() {
  if (nmfdata2) return; // loaded once, for good
  const std::vector<std::string>& d = fontdata();
  if (d.empty()) throw ferr("init", "the font data has no character list");
  std::u32string list = u8dec(d[0]);
  if (list.size() != d.size() - 1)
    throw ferr("init", std::to_string(list.size()) + " characters but " + std::to_string(d.size() - 1) + " glyphs");
  nmfdata2 = &d;
  fontlist = std::move(list);
  fontcount = static_cast<int>(fontlist.size());
  try {
    decodedata = fontdecode();
    tofu = mktofu(decodedata.empty() ? fontfmt("init") : decodedata[0]->format->format);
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

int tsearch(const std::string& txt) {
  std::u32string c = u8dec(txt);
  if (c.size() != 1) throw ferr("tsearch", "wants one character, got " + std::to_string(c.size()));
  return findc(c[0]);
}

static int topx(double v, const char* fn) {
  if (std::isnan(v)) throw ferr(fn, "position is not a number");
  return static_cast<int>(std::clamp(v, -1e9, 1e9)); // toward zero
}

// nearest neighbour, sampling at the centre of each new pixel: only the
// glyph's own colours come out. the key is kept
static surf_ptr resize(SDL_Surface* g, int w, int h) {
  surf_ptr r(SDL_CreateRGBSurfaceWithFormat(0, w, h, g->format->BitsPerPixel, g->format->format));
  if (!r) throw ferr("tblit", SDL_GetError());
  keyed(r.get(), 0, 0, 255, 0, "tblit");
  const int bpp = g->format->BytesPerPixel;
  std::vector<int> sx(w);
  for (int x = 0; x < w; x++) sx[x] = static_cast<int>((2LL * x + 1) * g->w / (2LL * w)) * bpp;
  if (SDL_LockSurface(g) != 0) throw ferr("tblit", SDL_GetError());
  for (int y = 0; y < h; y++) {
    const Uint8* src = static_cast<const Uint8*>(g->pixels) + (2LL * y + 1) * g->h / (2LL * h) * g->pitch;
    Uint8* dst = static_cast<Uint8*>(r->pixels) + y * r->pitch;
    for (int x = 0; x < w; x++) std::memcpy(dst + x * bpp, src + sx[x], bpp);
  }
  SDL_UnlockSurface(g);
  return r;
}

// resized and recoloured glyph, ready to draw
static surf_ptr makeglyph(int txtn, int w, int h, std::optional<col> color) {
  surf_ptr r = resize(txtn < 0 ? tofu.get() : decodedata[txtn].get(), w, h);
  if (!color) return r;
  // the strokes are the only white: key them out of the glyph and lay what
  // is left over a copy filled with the colour
  keyed(r.get(), 255, 255, 255, 0, "tblit");
  surf_ptr copy(SDL_DuplicateSurface(r.get()));
  if (!copy) throw ferr("tblit", SDL_GetError());
  SDL_FillRect(copy.get(), nullptr, SDL_MapRGB(copy->format, color->r, color->g, color->b));
  if (SDL_BlitSurface(r.get(), nullptr, copy.get(), nullptr) != 0) throw ferr("tblit", SDL_GetError());
  keyed(copy.get(), 0, 0, 255, 0, "tblit");
  return copy;
}

// the band redraws the same few dozen glyphs every frame: keep what was
// made, by glyph, size and colour. a made glyph is drawn exactly as it would
// be fresh
static std::unordered_map<std::uint64_t, surf_ptr> made;
static size_t madebytes = 0;
constexpr int CACHEDMAX = 512;          // taller glyphs are made afresh each time
constexpr size_t CACHEFULL = 16 << 20;  // bytes of pixels; then it starts over

void tblit(int txtn, SDL_Surface* surface, double x, double y, double size, std::optional<col> color) {
  if (!nmfdata2) throw ferr("tblit", "the font is not loaded: call init first");
  if (txtn < -1 || txtn >= fontcount) throw ferr("tblit", "no glyph " + std::to_string(txtn));
  if (!surface) throw ferr("tblit", "no surface to draw on");
  if (!(size >= 0 && size <= 65536)) throw ferr("tblit", "size out of range");
  SDL_Rect at{topx(x, "tblit"), topx(y, "tblit"), 0, 0};
  const int w = static_cast<int>(size * 0.75), h = static_cast<int>(size);
  if (!w || !h) return;
  if (color && color->r == 255 && color->g == 255 && color->b == 255) color.reset();
  surf_ptr fresh;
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
    fresh = makeglyph(txtn, w, h, color);
    g = fresh.get();
  }
  if (SDL_BlitSurface(g, nullptr, surface, &at) != 0) throw ferr("tblit", SDL_GetError());
}

void mojihyo(const std::string& text, SDL_Surface* surface, col color, double size, double x, double y) {
  if (!nmfdata2) throw ferr("mojihyo", "the font is not loaded: call init first");
  double pen = x; // keeps its fraction; tblit truncates
  for (char32_t c : u8dec(text)) {
    if (c != U' ' && c != U'\u3000') tblit(findc(c), surface, pen, y, size, color);
    pen += size * 0.75;
  }
}

// ---------------------------------------------------------------- images ---

// -- alphasurface

// argb8888: the layout SDL blends fastest onto the window's
surf_ptr alphasurface(col color, std::pair<int, int> size) {
  surf_ptr s(SDL_CreateRGBSurfaceWithFormat(0, size.first, size.second, 32, SDL_PIXELFORMAT_ARGB8888));
  if (!s) throw std::runtime_error(std::string("nmlib: alphasurface: ") + SDL_GetError());
  SDL_FillRect(s.get(), nullptr, SDL_MapRGBA(s->format, color.r, color.g, color.b, color.a));
  return s;
}

// -- loading, resizing, mirroring, scale2x, scan, filterPX



// ---------------------------------------------------------------- music ---



// ---------------------------------------------------------------- glyphs ---

const double nomoka_lib_version = 1.0;



} // namespace nm
