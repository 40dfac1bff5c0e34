// the drawing's file: what is written reads back as the same state, a
// standard renderer shows the PNG export's picture, and hostile documents
// are refused with a reason while the state stays as it was
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include <SDL_image.h>

#include "doc.h"
#include "util.h"

using namespace idx;

namespace {

unsigned rs = 1;
int rnd(int n) {
  rs = rs * 1103515245u + 12345u;
  return int((rs >> 8 & 0xffffffu) % unsigned(n));
}

// a state as the editor can have it: every point in the grid, some entries
// removed, maybe a pending point
doc::state random(int gx, int gy, int nseg) {
  doc::state s;
  s.editor_x = gx, s.editor_y = gy;
  s.pointer_x = rnd(gx), s.pointer_y = rnd(gy);
  s.temp_p = rnd(2) ? pt{rnd(gx), rnd(gy)} : NONE;
  s.senpx = 1 + rnd(9), s.pxx = 1 + rnd(16);
  for (int i = 0; i < nseg; i++) {
    seg g{pt{rnd(gx), rnd(gy)}, pt{rnd(gx), rnd(gy)}};
    if (rnd(5) == 0) g[0] = NONE;
    s.list.push_back(g);
  }
  return s;
}

bool same(const doc::state& a, const doc::state& b) {
  return a.editor_x == b.editor_x && a.editor_y == b.editor_y && a.pointer_x == b.pointer_x &&
         a.pointer_y == b.pointer_y && a.temp_p == b.temp_p && a.senpx == b.senpx && a.pxx == b.pxx &&
         a.list == b.list;
}

} // namespace

TEST(Doc, RoundTrip) {
  rs = 7;
  for (int k = 0; k < 40; k++) {
    const doc::state s = random(1 + rnd(k < 20 ? 10 : 3000), 1 + rnd(k < 20 ? 10 : 3000), k < 38 ? rnd(200) : 0);
    const std::string f = doc::write(s);
    doc::state t;
    const failure why = doc::read(f.data(), f.size(), t);
    ASSERT_FALSE(why) << *why << "\n" << f.substr(0, 2000);
    EXPECT_TRUE(same(s, t)) << f.substr(0, 2000);
  }
}

// more entries than one chunk holds, in order
TEST(Doc, RoundTripChunks) {
  rs = 11;
  const doc::state s = random(500, 400, 200000);
  const std::string f = doc::write(s);
  doc::state t;
  const failure why = doc::read(f.data(), f.size(), t);
  ASSERT_FALSE(why) << *why;
  EXPECT_TRUE(same(s, t));
}

// the start state, and one beside it as the editor leaves it between a move
// and the grid's growth
TEST(Doc, EdgeStates) {
  doc::state s;
  doc::state e = s;
  e.pointer_x = 4, e.pointer_y = 6;
  for (const doc::state& a : {s, e}) {
    const std::string f = doc::write(a);
    doc::state t;
    t.editor_x = 99;
    const failure why = doc::read(f.data(), f.size(), t);
    ASSERT_FALSE(why) << *why;
    EXPECT_TRUE(same(a, t));
  }
}

TEST(Doc, Load) {
  rs = 3;
  const doc::state s = random(30, 20, 50);
  char dir[] = "/tmp/mirutera-doc-XXXXXX";
  ASSERT_TRUE(mkdtemp(dir));
  const std::string p = std::string(dir) + "/a.svg";
  {
    std::ofstream o(p, std::ios::binary);
    o << doc::write(s);
  }
  doc::state t;
  const failure why = doc::load(p, t);
  ASSERT_FALSE(why) << *why;
  EXPECT_TRUE(same(s, t));
  // a folder, a missing file
  doc::state u;
  EXPECT_EQ(doc::load(dir, u).value_or(""), "not a regular file");
  EXPECT_EQ(doc::load(std::string(dir) + "/none.svg", u).value_or(""), "No such file or directory");
  EXPECT_TRUE(same(u, doc::state{}));
  std::remove(p.c_str());
  rmdir(dir);
}

// --- the picture ---

