#include "args.h"

#include "keytab.h"

#ifndef MIRUTERA_VERSION
#define MIRUTERA_VERSION "unknown"
#endif

namespace args {

std::string help() {
  return "Usage: mirutera [--help | --version | FILE]\n"
         "A keyboard-only line-art editor: join the points of a grid with straight segments.\n"
         "キーボードだけで、格子の点を直線で結んで線画を描くエディタです。\n"
         "\n"
         "Without options it opens the editor's window; with FILE, the drawing saved there.\n"
         "  --help     show this text and exit\n"
         "  --version  show the version and exit\n"
         "\n"
         "Keys:\n" +
         std::string(keytab::helptext()) + // one line or two for each row of the key table
         "\n"
         "Files: an export asks for a folder and writes SECONDS.png there (the time in\n"
         "seconds since 1970), or SECONDS-2.png and so on when the name is taken.\n"
         "When a segment is removed, the row of its first point is printed on stdout.\n"
         "Ctrl + S writes the drawing as an SVG file that shows what the PNG export would\n"
         "and holds the drawing itself, to be opened again. Unsaved changes are kept under\n"
         "$XDG_STATE_HOME/mirutera (~/.local/state/mirutera) and come back after a crash.\n"
         "\n"
         "Exit status: 0 when the window is closed or on SIGTERM, SIGINT or SIGHUP;\n"
         "status 1 when start-up fails (no display, for instance) or this text cannot\n"
         "be written; and 2 for a wrong command line.\n";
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
  // one drawing to open, after "--" when its name starts with "-" ("-"
  // alone is not one: a drawing is never read from stdin)
  const bool dd = a == "--";
  const int at = dd ? 2 : 1;
  if (argc == at) return {1, 0, "", ""};
  const std::string f = argv[at];
  if (!dd && f.size() > 1 && f[0] == '-') return {0, 2, "", "mirutera: unknown option '" + f + "'" + hint};
  if (argc == at + 1 && f != "-") return {1, 0, "", "", f};
  return {0, 2, "", "mirutera: unexpected argument '" + std::string(argv[f == "-" ? at : at + 1]) + "'" + hint};
}

} // namespace args
