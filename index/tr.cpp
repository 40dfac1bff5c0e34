#include "tr.h"

#include <clocale>
#include <cstdlib>

#ifndef MIRUTERA_LOCALEDIR
#define MIRUTERA_LOCALEDIR "/usr/share/locale"
#endif

namespace tr {

void init() {
  std::setlocale(LC_ALL, "");
  std::setlocale(LC_NUMERIC, "C"); // numbers stay as C writes them
  const char* d = std::getenv("TEXTDOMAINDIR");
  bindtextdomain("mirutera", d && *d ? d : MIRUTERA_LOCALEDIR);
  // no codeset bound: gettext hands the text over in the locale's own
  // (UTF-8, or EUC-JP in a ja_JP.eucJP terminal)
  textdomain("mirutera");
}

} // namespace tr
