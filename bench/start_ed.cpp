// the editor's own start-up and first frame, as mirutera runs them, then one
// byte on standard output says the frame is up. "eager": every glyph decoded
// by init, on several threads; "serial": the same on one thread, as before.
// built twice: with the library's archive (the switches there), and as
// mirutera is linked, with libnmlib.so.1 (START_SHARED: no switches)
#include <unistd.h>

#include <cstring>

#include "glyph.h"
#include "index.h"

int main(int argc, char** argv) {
#ifndef START_SHARED
  if (argc > 1 && !std::strcmp(argv[1], "serial")) nm::glyph_threads = 1, nm::glyph_eager = true;
  if (argc > 1 && !std::strcmp(argv[1], "eager")) nm::glyph_eager = true;
#else
  (void)argc, (void)argv;
#endif
  if (idx::start() != 0) return 1;
  idx::frame();
  const char b = 1;
  if (write(1, &b, 1) != 1) return 1;
  _exit(0);
}
