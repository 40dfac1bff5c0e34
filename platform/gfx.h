// drawing primitives on SDL surfaces: the colour (alpha included) is written
// as it is, never blended, and everything is clipped to the surface's clip rect.
// what draws on a surface returns a failure: SDL's reason when the surface
// could not be locked. a window's surface needs no lock, so a frame may let
// the result go; not [[nodiscard]] for that.
// threads: any thread may draw, each on surfaces and covers of its own at a
// time; what the drawing keeps to go faster is each thread's own
#pragma once
#include <SDL.h>

#include <cstdint>
#include <vector>

#include "base.h"

namespace gfx {

// a point (x, y) names the pixel whose top-left corner is at (x, y).
// line of width w with round ends, through the centres of the end pixels when
// w is odd and through their top-left corners when w is even, so that an
// axis-parallel line is exactly w pixels wide. a line from a point to itself
// is a dot of diameter w. ends may lie far outside the surface (64 bits).
failure line(SDL_Surface* s, long long x0, long long y0, long long x1, long long y1, int w, SDL_Color c);

// the vector width: the widest vector cover::paint and rings() use, in bits.
// 512 (AVX-512) or 256 (AVX2); 0 for none, cover::paint through a table of
// eight pixels and rings() pixel by pixel. the same pixels by each; the
// functions that take a width use no more than the processor has.
// vector(): the program's, chosen once at its first call: the processor's
// widest, or MIRUTERA_VECTOR's when that asks for less; a value of it that
// is none of "512", "256" and "0" is said on stderr, and the widest used
// (vector.cpp; benchmarks link one of their own in its place)
int vector();
int widest(); // the widest the processor has
// the width MIRUTERA_VECTOR's text asks for, no more than most: most when
// the text is unset (null) or empty, -1 when it is none of the three
int asked(const char* text, int most);

// a grid of rings of one size, as rings() below draws them, in pixel value pix
struct grid {
  long long x0, y0;
  int p;
  long long nx, ny;
  int r, t;
  Uint32 pix;
};

// many lines of one colour: their pixels gathered as bits over a rect, then
// written once each. the same pixels as drawing the lines one by one; a
// pixel under many lines costs one write
struct cover {
  SDL_Rect rect{0, 0, 0, 0};
  int words = 0, lo = 0, hi = -1; // 64-bit words a row; rows with bits set
  std::vector<std::uint64_t> bits;
  void start(const SDL_Rect& r); // empty, over r (lines are clipped to it)
  void line(long long x0, long long y0, long long x1, long long y1, int w);
  failure fill(SDL_Surface* s, SDL_Color c) const; // writes the covered pixels
  // every pixel of the rect: fg where covered, bg elsewhere (one pass, in
  // place of filling with bg first)
  failure paint(SDL_Surface* s, SDL_Color bg, SDL_Color fg) const;
  // the same for rows [y0, y1) of the rect alone, written dy rows higher in
  // s: a frame lays a few rows at a time, with what goes over them, while
  // they are in the cache
  failure fill(SDL_Surface* s, SDL_Color c, int y0, int y1, int dy = 0) const;
  failure paint(SDL_Surface* s, SDL_Color bg, SDL_Color fg, int y0, int y1, int dy = 0) const;
  // the same with pixel values of s's format, as they are: a colour the
  // caller worked out (the editor's band, blended in advance)
  failure fill(SDL_Surface* s, Uint32 c, int y0, int y1, int dy = 0) const;
  failure paint(SDL_Surface* s, Uint32 bg, Uint32 fg, int y0, int y1, int dy = 0, int vec = vector()) const;
  // that, then the rings of g over it, clipped to s's clip rect: with the
  // widest vector both in the one pass, the rings' pixels chosen as the
  // lines' are, so that no ring needs a store of its own
  failure paint(SDL_Surface* s, Uint32 bg, Uint32 fg, const grid& g, int y0, int y1, int dy = 0,
                int vec = vector()) const;
};

// the same line as geometry, for drawing it row by row into anything: the
// export draws its image in bands with exactly line()'s pixels
struct cap {
  double ax, ay, bx, by; // the end discs' centres, in pixel coordinates (+ 0.5 for an odd w)
  double r, rr;          // the radius, w / 2, and its square
  double dx, dy;         // from a to b
  double l2, l;          // the length from a to b squared, and the length
  int w;                 // the width; no pixel when it is 0 or less
  int ylo, yhi, xlo, xhi; // rows and columns it can touch
};
cap capsule(int x0, int y0, int x1, int y1, int w);
// the pixels [x0, x1] of row y that the line covers, met with [xmin, xmax];
// false when none
bool capspan(const cap& c, int y, int xmin, int xmax, int& x0, int& x1);

// ring around pixel (cx, cy): pixels whose centre lies farther than r - t and
// no farther than r from the centre pixel's centre
failure ring(SDL_Surface* s, int cx, int cy, int r, int t, SDL_Color c);
failure ring(SDL_Surface* s, int cx, int cy, int r, int t, Uint32 pix); // a pixel value of s's format

// the same ring at every point of a grid: centres (x0 + p i, y0 + p j) for
// i < nx, j < ny; the pixels of drawing each with ring(), row by row
failure rings(SDL_Surface* s, long long x0, long long y0, int p, long long nx, long long ny, int r, int t,
              SDL_Color c);
failure rings(SDL_Surface* s, long long x0, long long y0, int p, long long nx, long long ny, int r, int t,
              Uint32 pix, int vec = vector());

failure rect(SDL_Surface* s, int x, int y, int w, int h, SDL_Color c);

} // namespace gfx
