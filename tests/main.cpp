// every test runs headless on SDL's dummy drivers, and no test opens a dialog
#include <gtest/gtest.h>

#include <cstdlib>

#include "fakedlg.h"
#include "index.h"

int main(int argc, char** argv) {
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  setenv("MIRUTERA_DECODER", MIRUTERA_DECODER_BUILT, 0); // this build's helper
  idx::dialogs = fake::dialogs;
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
