// the compiled-in bitmap font
#pragma once
#include <string>
#include <vector>

namespace nm {

// [0] is the character list, [k + 1] the base64 PNG of its character k
const std::vector<std::string>& fontdata();

} // namespace nm
