// tenkai: the cells come out as promised, or the text is refused
#include "fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* d, std::size_t n) {
  fz::run([&] {
    std::string c = nm::tenkai(fz::str(d, n));
    if (nm::u8dec(c).size() < 1199 || nm::u8dec(c).size() > 1198 + 9) std::abort();
  });
  return 0;
}
