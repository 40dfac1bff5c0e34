// PNG encoder over libpng. like stb's writer it hands its bytes to a sink;
// files are a thin layer on top.
#pragma once
#include <SDL.h>

#include "base.h"

namespace pngw {

struct opts {
  int filter;   // PNG_FILTER_* bits
  int level;    // zlib 0..9
  int strategy; // Z_DEFAULT_STRATEGY, Z_RLE, ...
};
extern const opts DEFAULT; // chosen by bench/bench_export

// writes s as 8-bit RGBA, row by row with one row of scratch. pixels of s's
// colour key get alpha 0. fails with why it is not written whole
[[nodiscard]] failure write(SDL_Surface* s, sink out, void* ctx, const opts& o = DEFAULT);

} // namespace pngw
