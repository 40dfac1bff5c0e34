#include "zrow.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace zrow {

namespace {

constexpr std::uint32_t MOD = 65521;
constexpr size_t MAXLEN = 258, MAXDIST = 32768; constexpr size_t BLOCK = 1 << 14; // tokens a block

std::uint64_t load(const std::uint8_t* p) {
  std::uint64_t w;
  std::memcpy(&w, p, 8);
  return w;
}

// zero bytes from p, at most n
size_t zeros(const std::uint8_t* p, size_t n) {
  size_t i = 0;
  for (; i + 8 <= n; i += 8)
    if (const std::uint64_t w = load(p + i)) return i + size_t(__builtin_ctzll(w) >> 3);
  while (i < n && !p[i]) i++;
  return i;
}

// bytes alike from a and b, at most n
size_t same(const std::uint8_t* a, const std::uint8_t* b, size_t n) {
  size_t i = 0;
  for (; i + 8 <= n; i += 8)
    if (const std::uint64_t w = load(a + i) ^ load(b + i)) return i + size_t(__builtin_ctzll(w) >> 3);
  while (i < n && a[i] == b[i]) i++;
  return i;
}

// deflate's length and distance symbols: base values and extra bits
const std::uint16_t LBASE[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                 31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
const std::uint8_t LEXTRA[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
const std::uint16_t DBASE[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
                                 193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
const std::uint8_t DEXTRA[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
const std::uint8_t CLORDER[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

struct tables {
  std::uint8_t lsym[MAXLEN + 1];
  std::uint8_t dlo[257], dhi[256]; // distances to 256, and above by 128s
  tables() {
    for (int s = 0; s < 29; s++)
      for (unsigned l = LBASE[s]; l <= MAXLEN && (s == 28 || l < LBASE[s + 1]); l++) lsym[l] = std::uint8_t(s);
    for (int s = 0; s < 30; s++)
      for (unsigned d = DBASE[s]; d <= MAXDIST && (s == 29 || d < DBASE[s + 1]); d++) {
        if (d <= 256) dlo[d] = std::uint8_t(s);
        else dhi[(d - 1) >> 7] = std::uint8_t(s);
      }
  }
  unsigned dsym(unsigned d) const { return d <= 256 ? dlo[d] : dhi[(d - 1) >> 7]; }
};
const tables& tab() {
  static const tables t;
  return t;
}

// Huffman code lengths of at most `limit` bits for n symbols, complete (the
// inflater refuses an incomplete code). two symbols or more must occur
void lengths(const std::uint32_t* freq, int n, int limit, std::uint8_t* len) {
  std::vector<int> sym;
  for (int i = 0; i < n; i++) {
    len[i] = 0;
    if (freq[i]) sym.push_back(i);
  }
  std::sort(sym.begin(), sym.end(), [&](int a, int b) { return freq[a] != freq[b] ? freq[a] < freq[b] : a < b; });
  const int k = int(sym.size());
  // two queues: the sorted leaves, and the merged nodes as they come
  std::vector<std::uint64_t> w(size_t(2 * k));
  std::vector<int> up(size_t(2 * k), -1);
  for (int i = 0; i < k; i++) w[size_t(i)] = freq[sym[size_t(i)]];
  int li = 0, ni = k, top = k;
  auto pick = [&] { return li < k && (ni >= top || w[size_t(li)] <= w[size_t(ni)]) ? li++ : ni++; };
  for (; top < 2 * k - 1; top++) {
    const int a = pick(), b = pick();
    w[size_t(top)] = w[size_t(a)] + w[size_t(b)];
    up[size_t(a)] = up[size_t(b)] = top;
  }
  std::vector<int> depth(size_t(2 * k), 0);
  for (int i = 2 * k - 3; i >= 0; i--) depth[size_t(i)] = depth[size_t(up[size_t(i)])] + 1;
  const std::int64_t full = std::int64_t(1) << limit;
  std::int64_t kraft = 0;
  for (int i = 0; i < k; i++) {
    len[sym[size_t(i)]] = std::uint8_t(std::min(depth[size_t(i)], limit));
    kraft += full >> len[sym[size_t(i)]];
  }
  // clamped too deep: lengthen the rarest codes that may grow, then give
  // back what is left over to the commonest
  while (kraft > full)
    for (int i = 0; i < k && kraft > full; i++)
      if (len[sym[size_t(i)]] < limit) kraft -= full >> ++len[sym[size_t(i)]];
  while (kraft < full)
    for (int i = k - 1; i >= 0 && kraft < full; i--) {
      std::uint8_t& l = len[sym[size_t(i)]];
      if (l > 1 && kraft + (full >> l) <= full) kraft += full >> l, l--;
    }
}

// canonical codes, bit-reversed for deflate's order
void codes(const std::uint8_t* len, int n, std::uint16_t* code) {
  int count[16] = {}, next[16] = {};
  for (int i = 0; i < n; i++) count[len[i]]++;
  count[0] = 0;
  for (int b = 1, c = 0; b < 16; b++) next[b] = c = (c + count[b - 1]) << 1;
  for (int i = 0; i < n; i++)
    if (len[i]) {
      unsigned c = unsigned(next[len[i]]++), r = 0;
      for (int b = 0; b < len[i]; b++, c >>= 1) r = r << 1 | (c & 1);
      code[i] = std::uint16_t(r);
    }
}

} // namespace

std::uint32_t adler(std::uint32_t ad, const std::uint8_t* p, size_t n) {
  std::uint64_t a = ad & 0xffff, b = ad >> 16;
  size_t i = 0;
  while (i < n) {
    const size_t end = std::min(n, i + (size_t(1) << 20)); // no overflow before the reduction
    for (; i + 8 <= end; i += 8) {
      if (!load(p + i)) {
        b += 8 * a;
        continue;
      }
      for (int k = 0; k < 8; k++) a += p[i + size_t(k)], b += a;
    }
    for (; i < end; i++) a += p[i], b += a;
    a %= MOD, b %= MOD;
  }
  return std::uint32_t(b << 16 | a);
}

void coder::lit(std::uint8_t c) {
  tok_.push_back(c);
  lf_[c]++;
}

void coder::copy(unsigned len, unsigned dist) {
  tok_.push_back(std::uint32_t(len) << 16 | dist);
  lf_[257 + tab().lsym[len]]++;
  df_[tab().dsym(dist)]++;
}

void coder::row(const std::uint8_t* f, const std::uint8_t* above, size_t m) {
  // the shifts tried against the row above, nearest first: a line's edge
  // moves by up to a few pixels from row to row, more when it is flat
  constexpr int NS = 33;
  static const auto SHIFT = [] {
    std::array<int, NS> s{};
    for (int j = 0; j < NS; j++) s[size_t(j)] = j % 2 ? (j + 1) / 2 : -(j / 2);
    return s;
  }();
  // a copy from above pays 13 extra distance bits: it has to be long, and
  // beat the run of zeros by a few bytes
  constexpr size_t MINUP = 12, OVER = 6;
  const bool near = above && m + 4 * NS <= MAXDIST;
  size_t p = 0;
  while (p < m) {
    const std::uint8_t c = f[p];
    size_t best = 0;
    unsigned dist = 1;
    if (!c && p && !f[p - 1]) best = zeros(f + p, std::min(MAXLEN, m - p));
    // a copy from above must be longer than the run: only sources whose byte
    // where the run ends is alike are worth comparing
    if (near && best < MAXLEN && best < m - p) {
      const std::uint8_t e = f[p + best];
      const size_t r = best;
      for (const int s : SHIFT) {
        const long q = long(p) - 4L * s;
        if (q < 0 || size_t(q) + r >= m || above[size_t(q) + r] != e) continue;
        const size_t l = same(f + p, above + q, std::min({MAXLEN, m - p, m - size_t(q)}));
        if (l >= MINUP && l > best + (best ? OVER : 0)) best = l, dist = unsigned(long(m) + 4L * s);
      }
    }
    if (best >= 3) {
      copy(unsigned(best), dist);
      p += best;
    } else {
      lit(c);
      p++;
    }
    if (tok_.size() >= BLOCK) block(false);
  }
}

void coder::block(bool last) {
  lf_[256]++;
  // codes need two symbols or more each
  if (!lf_[0]) lf_[0] = 1;
  if (!df_[0]) df_[0] = 1;
  if (!df_[1]) df_[1] = 1;
  std::uint8_t ll[286 + 30], *dl = ll + 286;
  std::uint16_t lc[286] = {}, dc[30] = {};
  lengths(lf_, 286, 15, ll);
  lengths(df_, 30, 15, dl);
  codes(ll, 286, lc);
  codes(dl, 30, dc);
  int hlit = 286, hdist = 30;
  while (hlit > 257 && !ll[hlit - 1]) hlit--;
  while (hdist > 1 && !dl[hdist - 1]) hdist--;
  // the code lengths in sequence, run-length coded
  std::uint8_t seq[286 + 30];
  std::memcpy(seq, ll, size_t(hlit));
  std::memcpy(seq + hlit, dl, size_t(hdist));
  const int ns = hlit + hdist;
  std::vector<std::uint16_t> cl; // symbol | extra value << 5
  std::uint32_t cf[19] = {};
  for (int i = 0; i < ns;) {
    int r = 1;
    while (i + r < ns && seq[i + r] == seq[i]) r++;
    if (!seq[i] && r >= 3) {
      r = std::min(r, 138);
      const int s = r <= 10 ? 17 : 18;
      cl.push_back(std::uint16_t(s | (r - (s == 17 ? 3 : 11)) << 5));
      cf[s]++;
    } else if (seq[i] && r >= 4) {
      cl.push_back(seq[i]), cf[seq[i]]++;
      r = std::min(r - 1, 6);
      cl.push_back(std::uint16_t(16 | (r - 3) << 5)), cf[16]++;
      r++;
    } else {
      r = 1;
      cl.push_back(seq[i]), cf[seq[i]]++;
    }
    i += r;
  }
  int used = 0;
  for (std::uint32_t v : cf) used += v != 0;
  if (used < 2) cf[cf[0] ? 1 : 0]++;
  std::uint8_t cln[19];
  std::uint16_t clc[19] = {};
  lengths(cf, 19, 7, cln);
  codes(cln, 19, clc);
  int hclen = 19;
  while (hclen > 4 && !cln[CLORDER[hclen - 1]]) hclen--;

  put(last, 1);
  put(2, 2);
  put(std::uint32_t(hlit - 257), 5);
  put(std::uint32_t(hdist - 1), 5);
  put(std::uint32_t(hclen - 4), 4);
  for (int i = 0; i < hclen; i++) put(cln[CLORDER[i]], 3);
  for (std::uint16_t v : cl) {
    const int s = v & 31;
    put(clc[s], cln[s]);
    if (s == 16) put(v >> 5, 2);
    else if (s == 17) put(v >> 5, 3);
    else if (s == 18) put(v >> 5, 7);
  }
  const tables& t = tab();
  for (std::uint32_t v : tok_) {
    const unsigned len = v >> 16;
    if (!len) {
      put(lc[v], ll[v]);
      continue;
    }
    const unsigned dist = v & 0xffff, ls = t.lsym[len], ds = t.dsym(dist);
    put(lc[257 + ls], ll[257 + ls]);
    if (LEXTRA[ls]) put(len - LBASE[ls], LEXTRA[ls]);
    put(dc[ds], dl[ds]);
    if (DEXTRA[ds]) put(dist - DBASE[ds], DEXTRA[ds]);
  }
  put(lc[256], ll[256]);
  tok_.clear();
  std::fill(std::begin(lf_), std::end(lf_), 0u);
  std::fill(std::begin(df_), std::end(df_), 0u);
}

void coder::align() {
  while (nacc_ > 0) {
    out_.push_back(std::uint8_t(acc_));
    acc_ >>= 8, nacc_ -= 8;
  }
  acc_ = 0, nacc_ = 0;
}

void coder::end(bool last) {
  if (!tok_.empty() || last) block(last);
  if (!last) {
    put(0, 3); // a stored block, not final, empty
    align();
    const std::uint8_t empty[4] = {0, 0, 0xff, 0xff};
    out_.insert(out_.end(), empty, empty + 4);
  }
  align();
}

} // namespace zrow
