#include "args.h"

#ifndef MIRUTERA_VERSION
#define MIRUTERA_VERSION "unknown"
#endif

namespace args {

std::string help() {
  return "Usage: mirutera [--help | --version]\n"
         "A keyboard-only line-art editor: join the points of a grid with straight segments.\n"
         "キーボードだけで、格子の点を直線で結んで線画を描くエディタです。\n"
         "\n"
         "Without options it opens the editor's window.\n"
         "  --help     show this text and exit\n"
         "  --version  show the version and exit\n"
         "\n"
         "Keys:\n"
         "  arrow keys            move the cursor one point\n"
         "  Space                 pick the first point; again: join it to the cursor\n"
         "  left Shift + Space    cancel the first point, or remove the segments at the cursor\n"
         "  Escape                clear the drawing, the grid and the cursor\n"
         "  W                     next line thickness (1 to 9)\n"
         "  S                     next export multiplier (1 to 16)\n"
         "  B                     export as PNG, white lines on blue\n"
         "  left Shift + B        export as PNG, the blue transparent\n"
         "\n"
         "Files: an export asks for a folder and writes SECONDS.png there (the time in\n"
         "seconds since 1970), or SECONDS-2.png and so on when the name is taken.\n"
         "When a segment is removed, the row of its first point is printed on stdout.\n"
         "\n"
         "Exit status: 0 when the window is closed or on SIGTERM, SIGINT or SIGHUP;\n"
         "status 1 when start-up fails (no display, for instance), when the display\n"
         "goes away while it runs, or when this text cannot be written; and 2 for a\n"
         "wrong command line.\n";
}

result parse(int argc, const char* const* argv) {
  if (argc < 2) return {1, 0, "", ""};
  const std::string a = argv[1];
  const std::string hint = " (try 'mirutera --help')\n";
  // --help and --version stand alone: anything after them, another option
  // too, is a stray argument (status 2), never passed over
  if (argc == 2 && a == "--help") return {0, 0, help(), ""};
  if (argc == 2 && a == "--version") return {0, 0, std::string("mirutera ") + MIRUTERA_VERSION + "\n", ""};
  if (a == "--help" || a == "--version")
    return {0, 2, "", "mirutera: unexpected argument '" + std::string(argv[2]) + "'" + hint};
  if (a.size() > 1 && a[0] == '-') return {0, 2, "", "mirutera: unknown option '" + a + "'" + hint};
  return {0, 2, "", "mirutera: unexpected argument '" + a + "'" + hint};
}

} // namespace args
