// the font's glyph images: the stock box, and glyphs resized and
// recoloured for tblit, kept when small enough to be drawn again
#pragma once
#include <SDL.h>

#include <optional>

#include "nmlib.h"
#include "older.h"
#include "sdlptr.h"

namespace nm {

// s's colour key set to (r, g, b) with flags; fails as fn
void keyed(SDL_Surface* s, Uint8 r, Uint8 g, Uint8 b, int flags, const char* fn);
// the hollow box drawn for a character not in the list, in fmt
surf_ptr mktofu(Uint32 fmt);

constexpr int GLYPHKEPT = 512; // taller glyphs are made afresh each time
// glyph txtn (image src) at w x h in color (white when none), made once
// and kept; h at most GLYPHKEPT
SDL_Surface* glyph_kept(int txtn, SDL_Surface* src, int w, int h, std::optional<col> color);
// the same glyph drawn at at on surface, made only where the target shows it
void glyph_big(SDL_Surface* src, SDL_Surface* surface, SDL_Rect at, int w, int h, std::optional<col> color);
// fontdecode's threads: 0 one a core (at most 8), 1 the caller's alone
// (benchmarks compare the two)
OLDER(int, glyph_threads, 0);
// true: init decodes every glyph at once; else each is decoded when first
// drawn (benchmarks compare the two)
OLDER(bool, glyph_eager, false);
// true: the banded path even where the direct one would serve (benchmarks
// and tests compare the two)
OLDER(bool, glyph_banded, false);

} // namespace nm
