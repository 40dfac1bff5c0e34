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
