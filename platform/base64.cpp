/*
 * Converts base64 text to bytes and back. dec gathers four 6-bit symbols in acc, emits three
 * bytes, and settles a shorter last group after the loop; when it returns false, out may hold the
 * bytes decoded so far. enc pads its last group, as dec requires.
 */
#include "base64.h"

namespace b64 {

static const char ABC[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

static int val(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

bool dec(std::string_view in, std::vector<std::uint8_t>& out) {
  out.clear();
  out.reserve(in.size() / 4 * 3);
  std::uint32_t acc = 0;
  int n = 0, pad = 0;
  for (unsigned char c : in) {
    if (c == '=') { pad++; continue; }
    int v = val(c);
    // line breaks and the like are dropped without ending the group
    if (v < 0) continue;
    if (pad) return false; // data after padding
    acc = acc << 6 | static_cast<std::uint32_t>(v);
    if (++n == 4) {
      out.push_back(static_cast<std::uint8_t>(acc >> 16));
      out.push_back(static_cast<std::uint8_t>(acc >> 8));
      out.push_back(static_cast<std::uint8_t>(acc));
      acc = 0;
      n = 0;
    }
  }
  // a final group of 2 or 3 symbols must be padded to 4, nothing else may be
  if (n == 0) return pad == 0;
  if (n == 1 || n + pad != 4) return false;
  if (n == 2) {
    // 12 bits are held and the low 4 dropped unchecked: "TQ==" gives 19 << 6 | 16 = 1232, and 1232
    // >> 4 is 77, 'M'
    out.push_back(static_cast<std::uint8_t>(acc >> 4));
  } else {
    out.push_back(static_cast<std::uint8_t>(acc >> 10));
    out.push_back(static_cast<std::uint8_t>(acc >> 2));
  }
  return true;
}

std::string enc(const std::uint8_t* p, std::size_t n) {
  std::string s;
  s.reserve((n + 2) / 3 * 4);
  std::size_t i = 0;
  // n is unsigned, so a bound of n - 2 would wrap for inputs under two bytes
  for (; i + 2 < n; i += 3) {
    std::uint32_t v = p[i] << 16 | p[i + 1] << 8 | p[i + 2];
    s += ABC[v >> 18 & 63];
    s += ABC[v >> 12 & 63];
    s += ABC[v >> 6 & 63];
    s += ABC[v & 63];
  }
  if (n - i == 1) {
    std::uint32_t v = p[i] << 16;
    s += ABC[v >> 18 & 63];
    s += ABC[v >> 12 & 63];
    s += "==";
  } else if (n - i == 2) {
    std::uint32_t v = p[i] << 16 | p[i + 1] << 8;
    s += ABC[v >> 18 & 63];
    s += ABC[v >> 12 & 63];
    s += ABC[v >> 6 & 63];
    s += '=';
  }
  return s;
}

} // namespace b64
