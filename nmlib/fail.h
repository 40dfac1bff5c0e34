// how the library fails: "nmlib: <function>: <why>" as std::runtime_error
#pragma once
#include <new>
#include <stdexcept>
#include <string>

namespace nm {

// every failure of the library: the function's name, then why
[[noreturn]] inline void nmfail(const char* fn, const std::string& why) {
  throw std::runtime_error(std::string("nmlib: ") + fn + ": " + why);
}

// how many characters of an argument a message shows: a path or a text
// may be megabytes long, and the message is read by a person
constexpr size_t QUOTED = 60;

// a's first QUOTED characters, and "..." when there is more
inline std::string cut(const std::string& a) {
  size_t n = 0, i = 0;
  for (; i < a.size(); i++)
    if ((static_cast<unsigned char>(a[i]) & 0xc0) != 0x80 && n++ == QUOTED) break;
  return i < a.size() ? a.substr(0, i) + "..." : a;
}

// a as a message quotes it: in double quotes, cut, with its length when
// cut, and control characters written out (a newline in a path must not
// break the message's line)
inline std::string quote(const std::string& a) {
  const std::string c = cut(a);
  std::string q = "\"";
  for (char ch : c) {
    const auto u = static_cast<unsigned char>(ch);
    if (ch == '\n') q += "\\n";
    else if (ch == '\t') q += "\\t";
    else if (ch == '\r') q += "\\r";
    else if (u < 0x20 || u == 0x7f) {
      static const char hex[] = "0123456789abcdef";
      q += "\\x", q += hex[u >> 4], q += hex[u & 15];
    } else q += ch;
  }
  return q + "\"" + (c == a ? "" : " (" + std::to_string(a.size()) + " bytes)");
}

// the platform's message msg with each echo of a, whole or as far as it
// goes, cut as cut(a): SDL's messages repeat a path they could not open
inline std::string unecho(std::string msg, const std::string& a) {
  const std::string c = cut(a);
  if (c == a) return msg;
  const std::string head = c.substr(0, c.size() - 3);
  for (size_t at = 0; (at = msg.find(head, at)) != std::string::npos; at += c.size()) {
    size_t n = head.size();
    while (at + n < msg.size() && n < a.size() && msg[at + n] == a[n]) n++;
    msg.replace(at, n, c);
  }
  return msg;
}

// f(), with running out of memory turned into the library's own error
template <class F> auto oom(const char* fn, F&& f) -> decltype(f()) {
  try {
    return f();
  } catch (const std::bad_alloc&) {
    nmfail(fn, "out of memory");
  } catch (const std::length_error&) {
    nmfail(fn, "out of memory: the size is past what can be held");
  }
}

} // namespace nm
