// base64, standard alphabet with "=" padding
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace b64 {
// characters outside the alphabet (line breaks and the like) are skipped;
// false on wrong padding or a dangling character
bool dec(std::string_view in, std::vector<std::uint8_t>& out);
std::string enc(const std::uint8_t* p, std::size_t n);
}
