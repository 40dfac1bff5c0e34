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
// s is an image of whole bytes per pixel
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

} // namespace nm
