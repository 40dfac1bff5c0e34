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

#include <optional>
#include <string>
#include <utility>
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

// loads the compiled-in font into glyph images in the display's pixel format.
// call it once the window is open; later calls return at once. throws, and
// leaves nothing loaded, when a glyph does not decode or no window is open
void init();
// the glyph images of the font data, in order; init keeps them
std::vector<surf_ptr> fontdecode();
// last place of the one character txt in the character list, or -1 (also
// before init)
int tsearch(const std::string& txt);
// draws glyph txtn, size high and 0.75 * size wide, top-left at (x, y).
// strokes take color (white when absent, alpha ignored); the shadow stays.
// txtn -1, what tsearch gives for a character not in the list, draws a
// hollow box. throws before init and for other indexes out of range
void tblit(int txtn, SDL_Surface* surface, double x, double y, double size,
           std::optional<col> color = std::nullopt);
// draws text from (x, y), each character 0.75 * size after the last; spaces
// (U+0020, U+3000) are stepped over, not drawn
void mojihyo(const std::string& text, SDL_Surface* surface, col color, double size, double x, double y);


// ---------------------------------------------------------------- images ---
// image utilities and the pixelate filter

// -- alphasurface

// a new 32-bit image with per-pixel alpha, every pixel color
surf_ptr alphasurface(col color = {0, 0, 0, 128}, std::pair<int, int> size = {640, 480});

// -- loading, resizing, mirroring, scale2x, scan, filterPX



// ---------------------------------------------------------------- music ---
// music and sound over the mixer



// ---------------------------------------------------------------- glyphs ---
// run-length glyphs and small text utilities

extern const double nomoka_lib_version;



} // namespace nm
