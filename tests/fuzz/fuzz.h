// shared by the harnesses: each defines LLVMFuzzerTestOneInput, run by
// libFuzzer (clang) or by replay.cpp over files (any compiler)
#pragma once
#include <SDL.h>

#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "nmlib.h"

namespace fz {
// a window on the dummy driver, for the functions that need the display's format
inline void window() {
  static SDL_Window* w = [] {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
#ifdef MIRUTERA_DECODER_BUILT
    setenv("MIRUTERA_DECODER", MIRUTERA_DECODER_BUILT, 0); // this build's helper
#endif
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) std::abort();
    SDL_Window* v = SDL_CreateWindow("fuzz", 0, 0, 64, 48, 0);
    if (!v) std::abort();
    nm::window(v);
    return v;
  }();
  (void)w;
}
// the library's own refusal is an answer; any other exception escapes and
// is a finding
template <class F> void run(F&& f) {
  try {
    f();
  } catch (const std::runtime_error&) {
  }
}
inline std::string str(const std::uint8_t* d, std::size_t n) { return std::string(reinterpret_cast<const char*>(d), n); }
} // namespace fz
