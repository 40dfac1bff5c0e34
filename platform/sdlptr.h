// owning handles for SDL objects
#pragma once
#include <SDL.h>
#include <memory>

struct sdl_del {
  void operator()(SDL_Surface* s) const { SDL_FreeSurface(s); }
  void operator()(SDL_Window* w) const { SDL_DestroyWindow(w); }
  void operator()(SDL_RWops* r) const { SDL_RWclose(r); }
};
using surf_ptr = std::unique_ptr<SDL_Surface, sdl_del>;
using win_ptr = std::unique_ptr<SDL_Window, sdl_del>;
using rw_ptr = std::unique_ptr<SDL_RWops, sdl_del>;
