#include "win.h"

#include <string>

#include "fail.h"

namespace nm::win {

// the told window, and its id: SDL gives a closed window's id to no other
// until the video restarts, so the pair names it or nothing
static SDL_Window* told = nullptr;
static Uint32 toldid = 0;

void tell(SDL_Window* w) {
  told = w;
  toldid = w ? SDL_GetWindowID(w) : 0;
}

Uint32 fmt(const char* fn) {
  if (!SDL_WasInit(SDL_INIT_VIDEO)) nmfail(fn, "no window is open (video is not initialised)");
  SDL_Window* w = toldid && SDL_GetWindowFromID(toldid) == told ? told : nullptr;
  // no guess from the display mode: with no window known, callers still hear "no window is open"
  if (!w) w = SDL_GetKeyboardFocus();
  if (!w) nmfail(fn, "no window is open");
  const Uint32 f = SDL_GetWindowPixelFormat(w);
  if (f == SDL_PIXELFORMAT_UNKNOWN) nmfail(fn, std::string("window pixel format: ") + SDL_GetError());
  return f;
}

} // namespace nm::win
