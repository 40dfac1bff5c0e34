// the command line: a drawing to open, or none; --help and --version are
// answered as GNU programs do, before any display is touched, in the
// user's language (tr.h)
#pragma once
#include <string>

namespace args {

struct result {
  int run;         // 1: start the editor; 0: exit with status
  int status;      // exit status when run is 0
  std::string out; // text for stdout
  std::string err; // text for stderr
  std::string file = {}; // run with this drawing open ("": a new one)
};

result parse(int argc, const char* const* argv);
std::string help();    // the --help text
std::string version(); // the --version text

} // namespace args
