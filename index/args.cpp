#include "args.h"

#include "keytab.h"
#include "tr.h"

#ifndef MIRUTERA_VERSION
// Used when the build sets none; a value from the build needs its quotes, as parse appends it to a
// std::string.
#define MIRUTERA_VERSION "unknown"
#endif

namespace args {

// a message with its one %s filled in; the text came from the catalogue,
// the argument from the user, so no printf
static std::string fill(const char* f, const std::string& a) {
  std::string s = f;
  const auto at = s.find("%s");
  if (at != std::string::npos) s.replace(at, 2, a);
  return s;
}

// each paragraph, and each key's line, is a message of its own, so that a
// changed line leaves the others translated
std::string help() {
  std::string s;
  s += _("Usage: mirutera [--help | --version | FILE]\n");
  s += _("A keyboard-only line-art editor: join the points of a grid with straight segments.\n");
  s += "\n";
  s += _("Without options it opens the editor's window; with FILE, the drawing saved there.\n");
  s += _("  --help     show this text and exit\n");
  s += _("  --version  show the version and exit\n");
  s += "\n";
  s += _("Keys:\n");
  for (std::size_t i = 0; i < keytab::COUNT; i++) // the key table's lines, in its order
    for (const char* l : keytab::TABLE[i].help)
      if (l) s += _(l);
  s += "\n";
  s += _("Files: an export asks for a folder and writes SECONDS.png there (the time in\n"
         "seconds since 1970), or SECONDS-2.png and so on when the name is taken.\n"
         "When a segment is removed, the row of its first point is printed on stdout.\n");
  s += _("Ctrl + S writes the drawing as an SVG file that shows what the PNG export would\n"
         "and holds the drawing itself, to be opened again. Unsaved changes are kept under\n"
         "$XDG_STATE_HOME/mirutera (~/.local/state/mirutera) and come back after a crash.\n");
  s += "\n";
  s += _("Exit status: 0 when the window is closed or on SIGTERM, SIGINT or SIGHUP;\n"
         "status 1 when start-up fails (no display, for instance), when the display\n"
         "goes away while it runs, or when this text cannot be written; and 2 for a\n"
         "wrong command line.\n");
  s += "\n";
  s += _("Reporting bugs: mirutera has no public bug tracker or address of its own;\n"
         "tell the people you got your copy from.\n");
  return s;
}

std::string version() {
  return std::string("mirutera ") + MIRUTERA_VERSION + "\n" + _("Copyright (C) 2026 The Mirutera authors\n") +
         _("License: Expat (MIT); the compiled-in font: SIL Open Font License 1.1.\n"
           "This is free software: you are free to change and redistribute it.\n"
           "There is NO WARRANTY, to the extent permitted by law.\n");
}

result parse(int argc, const char* const* argv) {
  if (argc < 2) return {1, 0, "", ""};
  const std::string a = argv[1];
  const char* unexpected = _("mirutera: unexpected argument '%s' (try 'mirutera --help')\n");
  // --help and --version stand alone: anything after them, another option
  // too, is a stray argument (status 2), never passed over
  if (argc == 2 && a == "--help") return {0, 0, help(), ""};
  if (argc == 2 && a == "--version") return {0, 0, version(), ""};
  if (a == "--help" || a == "--version") return {0, 2, "", fill(unexpected, argv[2])};
  // one drawing to open. "--" ends the options, as in GNU programs: what
  // follows is the file even when it starts with '-' ("-" alone is none: a
  // drawing is never read from stdin)
  const bool dd = a == "--";
  const int at = dd ? 2 : 1;
  if (argc == at) return {1, 0, "", ""};
  const std::string f = argv[at];
  if (!dd && f.size() > 1 && f[0] == '-')
    return {0, 2, "", fill(_("mirutera: unknown option '%s' (try 'mirutera --help')\n"), f)};
  if (argc == at + 1 && f != "-") return {1, 0, "", "", f};
  return {0, 2, "", fill(unexpected, argv[f == "-" ? at : at + 1])};
}

} // namespace args
