#include "tr.h"

#include <clocale>
#include <cstdlib>
#include <initializer_list>
#include <stdlib.h> // unsetenv

#ifndef MIRUTERA_LOCALEDIR
#define MIRUTERA_LOCALEDIR "/usr/share/locale"
#endif

namespace tr {

void init() {
  // an empty LC_ALL or LC_CTYPE means unset (POSIX), but SDL's Wayland
  // driver hands it on to xkbcommon as a locale of that name, which then
  // finds no Compose file and complains on stderr
  for (const char* v : {"LC_ALL", "LC_CTYPE"})
    if (const char* e = std::getenv(v); e && !*e) unsetenv(v);
  std::setlocale(LC_ALL, "");
  std::setlocale(LC_NUMERIC, "C"); // numbers stay as C writes them
  const char* d = std::getenv("TEXTDOMAINDIR");
  bindtextdomain("mirutera", d && *d ? d : MIRUTERA_LOCALEDIR);
  // no codeset bound: gettext hands the text over in the locale's own
  // (UTF-8, or EUC-JP in a ja_JP.eucJP terminal)
  textdomain("mirutera");
}

std::string lang() {
  // gettext("") is the catalogue's header, "" where there is none
  const std::string h = gettext("");
  const std::string key = "Language: ";
  const auto at = h.find(key);
  if (at == std::string::npos) return "";
  const auto end = h.find('\n', at);
  return h.substr(at + key.size(), end == std::string::npos ? std::string::npos : end - at - key.size());
}

} // namespace tr
