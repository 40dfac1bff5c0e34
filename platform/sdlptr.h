// owning handles for SDL objects
#pragma once
#include <SDL.h>
#include <SDL_mixer.h>
#include <memory>

// The pointer's type picks the call that frees it, so one stateless deleter serves all the handles
// below; an empty handle calls nothing.
struct sdl_del {
  void operator()(SDL_Surface* s) const { SDL_FreeSurface(s); }
  // Frees the window's own surface too, so what SDL_GetWindowSurface returns must not go into a
  // surf_ptr.
  void operator()(SDL_Window* w) const { SDL_DestroyWindow(w); }
  void operator()(SDL_RWops* r) const { SDL_RWclose(r); }
  void operator()(Mix_Music* m) const { Mix_FreeMusic(m); }
  void operator()(Mix_Chunk* c) const { Mix_FreeChunk(c); }
};
using surf_ptr = std::unique_ptr<SDL_Surface, sdl_del>;
using win_ptr = std::unique_ptr<SDL_Window, sdl_del>;
using rw_ptr = std::unique_ptr<SDL_RWops, sdl_del>;
using mus_ptr = std::unique_ptr<Mix_Music, sdl_del>;
using chunk_ptr = std::unique_ptr<Mix_Chunk, sdl_del>;
