// iload: any file comes back as an image or a refusal, and this process
// lives on
#include <unistd.h>

#include <cstdio>

#include "fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* d, std::size_t n) {
  fz::window();
  static const std::string path = [] {
    nm::dlimits(2, 256);
    return "/tmp/nmlib-fz-iload-" + std::to_string(getpid());
  }();
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) std::abort();
  std::fwrite(d, 1, n, f);
  std::fclose(f);
  fz::run([&] { nm::iload(path); });
  std::remove(path.c_str());
  return 0;
}
