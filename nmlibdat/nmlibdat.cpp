#include "nmlibdat.h"

namespace nm {

// no glyphs yet: an empty character list with no entries after it
static const std::vector<std::string> fdl{""};

const std::vector<std::string>& fontdata() { return fdl; }

} // namespace nm