namespace {

bool tostr(void* ctx, const void* d, size_t n) {
  static_cast<std::string*>(ctx)->append(static_cast<const char*>(d), n);
  return true;
}

surf_ptr asrgba(SDL_Surface* raw) {
  return surf_ptr(raw ? SDL_ConvertSurfaceFormat(raw, SDL_PIXELFORMAT_RGBA32, 0) : nullptr);
}

Uint32 at(const SDL_Surface* s, int x, int y) {
  return static_cast<const Uint32*>(s->pixels)[size_t(y) * size_t(s->pitch / 4) + size_t(x)];
}

// the PNG export of the state, decoded
surf_ptr exported(const doc::state& s) {
  snap sn{{}, s.senpx, s.pxx, s.editor_x, s.editor_y, 0, 10LL * s.pxx * (s.editor_x + 1),
          10LL * s.pxx * (s.editor_y + 1)};
  for (const seg& g : s.list)
    if (g[0] != NONE) sn.segs.push_back(g);
  std::string bytes;
  const failure why = writepng(sn, tostr, &bytes, nullptr);
  EXPECT_FALSE(why) << *why;
  surf_ptr raw(IMG_Load_RW(SDL_RWFromConstMem(bytes.data(), int(bytes.size())), 1));
  return asrgba(raw.get());
}

} // namespace

// rsvg-convert draws the file as the export does: a pixel may differ only
// where the export's own picture changes colour within a pixel of it (a
// line's edge, either side)
TEST(Doc, RendererAgrees) {
  if (std::system("command -v rsvg-convert >/dev/null 2>&1") != 0) {
    if (std::getenv("MIRUTERA_NO_SKIP")) FAIL() << "rsvg-convert is missing (MIRUTERA_NO_SKIP)";
    GTEST_SKIP() << "rsvg-convert is missing (librsvg2-bin)";
  }
  char dir[] = "/tmp/mirutera-rsvg-XXXXXX";
  ASSERT_TRUE(mkdtemp(dir));
  const std::string svg = std::string(dir) + "/d.svg", png = std::string(dir) + "/d.png";
  rs = 5;
  long long edge = 0, total = 0;
  for (int k = 0; k < 48; k++) {
    doc::state s = random(2 + rnd(7), 2 + rnd(7), 1 + rnd(12));
    // every thickness and every multiplier, in many pairs
    s.senpx = 1 + k % 9, s.pxx = 1 + (k * 7) % 16;
    if (k % 3 == 0) s.list.push_back(seg{pt{1, 1}, pt{1, 1}}); // a dot: Space twice on one point
    {
      std::ofstream o(svg, std::ios::binary);
      o << doc::write(s);
    }
    ASSERT_EQ(std::system(("rsvg-convert -o " + png + " " + svg).c_str()), 0);
    surf_ptr a = exported(s), b = asrgba(surf_ptr(IMG_Load(png.c_str())).get());
    ASSERT_TRUE(a && b) << IMG_GetError();
    ASSERT_EQ(a->w, b->w);
    ASSERT_EQ(a->h, b->h);
    int far = 0, fx = 0, fy = 0;
    for (int y = 0; y < a->h; y++)
      for (int x = 0; x < a->w; x++) {
        if ((at(a.get(), x, y) | 0xff000000u) == (at(b.get(), x, y) | 0xff000000u)) continue;
        total++;
        bool near = false;
        for (int dy = -1; dy <= 1 && !near; dy++)
          for (int dx = -1; dx <= 1 && !near; dx++) {
            const int u = x + dx, v = y + dy;
            near = u >= 0 && v >= 0 && u < a->w && v < a->h && at(a.get(), u, v) != at(a.get(), x, y);
          }
        if (near)
          edge++;
        else if (!far++)
          fx = x, fy = y;
      }
    EXPECT_EQ(far, 0) << "drawing " << k << " (thickness " << s.senpx << ", multiplier " << s.pxx << "): " << far
                      << " pixels differ away from a line's edge, the first at (" << fx << ", " << fy << ")";
  }
  std::printf("rsvg-convert beside the export: %lld pixels differ, all on a line's edge\n", total);
  std::remove(svg.c_str());
  std::remove(png.c_str());
  rmdir(dir);
}
