#include "nmlib.h"

#include <SDL_image.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <thread>

#include "base64.h"
#include "decode.h"
#include "fail.h"
#include "glyph.h"
#include "img.h"
#include "mus.h"
#include "nmlibdat.h"
#include "px.h"
#include "u8.h"
#include "win.h"

namespace nm {

// the code points of s, for fn: each reader names itself when s is malformed
static std::u32string chars(const std::string& s, const char* fn) {
  std::u32string out;
  size_t at;
  if (!u8::dec(s, out, at)) nmfail(fn, "malformed UTF-8 at byte " + std::to_string(at));
  return out;
}

std::u32string u8dec(const std::string& s) {
  return oom("u8dec", [&] { return chars(s, "u8dec"); });
}

std::string u8enc(const std::u32string& s) {
  return oom("u8enc", [&] {
    // what u8dec would refuse is not written
    for (size_t i = 0; i < s.size(); i++)
      if (!u8::ok(s[i])) {
        char b[16];
        std::snprintf(b, sizeof b, "%lX", static_cast<unsigned long>(s[i]));
        nmfail("u8enc", std::string("not a character at ") + std::to_string(i) + ": U+" + b +
                            (s[i] >= 0xd800 && s[i] <= 0xdfff ? " (a surrogate)" : " (past U+10FFFF)"));
      }
    return u8::enc(s);
  });
}

void window(SDL_Window* w) { win::tell(w); }

Uint32 dispfmt() { return win::fmt("dispfmt"); }

// ---------------------------------------------------------------- font ---

// the font's state: written by init alone, read-only afterwards
static const std::vector<std::string>* nmfdata2 = nullptr; // null until init
static std::u32string fontlist;
static int fontcount = 0;
static std::vector<surf_ptr> decodedata; // glyph k of fontlist
static surf_ptr tofu; // tofu: the hollow box drawn for a character not in the list

// every place is compared, the last match kept
static int findc(char32_t c) {
  int at = -1;
  for (int k = 0; k < fontcount; k++)
    if (fontlist[k] == c) at = k;
  return at;
}

static Uint32 glyphfmt = 0; // the display's format at init, for glyphs decoded later

static int topx(double v, const char* fn) {
  if (std::isnan(v)) nmfail(fn, "position is not a number");
  return static_cast<int>(std::clamp(v, -1e9, 1e9)); // toward zero
}

// glyph k of the font data: base64, PNG, the display's format, the key;
// fails as fn
static surf_ptr glyph(size_t k, Uint32 fmt, std::vector<std::uint8_t>& png, const char* fn) {
  const std::string at = "glyph " + std::to_string(k - 1) + ": ";
  if (!b64::dec((*nmfdata2)[k], png) || png.empty()) nmfail(fn, at + "bad base64");
  surf_ptr raw(IMG_LoadTyped_RW(SDL_RWFromConstMem(png.data(), static_cast<int>(png.size())), 1, "PNG"));
  if (!raw) nmfail(fn, at + IMG_GetError());
  surf_ptr g(SDL_ConvertSurfaceFormat(raw.get(), fmt, 0));
  if (!g) nmfail(fn, at + SDL_GetError());
  keyed(g.get(), 0, 0, 255, SDL_RLEACCEL, fn);
  return g;
}

// a glyph is decoded the first time it is drawn, in the format init found,
// so it is the glyph init would have made; the band needs about a fifth of
// them
static SDL_Surface* glyphsrc(int txtn) {
  if (txtn < 0) return tofu.get();
  surf_ptr& g = decodedata[size_t(txtn)];
  if (!g) {
    std::vector<std::uint8_t> png;
    g = glyph(size_t(txtn) + 1, glyphfmt, png, "tblit");
  }
  return g.get();
}

// all 542 one after another take about 8 ms (the editor's start-up once
// waited for them): the glyphs are cut among threads, the first decoded
// here before any starts (SDL_image readies its PNG loader on first use).
// SDL keeps its error text by thread, so each thread's failure travels as
// its exception, and the first glyph to fail is the one reported, as it
// was in order
std::vector<surf_ptr> fontdecode() {
  return oom("fontdecode", [&] {
    if (!nmfdata2) nmfail("fontdecode", "no font data: call init");
    const Uint32 fmt = win::fmt("fontdecode");
    const size_t n = nmfdata2->size() - 1;
    std::vector<surf_ptr> out(n);
    std::vector<std::uint8_t> png;
    if (n) out[0] = glyph(1, fmt, png, "fontdecode");
    const int cores = int(std::thread::hardware_concurrency());
    const int t = int(std::min<size_t>(n / 32 + 1, size_t(glyph_threads > 0 ? glyph_threads : std::clamp(cores, 1, 8))));
    std::vector<std::exception_ptr> err(static_cast<size_t>(t));
    std::vector<size_t> bad(static_cast<size_t>(t), n);
    auto part = [&](int i) {
      std::vector<std::uint8_t> buf;
      for (size_t k = 1 + i; k < n; k += size_t(t)) {
        try {
          out[k] = glyph(k + 1, fmt, buf, "fontdecode");
        } catch (...) {
          err[size_t(i)] = std::current_exception(), bad[size_t(i)] = k;
          return;
        }
      }
    };
    std::vector<std::thread> pool;
    try {
      for (int i = 1; i < t; i++) pool.emplace_back(part, i);
    } catch (...) { // no thread to be had: the rest here
      for (auto& th : pool) th.join();
      pool.clear();
      for (int i = 1; i < t; i++) part(i);
    }
    part(0);
    for (auto& th : pool) th.join();
    size_t first = n;
    std::exception_ptr e;
    for (int i = 0; i < t; i++)
      if (err[size_t(i)] && bad[size_t(i)] < first) first = bad[size_t(i)], e = err[size_t(i)];
    if (e) std::rethrow_exception(e);
    return out;
  });
}

void init() {
  oom("init", [&] {
    if (nmfdata2) return; // loaded once, for good
    win::here("init"); // and this is the window's thread
    const std::vector<std::string>& d = fontdata();
    if (d.empty()) nmfail("init", "the font data has no character list");
    std::u32string list = chars(d[0], "init");
    if (list.size() != d.size() - 1)
      nmfail("init", std::to_string(list.size()) + " characters but " + std::to_string(d.size() - 1) + " glyphs");
    nmfdata2 = &d;
    fontlist = std::move(list);
    fontcount = static_cast<int>(fontlist.size());
    try {
      glyphfmt = win::fmt("init");
      if (glyph_eager)
        decodedata = fontdecode();
      else
        decodedata.resize(size_t(fontcount));
      tofu = mktofu(glyphfmt);
    } catch (...) {
      nmfdata2 = nullptr;
      fontlist.clear();
      fontcount = 0;
      decodedata.clear();
      throw;
    }
  });
}

int tsearch(const std::string& txt) {
  return oom("tsearch", [&] {
    std::u32string c = chars(txt, "tsearch");
    if (c.size() != 1) nmfail("tsearch", "wants one character, got " + std::to_string(c.size()));
    return findc(c[0]);
  });
}

// tblit's checks; the glyph's place and size in whole pixels into at.
// false when it has no pixels
static bool glyphat(int txtn, SDL_Surface* surface, double x, double y, double size, SDL_Rect& at, const char* fn = "tblit") {
  if (!nmfdata2) nmfail(fn, "the font is not loaded: call init first");
  if (txtn < -1 || txtn >= fontcount) nmfail(fn, "no glyph " + std::to_string(txtn));
  if (!surface) nmfail(fn, "no surface to draw on");
  if (!(size >= 0 && size <= 65536)) nmfail(fn, "size out of range: " + im_num(size) + " (0 to 65536)");
  at = {topx(x, fn), topx(y, fn), static_cast<int>(size * 0.75), static_cast<int>(size)};
  return at.w && at.h;
}

// glyph txtn at at onto t, whose row 0 is row dy of the target; strokes
// white when color is absent
static void drawglyph(int txtn, SDL_Surface* t, SDL_Rect at, int dy, std::optional<col> color) {
  SDL_Rect d{at.x, at.y - dy, 0, 0};
  if (at.h > GLYPHKEPT) return glyph_big(glyphsrc(txtn), t, d, at.w, at.h, color);
  SDL_Surface* g = glyph_kept(txtn, glyphsrc(txtn), at.w, at.h, color);
  if (SDL_BlitSurface(g, nullptr, t, &d) != 0) nmfail("tblit", SDL_GetError());
}

static std::optional<col> ink(std::optional<col> c) {
  if (c && c->r == 255 && c->g == 255 && c->b == 255) c.reset();
  return c;
}

// a w x h cell at (x, y) shows nothing of s: outside its clip rect
static bool unseen(const SDL_Surface* s, int x, int y, int w, int h) {
  const SDL_Rect& c = s->clip_rect;
  return Sint64(x) + w <= c.x || x >= Sint64(c.x) + c.w || Sint64(y) + h <= c.y || y >= Sint64(c.y) + c.h;
}

void tblit(int txtn, SDL_Surface* surface, double x, double y, double size, std::optional<col> color) {
  oom("tblit", [&] {
    SDL_Rect at;
    if (!glyphat(txtn, surface, x, y, size, at) || unseen(surface, at.x, at.y, at.w, at.h)) return;
    im_onto(surface, "tblit", at.y, Sint64(at.y) + at.h,
            [&](SDL_Surface* t, int dy) { drawglyph(txtn, t, at, dy, ink(color)); });
  });
}

void mojihyo(const std::string& text, SDL_Surface* surface, col color, double size, double x, double y) {
  oom("mojihyo", [&] {
    if (!nmfdata2) nmfail("mojihyo", "the font is not loaded: call init first");
    if (!surface) nmfail("mojihyo", "no surface to draw on");
    const std::u32string cs = chars(text, "mojihyo");
    // the line's rows, widened once for all its glyphs on a packed target
    const bool sane = size >= 0 && size <= 65536 && y == y;
    const Sint64 top = sane ? topx(y, "mojihyo") : SDL_MIN_SINT32, bottom = sane ? top + Sint64(size) : SDL_MAX_SINT32;
    im_onto(surface, "mojihyo", top, bottom, [&](SDL_Surface* t, int dy) {
      double pen = x; // keeps its fraction; each glyph is truncated
      // cells outside the target are skipped before the search; past its
      // right edge every later cell is too
      const SDL_Rect& clip = surface->clip_rect;
      const bool sure = sane && !std::isnan(x);
      const int w = sure ? static_cast<int>(size * 0.75) : 0, h = sure ? static_cast<int>(size) : 0;
      for (char32_t c : cs) {
        if (sure && topx(pen, "mojihyo") >= Sint64(clip.x) + clip.w) break;
        SDL_Rect at;
        if (c != U' ' && c != U'\u3000' && !(sure && unseen(surface, topx(pen, "mojihyo"), int(top), w, h)) &&
            glyphat(findc(c), t, pen, y, size, at, "mojihyo"))
          drawglyph(findc(c), t, at, dy, ink(color));
        pen += size * 0.75;
      }
    });
  });
}

// ---------------------------------------------------------------- images ---

// -- alphasurface

// argb8888: the layout SDL blends fastest onto the window's
surf_ptr alphasurface(col color, std::pair<int, int> size) {
  return oom("alphasurface", [&] {
    surf_ptr s(SDL_CreateRGBSurfaceWithFormat(0, size.first, size.second, 32, SDL_PIXELFORMAT_ARGB8888));
    if (!s) nmfail("alphasurface", SDL_GetError());
    SDL_FillRect(s.get(), nullptr, SDL_MapRGBA(s->format, color.r, color.g, color.b, color.a));
    return s;
  });
}

// -- loading, resizing, mirroring, scale2x, scan, filterPX

void dlimits(double seconds, double megabytes) {
  oom("dlimits", [&] {
    if (!(seconds > 0 && seconds < 1e6) || !(megabytes > 0 && megabytes < 1e9))
      nmfail("dlimits", "limits must be finite and positive, not " + im_num(seconds) + " s and " + im_num(megabytes) + " MB");
    dec::limits(seconds, megabytes);
  });
}

surf_ptr iload(const std::string& filename) {
  return oom("iload", [&] { return dec::image(filename, win::fmt("iload")); });
}

surf_ptr icut(SDL_Surface* surf, double vx, double vy) {
  return oom("icut", [&] {
    im_need(surf, "icut");
    const int w = im_size(vx, "icut", "width vx"), h = im_size(vy, "icut", "height vy");
    return im_bytes(surf, "icut", [&](SDL_Surface* s) { return im_resize(s, w, h, "icut"); });
  });
}

surf_ptr ix(SDL_Surface* surf, double a) {
  return oom("ix", [&] {
    im_need(surf, "ix");
    if (!(a >= 0) || a - a != 0) nmfail("ix", "factor a must be a finite number of at least 0, not " + im_num(a));
    const int w = im_size(surf->w * a, "ix", "width"), h = im_size(surf->h * a, "ix", "height");
    return im_bytes(surf, "ix", [&](SDL_Surface* s) { return im_resize(s, w, h, "ix"); });
  });
}

surf_ptr iflip(SDL_Surface* surf, bool vx, bool vy) {
  return oom("iflip", [&] {
    im_need(surf, "iflip");
    return im_bytes(surf, "iflip", [&](SDL_Surface* s) {
      const int w = s->w, h = s->h;
      surf_ptr d = im_blank(s, w, h, "iflip");
      if (!w || !h) return d;
      px::lock lk(s);
      im_locked(lk, "iflip");
      px::bpp(s, [&](auto n) {
        constexpr int N = decltype(n)::v;
        for (int y = 0; y < h; y++) {
          const Uint8* sr = px::row(s, vy ? h - 1 - y : y);
          Uint8* dr = px::row(d.get(), y);
          if (!vx) {
            std::memcpy(dr, sr, size_t(w) * N);
          } else {
            for (int x = 0; x < w; x++) std::memcpy(dr + x * N, sr + (w - 1 - x) * N, N);
          }
        }
      });
      return d;
    });
  });
}

// scale2x: with B above, D left, F right and H below E, a corner takes the
// colour of the two neighbours it touches when they agree and the other two
// do not; off the edge a neighbour is E itself
static surf_ptr scale2x(SDL_Surface* surf) {
  const int w = surf->w, h = surf->h;
  surf_ptr d = im_blank(surf, 2 * w, 2 * h, "i2x");
  if (!w || !h) return d;
  px::lock lk(surf);
  im_locked(lk, "i2x");
  const SDL_PixelFormat* f = surf->format;
  // unused bits (the x of xrgb) must not tell equal colours apart
  Uint32 m = f->Rmask | f->Gmask | f->Bmask | f->Amask;
  if (!m || f->palette) m = 0xffffffffu;
  px::bpp(surf, [&](auto n) {
    constexpr int N = decltype(n)::v;
    for (int y = 0; y < h; y++) {
      const Uint8* up = px::row(surf, y ? y - 1 : y);
      const Uint8* row = px::row(surf, y);
      const Uint8* dn = px::row(surf, y + 1 < h ? y + 1 : y);
      Uint8* o0 = px::row(d.get(), 2 * y);
      Uint8* o1 = px::row(d.get(), 2 * y + 1);
      for (int x = 0; x < w; x++) {
        const Uint32 e = px::get<N>(row + x * N), left = x ? px::get<N>(row + (x - 1) * N) : e;
        const Uint32 right = x + 1 < w ? px::get<N>(row + (x + 1) * N) : e;
        const Uint32 B = px::get<N>(up + x * N) & m, D = left & m, F = right & m, H = px::get<N>(dn + x * N) & m;
        // the published rule, with its shared B != H, D != F tested once:
        // E0 = D == B && B != F && D != H ? D : E, and so on round
        const bool on = (B != H) & (D != F);
        px::put<N>(o0 + 2 * x * N, (on & (D == B)) ? left : e);
        px::put<N>(o0 + (2 * x + 1) * N, (on & (B == F)) ? right : e);
        px::put<N>(o1 + 2 * x * N, (on & (D == H)) ? left : e);
        px::put<N>(o1 + (2 * x + 1) * N, (on & (H == F)) ? right : e);
      }
    }
  });
  return d;
}

surf_ptr i2x(SDL_Surface* surf) {
  return oom("i2x", [&] {
    im_need(surf, "i2x");
    if (surf->w > SDL_MAX_SINT32 / 2 || surf->h > SDL_MAX_SINT32 / 2) nmfail("i2x", "image too large");
    return im_bytes(surf, "i2x", [&](SDL_Surface* s) { return scale2x(s); });
  });
}

std::vector<col> scan(SDL_Surface* surf) {
  return oom("scan", [&] {
    im_need(surf, "scan");
    surf_ptr twin = im_packed(surf) ? im_unpack(surf, "scan") : nullptr;
    if (twin) surf = twin.get();
    std::vector<col> out;
    if (!surf->w || !surf->h) return out;
    out.reserve(size_t(surf->w) * surf->h);
    px::lock lk(surf);
    im_locked(lk, "scan");
    px::bpp(surf, [&](auto n) {
      constexpr int N = decltype(n)::v;
      for (int y = 0; y < surf->h; y++) {
        const Uint8* r = px::row(surf, y);
        for (int x = 0; x < surf->w; x++) {
          col c;
          SDL_GetRGBA(px::get<N>(r + x * N), surf->format, &c.r, &c.g, &c.b, &c.a);
          out.push_back(c);
        }
      }
    });
    return out;
  });
}

// the blocks of filterPX over a copy of surface, an image the pixel layer
// addresses
static surf_ptr pixelate(SDL_Surface* surface, double level, bool light) {
  const int w = surface->w, h = surface->h, big = SDL_max(w, h);
  if (!w || !h) return im_copy(surface, "filterPX");
  // a block past both edges is the whole image
  const int lv = level >= big ? big : int(level);
  // (w / level) * (h / level) < 150000 in exact arithmetic: as lv * lv is a
  // whole number, that is floor(w * h / 150000) < lv * lv
  if (light && level < big && Uint64(w) * Uint64(h) / 150000 >= Uint64(lv) * Uint64(lv))
    return im_copy(surface, "filterPX");
  // the blocks cover every pixel: nothing of a copy would be left
  surf_ptr d = im_blank(surface, w, h, "filterPX");
  px::lock lk(surface);
  im_locked(lk, "filterPX");
  px::bpp(surface, [&](auto n) {
    constexpr int N = decltype(n)::v;
    // a row of blocks: its first pixel row filled block by block, the
    // others copies of it, so the cost is the image's, whatever the level
    const px::rows dr(d.get());
    for (int y = 0; y < h; y += lv) {
      const Uint8* r = px::row(surface, y);
      Uint8* o = dr[y];
      for (int x = 0; x < w; x += lv) {
        const Uint32 v = px::get<N>(r + x * N);
        for (int e = SDL_min(w, x + lv), k = x; k < e; k++) px::put<N>(o + k * N, v);
      }
      for (int k = y + 1; k < SDL_min(h, y + lv); k++) std::memcpy(dr[k], dr[y], size_t(w) * N);
    }
  });
  return d;
}

surf_ptr filterPX(SDL_Surface* surface, double level, bool light) {
  return oom("filterPX", [&] {
    im_need(surface, "filterPX");
    if (!(level >= 1) || level - level != 0 || SDL_floor(level) != level)
      nmfail("filterPX", "level must be a whole number of at least 1, not " + im_num(level));
    return im_bytes(surface, "filterPX", [&](SDL_Surface* s) { return pixelate(s, level, light); });
  });
}

// ---------------------------------------------------------------- music ---

void mplay(const std::string& pymdata) {
  oom("mplay", [&] { mus_start("mplay", mus_load("mplay", pymdata, -1), true, "BGMSTART MODE_-1"); });
}
void mplay(SDL_RWops* pymdata) {
  oom("mplay", [&] { mus_start("mplay", mus_load("mplay", pymdata, -1), true, "BGMSTART MODE_-1"); });
}

// one repeat: two plays to the mixer
void mplay_noloop(const std::string& pymdata) {
  oom("mplay_noloop", [&] { mus_start("mplay_noloop", mus_load("mplay_noloop", pymdata, 2), false, "BGMSTART MODE_1"); });
}
void mplay_noloop(SDL_RWops* pymdata) {
  oom("mplay_noloop", [&] { mus_start("mplay_noloop", mus_load("mplay_noloop", pymdata, 2), false, "BGMSTART MODE_1"); });
}

void mstop() {
  mus_need("mstop");
  Mix_HaltMusic();
  mus_drop(); // and its helper goes
}

void seplay(Mix_Chunk* pysdata) {
  mus_need("seplay");
  if (!pysdata) nmfail("seplay", "no sound");
  // -1 back means every channel is busy (or the sample is empty): no sound
  Mix_PlayChannel(-1, pysdata, 0);
}

void mp(const std::string& data64, int bgm_m) {
  oom("mp", [&] {
    if (bgm_m == 0 || bgm_m == 1) {
      // an open mixer keeps its settings: a second open would change them
      if (!mus_open()) {
        mus_drop();
        if (Mix_OpenAudio(MIX_DEFAULT_FREQUENCY, MIX_DEFAULT_FORMAT, MIX_DEFAULT_CHANNELS, 2048) != 0)
          nmfail("mp", std::string("cannot open the mixer: ") + Mix_GetError());
      }
      // the new piece is made whole before the held one is touched
      std::vector<std::uint8_t> bytes;
      if (!b64::dec(data64, bytes)) nmfail("mp", "bad base64: wrong padding or a dangling character");
      if (bytes.empty()) nmfail("mp", "no music in the text");
      if (bytes.size() > dec::incap()) nmfail("mp", "the music is longer than the limit of " + std::to_string(dec::incap() >> 20) + " MB");
      mus_piece p = mus_load("mp", bytes, bgm_m == 0 ? 1 : -1);
      if (bgm_m == 0)
        mus_start("mp", std::move(p), false, "BGMSTART MODE_0");
      else
        mus_start("mp", std::move(p), true, "BGMSTART MODE_1");
    } else if (bgm_m == 2) {
      mus_need("mp");
      Mix_HaltMusic();
    }
  });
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

// byte length of the character at s[i]; 0 at the end. one character at a
// time, so text past the last one used is never read
static size_t u8next(const std::string& s, size_t i, const char* fn) {
  if (i >= s.size()) return 0;
  char32_t cp;
  const size_t len = u8::next(s, i, cp);
  if (!len) nmfail(fn, "malformed UTF-8 at byte " + std::to_string(i));
  return len;
}

std::string tenkai(const std::string& dat) {
  return oom("tenkai", [&] {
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
  });
}

// truncation toward zero, negative positions included. held within +-1e9
// so that a wild or nan argument is clipped away instead of overflowing int
static int trunc_px(double v) {
  if (!(v > -1e9)) return -1000000000;
  return v > 1e9 ? 1000000000 : int(v);
}

void tedit(const std::string& ddat, SDL_Surface* surface, double x, double y, double size, col color) {
  oom("tedit", [&] {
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
    // the rows the squares may reach, a row to spare for the running sum
    const Sint64 a = trunc_px(y), b = trunc_px(y + 40 * p);
    im_onto(surface, "tedit", SDL_min(a, b) - 1, SDL_max(a, b) + side + 1, [&](SDL_Surface* t, int dy) {
      Uint32 c = SDL_MapRGBA(t->format, color.r, color.g, color.b, color.a);
      double px = x, py = y;
      int k = 0;
      for (int row = 0; row < 40 && k < CELLS; row++) {
        for (int colm = 0; colm < 30 && k < CELLS; colm++) {
          if (fill[k]) {
            SDL_Rect r{trunc_px(px), trunc_px(py) - dy, side, side};
            if (px::fill(t, &r, c) < 0) nmfail("tedit", SDL_GetError());
          }
          k++;
          px += p;
        }
        px -= 30 * p;
        py += p;
      }
    });
  });
}

double lowy(double intt, double min) { return intt < min ? min : intt; }

std::string hide(const std::string& hidext) {
  return oom("hide", [&] {
    std::u32string out;
    for (char32_t c : chars(hidext, "hide")) {
      out += c;
      out += U'\u309b';
    }
    return u8::enc(out) + "!!";
  });
}

std::string ver() {
  // one decimal at least: 1.0, not 1 or 1.000000
  std::string v = std::to_string(nomoka_lib_version);
  while (v.back() == '0' && v[v.size() - 2] != '.') v.pop_back();
  return "ノモカライブラリnmlib ver" + v;
}

} // namespace nm
