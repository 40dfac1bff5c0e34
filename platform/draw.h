// drawing primitives on SDL surfaces: the colour (alpha included) is written
// as it is, never blended, and everything is clipped to the surface's clip rect
#pragma once
#include <SDL.h>

namespace dr {

// a point (x, y) names the pixel whose top-left corner is at (x, y).
// line of width w with round ends, through the centres of the end pixels when
// w is odd and through their top-left corners when w is even, so that an
// axis-parallel line is exactly w pixels wide. a line from a point to itself
// is a dot of diameter w. ends may lie far outside the surface (64 bits).
void line(SDL_Surface* s, long long x0, long long y0, long long x1, long long y1, int w, SDL_Color c);

// ring around pixel (cx, cy): pixels whose centre lies farther than r - t and
// no farther than r from the centre pixel's centre
void ring(SDL_Surface* s, int cx, int cy, int r, int t, SDL_Color c);

void rect(SDL_Surface* s, int x, int y, int w, int h, SDL_Color c);

} // namespace dr
