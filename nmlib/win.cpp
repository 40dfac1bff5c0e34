#include "win.h"

#include <pthread.h>

#include <mutex>
#include <string>
#include <thread>

#include "fail.h"

namespace nm::win {

// guards all below. a fork while another thread holds it must not leave
// the child's copy held: the fork takes it too
static std::mutex mu;
static const int forks = pthread_atfork([] { mu.lock(); }, [] { mu.unlock(); }, [] { mu.unlock(); });
// the told window, and its id: SDL gives a closed window's id to no other
// until the video restarts, so the pair names it or nothing
static SDL_Window* told = nullptr;
static Uint32 toldid = 0;
// SDL's window calls belong to the window's thread. there the window is
// looked up on every call; other threads take the format found last
static std::thread::id owner;
static Uint32 seen = SDL_PIXELFORMAT_UNKNOWN;

void tell(SDL_Window* w) {
  std::lock_guard<std::mutex> g(mu);
  told = w;
  toldid = w ? SDL_GetWindowID(w) : 0;
  owner = std::this_thread::get_id();
  seen = SDL_PIXELFORMAT_UNKNOWN;
}

static SDL_Window* find() {
  if (toldid && SDL_GetWindowFromID(toldid) == told) return told;
  if (SDL_Window* w = SDL_GetKeyboardFocus()) return w;
  // a program that opens its window and goes on at once has given no
  // window the focus yet (nor ever, on the dummy and offscreen drivers)
  for (Uint32 id = 1; id <= WINIDS; id++)
    if (SDL_Window* w = SDL_GetWindowFromID(id)) return w;
  return nullptr;
}

SDL_Window* which() {
  std::lock_guard<std::mutex> g(mu);
  return SDL_WasInit(SDL_INIT_VIDEO) ? find() : nullptr;
}

static Uint32 look(const char* fn, bool mine) {
  std::lock_guard<std::mutex> g(mu);
  if (!SDL_WasInit(SDL_INIT_VIDEO)) {
    seen = SDL_PIXELFORMAT_UNKNOWN;
    nmfail(fn, "no window is open (video is not initialised)");
  }
  if (mine) owner = std::this_thread::get_id();
  if (owner != std::thread::id() && owner != std::this_thread::get_id() && seen != SDL_PIXELFORMAT_UNKNOWN)
    return seen;
  // no guess from the display mode: with no window, callers hear so
  SDL_Window* w = find();
  if (!w) {
    seen = SDL_PIXELFORMAT_UNKNOWN;
    nmfail(fn, "no window is open");
  }
  const Uint32 f = SDL_GetWindowPixelFormat(w);
  if (f == SDL_PIXELFORMAT_UNKNOWN) nmfail(fn, std::string("window pixel format: ") + SDL_GetError());
  seen = f;
  return f;
}

Uint32 here(const char* fn) { return look(fn, true); }
Uint32 fmt(const char* fn) { return look(fn, false); }

} // namespace nm::win
