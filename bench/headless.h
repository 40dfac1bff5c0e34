// the editor started once on SDL's dummy drivers, with no dialog
#pragma once
#include <cstdlib>
#include <string>

#include "index.h"

inline void headless() {
  static bool done = false;
  if (done) return;
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
#ifdef MIRUTERA_DECODER_BUILT
  setenv("MIRUTERA_DECODER", MIRUTERA_DECODER_BUILT, 0); // this build's helper
#endif
  idx::dialogs.prep = [] { return failure(); }; // no dialog is ever opened here
  if (idx::start() != 0) std::abort();
  done = true;
}
