// the export image drawn whole, as the editor once made it: one RGBA surface
// filled blue, every segment drawn with gfx::line. the banded export must
// decode to exactly this (blue made clear in the transparent mode)
#pragma once
#include <SDL.h>

#include "gfx.h"
#include "index.h"
#include "sdlptr.h"

inline surf_ptr refimage(const idx::snap& sn) {
  surf_ptr t(SDL_CreateRGBSurfaceWithFormat(0, int(sn.w), int(sn.h), 32, SDL_PIXELFORMAT_RGBA32));
  if (!t) return t;
  const long long s = 10LL * sn.pxx;
  const Uint32 blue = SDL_MapRGBA(t->format, 0, 0, 255, 255);
  SDL_FillRect(t.get(), nullptr, blue);
  for (const idx::seg& g : sn.segs)
    gfx::line(t.get(), int(s * (g[0].x + 1)), int(s * (g[0].y + 1)), int(s * (g[1].x + 1)), int(s * (g[1].y + 1)),
             sn.senpx * sn.pxx, SDL_Color{255, 255, 255, 255});
  if (sn.transparent) SDL_SetColorKey(t.get(), SDL_TRUE, blue);
  return t;
}
