// the decoding helper's own confinement, in two steps: open first (while
// it is one thread and has read nothing), closed once what every job needs
// is loaded. after close, the helper can read and write the descriptors it
// holds or is handed, map memory and keep time; it cannot open a file,
// make a socket, start a process or thread, trace one or signal another
#pragma once
#include <string>

#include "base.h"

namespace jail {

// only the descriptors 0-4; new user, network and mount namespaces where
// the system allows them; no core files; size limits fail as errors, not
// signals
void open();
// no new privileges, then the system call filter; fails with why not
[[nodiscard]] failure close();
// the address space may grow by mb MB from now on (measured, not fixed,
// since a sanitizer reserves terabytes up front)
void limit(double mb);
// what open got, for tests and reports: "user net mount" or less
const std::string& spaces();

} // namespace jail
