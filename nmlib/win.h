// the window whose pixel format glyphs and loaded images are made in
#pragma once
#include <SDL.h>

namespace nm::win {

// SDL 2 cannot list its windows; it numbers them from 1 in the order they
// are made, from the start of video on. an untold window without the
// keyboard focus is looked for among ids 1 to WINIDS
constexpr Uint32 WINIDS = 4096;

// remembers w (by its id, so a window closed since is not used); null
// forgets it. the calling thread becomes the window's thread
void tell(SDL_Window* w);
// the window whose format fmt gives on this thread when it looks, or null
SDL_Window* which();
// as fmt, from the window's thread: init makes its caller that thread
Uint32 here(const char* fn);
// the display's pixel format: the told window's, else the focused one's,
// else the open window's of the lowest id. on a thread other than the
// window's, the format last found there. fn names the caller in the error
// when there is no window
Uint32 fmt(const char* fn);

} // namespace nm::win
