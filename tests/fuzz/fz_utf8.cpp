// u8dec and u8enc: what decodes encodes back to the same bytes
#include "fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* d, std::size_t n) {
  const std::string s = fz::str(d, n);
  fz::run([&] {
    if (nm::u8enc(nm::u8dec(s)) != s) std::abort();
  });
  return 0;
}
