#include <cerrno>
#include <cstdio>
#include <cstring>

#include "args.h"
#include "index.h"
#include "tr.h"

int main(int argc, char** argv) {
  tr::init();
  // the command line is answered before GTK or SDL look for a display
  const args::result r = args::parse(argc, argv);
  if (!r.run) {
    std::fputs(r.out.c_str(), stdout);
    std::fputs(r.err.c_str(), stderr);
    // a text that did not reach its file (a full disk, /dev/full) is a
    // failure, as with GNU tools, not a success with nothing written
    errno = 0;
    if (std::fflush(stdout) != 0 || std::ferror(stdout) || std::fclose(stdout) != 0) {
      std::fprintf(stderr, _("mirutera: write error: %s\n"), errno ? std::strerror(errno) : _("unknown"));
      return 1;
    }
    return r.status;
  }
  return idx::run(r.file);
}
