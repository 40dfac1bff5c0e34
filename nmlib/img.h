// the images' internals: argument checks, and copies and nearest-neighbour
// samples that keep the source's format and how it draws
#pragma once
#include <SDL.h>

#include <string>

#include "fail.h"
#include "px.h"
#include "sdlptr.h"

namespace nm {

std::string im_num(double v); // as %g
// s is an image
void im_need(SDL_Surface* s, const char* fn);
// a real size truncated toward zero; what names it in the error
int im_size(double v, const char* fn, const char* what);
// the lock's failure as the library's error
inline void im_locked(const px::lock& lk, const char* fn) {
  if (!lk.ok) nmfail(fn, std::string("lock: ") + lk.why);
}

// an empty w x h image that draws like src: format, palette, key colour,
// blend mode and modulation
surf_ptr im_blank(SDL_Surface* src, int w, int h, const char* fn);
surf_ptr im_copy(SDL_Surface* s, const char* fn);
// s resized to w x h
surf_ptr im_resize(SDL_Surface* s, int w, int h, const char* fn);
// the part of s resized to w x h that lies in the rectangle part
surf_ptr im_part(SDL_Surface* s, int w, int h, SDL_Rect part, const char* fn);

// images of 1, 2 or 4 bits a pixel, which the pixel layer cannot address,
// are worked on as an 8-bit twin: the same indexes over the same colours,
// which SDL draws onto and fills. SDL cannot write packed images, nor read
// them in every bit order, so they are widened and packed here
inline bool im_packed(const SDL_Surface* s) { return s->format->BitsPerPixel < 8; }
// the twin of n rows of a packed s from row y0 on (all of them when n is
// -1), with s's clip rectangle where the rows are
surf_ptr im_unpack(SDL_Surface* s, const char* fn, int y0 = 0, int n = -1);
// the indexes of u, a twin, written into d, a packed image of u's width,
// from row y0 on
void im_pack(SDL_Surface* u, SDL_Surface* d, const char* fn, int y0 = 0);

// f(s) for an operation that makes a new image like s; for a packed s it
// runs on the twin and its result is packed into s's format
template <class F> surf_ptr im_bytes(SDL_Surface* s, const char* fn, F&& f) {
  if (!im_packed(s)) return f(s);
  surf_ptr u = im_unpack(s, fn);
  surf_ptr r = f(u.get());
  surf_ptr d = im_blank(s, r->w, r->h, fn);
  im_pack(r.get(), d.get(), fn);
  return d;
}

// f(u, dy) for drawing onto rows top to bottom (not included) of t: u is
// t itself and dy 0, or for a packed t the twin of those rows within its
// clip rectangle, whose row 0 is row dy of t, packed back into t when f has
// finished. rows outside the clip are never widened; with none, f is not
// called, as nothing it draws would show
template <class F> void im_onto(SDL_Surface* t, const char* fn, Sint64 top, Sint64 bottom, F&& f) {
  if (!im_packed(t)) return f(t, 0);
  SDL_Rect c;
  SDL_GetClipRect(t, &c);
  const int y0 = int(SDL_max(top, Sint64(c.y))), y1 = int(SDL_min(bottom, Sint64(c.y) + c.h));
  if (y0 >= y1) return;
  surf_ptr u = im_unpack(t, fn, y0, y1 - y0);
  f(u.get(), y0);
  im_pack(u.get(), t, fn, y0);
}

} // namespace nm
