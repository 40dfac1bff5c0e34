#include <cstdio>

#include "args.h"
#include "index.h"

int main(int argc, char** argv) {
  // the command line is answered before GTK or SDL look for a display
  const args::result r = args::parse(argc, argv);
  if (!r.run) {
    std::fputs(r.out.c_str(), stdout);
    std::fputs(r.err.c_str(), stderr);
    return r.status;
  }
  return idx::run();
}
