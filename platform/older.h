// the switches that set an older path beside the one that replaced it, or
// make a step fail, for the tests and benchmarks alone. the program's build
// sees each as a constant, so that the compiler leaves the old path out
// and no switch is in what is installed; the tests' and benchmarks' build
// of the same files (MIRUTERA_OLDER: index_older, platform_older,
// nmlib_int) makes each a variable they set. a file compiled once for both
// (MIRUTERA_ONCE) sees no switch at all, so that it cannot read a constant
// where the tests mean to set a variable. tests/install/switches.sh checks
// the installed binaries' symbols
#pragma once

#if defined(MIRUTERA_OLDER)
#define OLDER(type, name, value) inline type name = value
#elif defined(MIRUTERA_ONCE)
#define OLDER(type, name, value) static_assert(true, "")
#else
#define OLDER(type, name, value) constexpr type name = value
#endif

namespace older {
// a switch counting down to a step that fails: true as it reaches 0
#if defined(MIRUTERA_OLDER)
inline bool due(int& n) { return n > 0 && --n == 0; }
#else
constexpr bool due(int) { return false; }
#endif
} // namespace older
