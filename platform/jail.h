// the decoding helper's own confinement, in two steps: begin first (while
// it is one thread and has read nothing), seal once what every job needs
// is loaded. after seal, the helper can read and write the descriptors it
// holds or is handed, map memory within its limit and keep time; it cannot
// name a path (an empty root, a Landlock domain without file access, and,
// on x86-64, a filter that stats descriptors only), make a socket, start a process,
// trace one, signal another (directly or through a descriptor's owner),
// change its limits, or outlive its caller
#pragma once
#include <string>

#include "base.h"

namespace jail {

// only the descriptors 0-4; new user, network and mount namespaces where
// the system allows them; no core files; size limits fail as errors, not
// signals. in the tests' build of the helper, MIRUTERA_JAIL_LESS leaves
// out what it names: "spaces", "landlock", or both
void begin();
// the empty root, no new privileges, Landlock, a thread that ends the
// process once the caller's end of the control socket is gone (whatever
// the rest of it is doing), the limits for good (soft = hard: the address
// space may grow by mb MB from here, measured, not fixed, since a sanitizer
// reserves terabytes up front; cpu seconds of processor time in all, 0: no
// bound), then the system call filter. fails with why not
[[nodiscard]] failure seal(double mb, double cpu);
// what the helper got, for tests and reports: "user net mount root
// landlock" or less
const std::string& spaces();

} // namespace jail
