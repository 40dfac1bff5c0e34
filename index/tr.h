// the program's own messages in the user's language: gettext over the
// catalogues of po/, installed beside the program; English, the messages'
// own text, where there is none. what the window and its boxes show stays
// Japanese and never goes through here
#pragma once
#include <libintl.h>

#include <string>

#define _(s) gettext(s)

namespace tr {

// the user's locale for every category but numbers, and the catalogue's
// folder: TEXTDOMAINDIR when set (as with gettext.sh; the tests point it at
// the build's), else where the program was installed with it
void init();

// the language of the catalogue the messages come from ("ja"), from its
// header; "" where they are the sources' English
std::string lang();

} // namespace tr
