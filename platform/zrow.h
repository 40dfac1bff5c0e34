// raw deflate for PNG rows filtered Up, whose bytes are nearly all zero: a
// run of zeros becomes distance-1 copies, a stretch that repeats the row
// above (shifted by up to 16 pixels either way) one copy from it, anything else a
// literal, all in dynamic Huffman blocks. the zeros are stepped over a word at
// a time, so the cost follows what differs, not the bytes, and the output is
// smaller than zlib's at its fastest.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace zrow {

// adler32 carried on over n bytes; a word of zeros costs one multiply-add
std::uint32_t adler(std::uint32_t a, const std::uint8_t* p, size_t n);

class coder {
public:
  explicit coder(std::vector<std::uint8_t>& out) : out_(out) {}
  // the next m bytes of the stream; above: the m bytes before them, or null
  void row(const std::uint8_t* f, const std::uint8_t* above, size_t m);
  // the last piece ends in the final block; any other ends byte-aligned
  // (with an empty stored block, as a sync flush does) so the next joins on
  void end(bool last);

private:
  void lit(std::uint8_t c);
  void copy(unsigned len, unsigned dist);
  void block(bool last);
  void put(std::uint32_t bits, int n) {
    acc_ |= std::uint64_t(bits) << nacc_;
    nacc_ += n;
    if (nacc_ >= 32) {
      for (int k = 0; k < 4; k++) out_.push_back(std::uint8_t(acc_ >> (8 * k)));
      acc_ >>= 32, nacc_ -= 32;
    }
  }
  void align();

  std::vector<std::uint8_t>& out_;
  std::vector<std::uint32_t> tok_; // literal: the byte; copy: len << 16 | dist
  std::uint32_t lf_[286] = {}, df_[30] = {};
  std::uint64_t acc_ = 0;
  int nacc_ = 0;
};

} // namespace zrow
