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
