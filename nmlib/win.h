// the window whose pixel format glyphs and loaded images are made in
#pragma once
#include <SDL.h>

namespace nm::win {

// remembers w (by its id, so a window closed since is not used); null forgets
void tell(SDL_Window* w);
// the told window's format, else the focused window's; fn names the caller
// in the error when there is neither
Uint32 fmt(const char* fn);

} // namespace nm::win
