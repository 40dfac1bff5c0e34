// mp: any bytes as base64 music; inputs of odd length play without end.
// the mixer must answer after each
#include <SDL_mixer.h>

#include "base64.h"
#include "fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* d, std::size_t n) {
  fz::window();
  static const bool once = (nm::dlimits(2, 256), true);
  (void)once;
  const std::string t = b64::enc(d, n);
  std::fflush(stdout);
  fz::run([&] { nm::mp(t, int(n % 2)); });
  fz::run([&] { nm::mp("", 2); });
  int f, c;
  Uint16 fmt;
  if (Mix_QuerySpec(&f, &fmt, &c) == 0) std::abort(); // mp opened it
  return 0;
}
