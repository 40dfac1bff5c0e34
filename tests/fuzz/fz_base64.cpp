// b64::dec: what decodes encodes to text that decodes to the same bytes
#include <vector>

#include "base64.h"
#include "fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* d, std::size_t n) {
  std::vector<std::uint8_t> a, b;
  if (b64::dec(fz::str(d, n), a)) {
    std::string t = b64::enc(a.data(), a.size());
    if (!b64::dec(t, b) || a != b) std::abort();
  }
  return 0;
}
