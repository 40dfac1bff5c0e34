#include "input.h"

#include <csignal>
#include <ctime>

namespace input {

// --- SDL ---

static int sdl_windows(SDL_Event* e, int n) { return SDL_PeepEvents(e, n, SDL_GETEVENT, SDL_WINDOWEVENT, SDL_WINDOWEVENT); }
static void sdl_push(SDL_Event* e) { SDL_PushEvent(e); }
// the keys that went up unseen come back from SDL's reset as releases: the
// flush after it takes them too
static void sdl_forget() {
  SDL_PumpEvents();
  SDL_ResetKeyboard();
  SDL_SetModState(static_cast<SDL_Keymod>(SDL_GetModState() & (KMOD_CAPS | KMOD_NUM | KMOD_SCROLL)));
  SDL_FlushEvents(SDL_KEYDOWN, SDL_TEXTINPUT);
}
static int sdl_wait(int ms) { return SDL_WaitEventTimeout(nullptr, ms); }
static long long sdl_secs() { return static_cast<long long>(std::time(nullptr)); }

static unsigned long long sdl_ms() { return SDL_GetTicks64(); }

const ops sdl{SDL_PumpEvents, SDL_PollEvent, sdl_windows, sdl_push, sdl_forget, sdl_wait, sdl_secs, sdl_ms};

static void on_hup(int) { raise(SIGTERM); }

void hangup() {
  struct sigaction old {}, sa{};
  if (sigaction(SIGHUP, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) return;
  sa.sa_handler = on_hup;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  sigaction(SIGHUP, &sa, nullptr);
}

} // namespace input
