// the picture shown larger or smaller than it is drawn: a desktop at 200 %
// shows each pixel as a 2x2 block, a screen too small for the window shows
// it shrunk to fit. larger by nearest neighbour at pixel centres, so an
// integer factor gives exact blocks of the source's colours; smaller by the
// mean of the pixels each one covers, so thin lines stay
#pragma once
#include <SDL.h>

#include <cstdint>
#include <vector>

namespace zoom {

// src into the rect `to` of dst (which may reach past dst's edges: only the
// part inside dst is written). both 32 bits a pixel, neither needing a lock.
// larger: each destination pixel the source pixel under its centre, an
// integer factor in both directions by a path of its own (each source row
// widened once, then copied to the other rows of its block); smaller in
// either direction: shrink() below, so no line or stroke is lost
void blit(const SDL_Surface* src, SDL_Surface* dst, const SDL_Rect& to);

// each destination pixel the mean of the source under it, every source
// pixel weighted by the area it shares with it, each byte of the pixel
// alone, rounded to the nearest: (sum of weight x value + W / 2) / W, the
// weights in units of 1 / (to.w x to.h) of a source pixel, so W = src->w x
// src->h. exact integers, so tests can work out every pixel. a source of
// more than 2^24 pixels is scaled by nearest neighbour instead
void shrink(const SDL_Surface* src, SDL_Surface* dst, const SDL_Rect& to);

// the same through a column table for every factor, integer or not: the
// general path, kept beside the integer one for the benchmarks and tests
void blitmap(const SDL_Surface* src, SDL_Surface* dst, const SDL_Rect& to);

// dst outside the rect `to` filled with pixel value v (the letterbox)
void around(SDL_Surface* dst, const SDL_Rect& to, Uint32 v);

// the largest rect of the picture's shape (w x h) that fits in an area of
// aw x ah, centred in it; never empty when the area is not
SDL_Rect fit(int w, int h, int aw, int ah);

} // namespace zoom
