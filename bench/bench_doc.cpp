// the drawing's file at a million segments: write() to bytes, those bytes
// to a file, read() and load() back, beside the floor of libxml2's SAX
// parser over the same bytes with no handlers at all (what any reader
// through it costs); the file's bytes a segment as a counter. three
// drawings: short strokes over a 2000 x 2000 grid (as the frame benchmark
// has them), long strokes over it (the steps as long as the points), and
// short strokes over a 100000 x 100000 grid. run: build/bench/bench_doc
#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <unistd.h>

#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "doc.h"

using namespace idx;

static unsigned rs = 1;
static int rnd(int n) {
  rs = rs * 1103515245u + 12345u;
  return int((rs >> 8 & 0xffffffu) % unsigned(n));
}
static int big(int n) { return int((unsigned(rnd(1 << 16)) << 16 | unsigned(rnd(1 << 16))) % unsigned(n)); }

// n segments on a side x side grid, steps up to reach from the first
// point, one in ten removed
static doc::state drawing(int side, int reach, int n) {
  rs = 1;
  doc::state s;
  s.editor_x = s.editor_y = side;
  s.pointer_x = s.pointer_y = side / 2;
  s.temp_p = pt{side / 2 + 1, side / 2};
  s.senpx = 5, s.pxx = 4;
  s.list.reserve(size_t(n));
  for (int i = 0; i < n; i++) {
    pt a{big(side), big(side)};
    pt b{std::min(std::max(a.x + rnd(2 * reach + 1) - reach, 0), side - 1),
         std::min(std::max(a.y + rnd(2 * reach + 1) - reach, 0), side - 1)};
    if (reach >= side) b = pt{big(side), big(side)};
    s.list.push_back(seg{rnd(10) ? a : NONE, b});
  }
  return s;
}

static const doc::state& pick(int k) {
  static const doc::state d[3] = {drawing(2000, 4, 1000000), drawing(2000, 2000, 1000000),
                                  drawing(100000, 4, 1000000)};
  return d[k];
}
static const char* const NAMES[3] = {"short_2000", "long_2000", "short_100000"};

static const std::string& bytes(int k) {
  static std::string b[3];
  if (b[k].empty()) b[k] = doc::write(pick(k));
  return b[k];
}

static void perseg(benchmark::State& st, int k) {
  st.counters["bytes_a_segment"] = double(bytes(k).size()) / double(pick(k).list.size());
  st.SetLabel(NAMES[k]);
}

static void BM_write(benchmark::State& st) {
  const int k = int(st.range(0));
  const doc::state& s = pick(k);
  for (auto _ : st) {
    std::string f = doc::write(s);
    benchmark::DoNotOptimize(f.data());
  }
  perseg(st, k);
}
BENCHMARK(BM_write)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// the bytes made and put in a file (no fsync: the disk's own time is not the program's)
static void BM_save(benchmark::State& st) {
  const int k = int(st.range(0));
  const doc::state& s = pick(k);
  const std::string path = "/tmp/mirutera-bench-doc-" + std::to_string(getpid()) + ".svg";
  for (auto _ : st) {
    const std::string f = doc::write(s);
    FILE* o = std::fopen(path.c_str(), "wb");
    if (!o || std::fwrite(f.data(), 1, f.size(), o) != f.size() || std::fclose(o) != 0) std::abort();
  }
  std::remove(path.c_str());
  perseg(st, k);
}
BENCHMARK(BM_save)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

static void BM_read(benchmark::State& st) {
  const int k = int(st.range(0));
  const std::string& b = bytes(k);
  for (auto _ : st) {
    doc::state t;
    if (doc::read(b.data(), b.size(), t) || t.list.size() != pick(k).list.size()) std::abort();
  }
  perseg(st, k);
}
BENCHMARK(BM_read)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// open: the file read whole, then parsed
static void BM_load(benchmark::State& st) {
  const int k = int(st.range(0));
  const std::string& b = bytes(k);
  const std::string path = "/tmp/mirutera-bench-doc-" + std::to_string(getpid()) + ".svg";
  FILE* o = std::fopen(path.c_str(), "wb");
  if (!o || std::fwrite(b.data(), 1, b.size(), o) != b.size() || std::fclose(o) != 0) std::abort();
  for (auto _ : st) {
    doc::state t;
    if (doc::load(path, t)) std::abort();
  }
  std::remove(path.c_str());
  perseg(st, k);
}
BENCHMARK(BM_load)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// the floor: libxml2's SAX parser over the same bytes, no handler set
static void BM_xmlfloor(benchmark::State& st) {
  const int k = int(st.range(0));
  const std::string& b = bytes(k);
  for (auto _ : st) {
    xmlSAXHandler sax;
    std::memset(&sax, 0, sizeof sax);
    sax.initialized = XML_SAX2_MAGIC;
    xmlParserCtxtPtr c = xmlCreatePushParserCtxt(&sax, nullptr, b.data(), 4, nullptr);
    xmlCtxtUseOptions(c, XML_PARSE_NONET);
    for (size_t at = 4; at < b.size();) {
      const size_t n = std::min<size_t>(1 << 22, b.size() - at);
      xmlParseChunk(c, b.data() + at, int(n), at + n == b.size());
      at += n;
    }
    if (!c->wellFormed) std::abort();
    xmlFreeParserCtxt(c);
  }
  perseg(st, k);
}
BENCHMARK(BM_xmlfloor)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
