/*
 * Converts between UTF-8 bytes and code points. dec steps through the text by the lengths next
 * returns and stops at the first 0, leaving the characters before it in out. enc checks no ranges,
 * so its callers must pass valid code points.
 */
#include "u8.h"

namespace u8 {

size_t next(const std::string& s, size_t i, char32_t& cp) {
  const size_t n = s.size();
  if (i >= n) return 0;
  const unsigned char c = s[i];
  const size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
  if (!len || len > n - i) return 0;
  // the mask strips the length bits from the lead byte: E3 81 82 has len 3 and keeps 3, which
  // grows to 0xC1, then 0x3042
  char32_t v = len == 1 ? c : c & (0x7f >> len);
  for (size_t k = 1; k < len; k++) {
    const unsigned char d = s[i + k];
    if ((d & 0xc0) != 0x80) return 0;
    v = v << 6 | (d & 0x3f);
  }
  // overlong forms, surrogates and values past U+10FFFF are not characters
  static const char32_t lo[5] = {0, 0, 0x80, 0x800, 0x10000};
  // cp is written only past this check; C0 80 gives 0, below 0x80 for two bytes, and is refused
  if (v < lo[len] || (v >= 0xd800 && v <= 0xdfff) || v > 0x10ffff) return 0;
  cp = v;
  return len;
}

bool dec(const std::string& s, std::u32string& out, size_t& at) {
  out.clear();
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    char32_t cp;
    const size_t len = next(s, i, cp);
    if (!len) {
      at = i;
      return false;
    }
    out += cp;
    i += len;
  }
  return true;
}

std::string enc(const std::u32string& s) {
  std::string out;
  out.reserve(s.size());
  for (char32_t c : s) {
    if (c < 0x80) {
      out += char(c);
    } else if (c < 0x800) {
      out += char(0xc0 | c >> 6);
      out += char(0x80 | (c & 0x3f));
    } else if (c < 0x10000) {
      out += char(0xe0 | c >> 12);
      out += char(0x80 | (c >> 6 & 0x3f));
      out += char(0x80 | (c & 0x3f));
    } else {
      out += char(0xf0 | c >> 18);
      out += char(0x80 | (c >> 12 & 0x3f));
      out += char(0x80 | (c >> 6 & 0x3f));
      out += char(0x80 | (c & 0x3f));
    }
  }
  return out;
}

} // namespace u8
