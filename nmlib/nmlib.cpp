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



} // namespace nm
