#include "nmlib.h"

#include <stdexcept>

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



// ---------------------------------------------------------------- images ---

// -- alphasurface


// -- loading, resizing, mirroring, scale2x, scan, filterPX



// ---------------------------------------------------------------- music ---



// ---------------------------------------------------------------- glyphs ---

const double nomoka_lib_version = 1.0;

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
    throw std::runtime_error(std::string(fn) + ": malformed UTF-8 at byte " + std::to_string(i));
  }
  return len;
}

std::string tenkai(const std::string& dat) {
  std::string out;
  size_t i = 0;
  int cells = 0;
  for (int pair = 1; cells < CELLS; pair++) {
    auto where = [&] { return " in pair " + std::to_string(pair) + " (byte " + std::to_string(i) + ")"; };
    size_t n = u8next(dat, i, "tenkai");
    if (!n)
      throw std::runtime_error("tenkai: glyph text ends after " + std::to_string(cells) + " of " +
                               std::to_string(CELLS) + " cells" + where());
    if (n != 1 || dat[i] < '0' || dat[i] > '9')
      throw std::runtime_error("tenkai: count is not a digit 0-9" + where());
    int count = dat[i] - '0';
    size_t m = u8next(dat, i + 1, "tenkai");
    if (!m) throw std::runtime_error("tenkai: glyph text ends before the symbol" + where());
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

void tedit(const std::string& ddat, SDL_Surface* surface, double x, double y, double size, col color) {
  if (!surface) throw std::runtime_error("tedit: no surface");
  // read the cells up front so a short string draws nothing
  bool fill[CELLS];
  size_t i = 0;
  for (int k = 0; k < CELLS; k++) {
    size_t n = u8next(ddat, i, "tedit");
    if (!n)
      throw std::runtime_error("tedit: cell string has " + std::to_string(k) + " characters, " +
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
        if (SDL_FillRect(surface, &r, c) < 0) throw std::runtime_error(std::string("tedit: ") + SDL_GetError());
      }
      k++;
      px += p;
    }
    px -= 30 * p;
    py += p;
  }
}

double lowy(double intt, double min) { return intt < min ? min : intt; }

std::string hide(const std::string& hidext) {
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



} // namespace nm
