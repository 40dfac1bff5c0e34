// the one UTF-8 codec: checked decoding (no overlong forms, surrogates,
// values past U+10FFFF, bad or missing continuation bytes) and encoding.
// used by nmlib and by tools/mkfont
#pragma once
#include <cstddef>
#include <string>

namespace u8 {

// the character at s[i]: its length in bytes, and its code point in cp;
// 0 when it is malformed or cut short, and at the end of s. reads no
// further than the character, so text past it is never looked at
size_t next(const std::string& s, size_t i, char32_t& cp);

// every character of s into out; false when one is malformed, with the
// byte where it starts in at
bool dec(const std::string& s, std::u32string& out, size_t& at);

// c is a character: not a surrogate, not past U+10FFFF
inline bool ok(char32_t c) { return c <= 0x10ffff && (c < 0xd800 || c > 0xdfff); }

// s as UTF-8; characters only (see ok), else what comes out is not UTF-8
std::string enc(const std::u32string& s);

} // namespace u8
