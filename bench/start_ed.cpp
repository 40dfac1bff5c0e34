// the editor's own start-up and first frame, as mirutera runs them, then one
// byte on standard output says the frame is up. "serial": the glyphs decoded
// on one thread, as before
#include <unistd.h>

#include <cstring>

#include "glyph.h"
#include "index.h"

int main(int argc, char** argv) {
  if (argc > 1 && !std::strcmp(argv[1], "serial")) nm::glyph_threads = 1;
  if (idx::start() != 0) return 1;
  idx::frame();
  const char b = 1;
  if (write(1, &b, 1) != 1) return 1;
  _exit(0);
}
