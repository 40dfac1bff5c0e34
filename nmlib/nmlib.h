// nmlib: the editor's support library.
//
// conventions shared by every section:
// - texts are UTF-8 std::string; functions that work on characters decode
//   them to code points (nm::u8dec) and refuse malformed UTF-8.
// - images are SDL surfaces: arguments are borrowed, results are new and
//   owned by the caller (surf_ptr); an argument is never changed.
// - bad input or a platform failure throws std::runtime_error whose text
//   names the function and, where SDL failed, carries SDL's own message.
//   nothing half-made is returned.
#pragma once
#include <SDL.h>

#include <string>
#include <vector>

#include "sdlptr.h"

namespace nm {

// a colour; without an alpha it is opaque
struct col {
  Uint8 r = 0, g = 0, b = 0, a = 255;
  bool operator==(const col& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
  bool operator!=(const col& o) const { return !(*this == o); }
};

// utf-8 <-> code points; u8dec throws on malformed input
std::u32string u8dec(const std::string& s);
std::string u8enc(const std::u32string& s);

// the pixel format of the open window, which glyphs and loaded images are
// converted to; throws when no window is open
Uint32 dispfmt();

// ---------------------------------------------------------------- font ---
// font loading and text drawing



// ---------------------------------------------------------------- images ---
// image utilities and the pixelate filter

// -- alphasurface


// -- loading, resizing, mirroring, scale2x, scan, filterPX



// ---------------------------------------------------------------- music ---
// music and sound over the mixer



// ---------------------------------------------------------------- glyphs ---
// run-length glyphs and small text utilities

extern const double nomoka_lib_version;

// tenkai (expand): a glyph text of (digit count, symbol) pairs to its cell
// string, one character per cell of a 30 x 40 grid. stops after the run that
// reaches cell 1,199; what follows is never looked at
std::string tenkai(const std::string& dat);

// draws cells 0..1198 of ddat ("z" is filled) with its top-left at (x, y),
// size pixels high. the pen is a real running sum, truncated per square
void tedit(const std::string& ddat, SDL_Surface* surface, double x, double y, double size, col color);

// intt, but at least min
double lowy(double intt, double min);

// each character followed by U+309B, then "!!"
std::string hide(const std::string& hidext);

// "ノモカライブラリnmlib ver1.0"
std::string ver();



} // namespace nm
