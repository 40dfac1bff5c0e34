// run-length glyphs: tenkai, tedit, and the small text helpers
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>

#include "nmlib.h"
#include "util.h"

namespace {

std::string rep(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; i++) out += s;
  return out;
}

const rgba BLACK{0, 0, 0, 255};

} // namespace

TEST(Tenkai, Expands) {
  struct {
    std::string dat, cells;
  } cases[] = {
      // the 134th run reaches cell 1,199 at its second cell and is finished
      {rep("9z", 134), rep("z", 1206)},
      // exactly 1,199: the last pair is not read
      {rep("9z", 133) + "2z9a", rep("z", 1199)},
      // the longest result
      {rep("1z", 1198) + "9z", rep("z", 1207)},
      // zero counts add nothing; an odd, non-digit tail is never read
      {"0z0あ" + rep("9z", 133) + "0q2z" + "xyz", rep("z", 1199)},
      // the tail may even be broken utf-8
      {rep("9z", 133) + "2z\xff\xfe\xe3\x81", rep("z", 1199)},
      {rep("9z", 133) + "2z9", rep("z", 1199)},
      // pairs are characters, not bytes
      {rep("9あ", 133) + "2い", rep("あ", 1197) + "いい"},
      {rep("1あ", 1198) + "9😀", rep("あ", 1198) + rep("😀", 9)},
      {rep("9.", 66) + rep("9z", 67) + "8 ", rep(".", 594) + rep("z", 603) + rep(" ", 8)},
  };
  for (const auto& c : cases) EXPECT_EQ(nm::tenkai(c.dat), c.cells) << c.dat.substr(0, 40);
}

TEST(Tenkai, RefusesMalformed) {
  struct {
    std::string dat, msg;
  } cases[] = {
      {"", "ends after 0 of 1199 cells in pair 1 (byte 0)"},
      {rep("9z", 10), "ends after 90 of 1199 cells in pair 11"},
      {rep("9z", 133) + "2", "ends before the symbol in pair 134"},
      {rep("9z", 5) + "az", "count is not a digit 0-9 in pair 6 (byte 10)"},
      {"\xef\xbc\x99z", "count is not a digit"}, // fullwidth nine
      {"-1z", "count is not a digit"},
      {rep("9z", 5) + "9\xff", "malformed UTF-8 at byte 11"},
      {"9z9\xe3\x81", "malformed UTF-8 at byte 3"},
      {"\xc0\xaf", "malformed UTF-8 at byte 0"},
  };
  for (const auto& c : cases) {
    try {
      nm::tenkai(c.dat);
      ADD_FAILURE() << "no error for " << c.dat.substr(0, 40);
    } catch (const std::runtime_error& e) {
      const std::string m = e.what();
      EXPECT_EQ(m.rfind("nmlib: tenkai: ", 0), 0u) << m;
      EXPECT_NE(m.find(c.msg), std::string::npos) << m;
    }
  }
}

// every pixel of s is c inside the box (x0, y0, w, h), black outside
static void expect_box(SDL_Surface* s, int x0, int y0, int w, int h, rgba c) {
  for (int y = 0; y < s->h; y++)
    for (int x = 0; x < s->w; x++) {
      bool in = x >= x0 && x < x0 + w && y >= y0 && y < y0 + h;
      ASSERT_EQ(px(s, x, y), in ? c : BLACK) << x << "," << y;
    }
}

// a whole run of cells at one size: which pixels of a small target are inked
TEST(Tedit, WholeRunsAtEachSize) {
  struct {
    const char* what;
    double size;
    int cells;
    double x, y;
    int w, h; // the target
    rgba c;
    bool (*inked)(int x, int y);
  } cases[] = {
      // colour and alpha are written as they are, not blended
      {"size 40 fills the box but its last pixel", 40, 1200, 1, 1, 32, 42, {10, 20, 30, 128},
       [](int x, int y) { return x >= 1 && x < 31 && y >= 1 && y < 41 && !(x == 30 && y == 40); }},
      // cell 1,198 lands on the same pixel as the skipped corner cell
      {"size 20 overlaps into half the box", 20, 1199, 1, 2, 18, 23, {255, 0, 0, 255},
       [](int x, int y) { return x >= 1 && x < 16 && y >= 2 && y < 22; }},
      // squares of 2 at 0, 2, 5, 7, 10 in both directions; the rest is clipped
      {"size 100 leaves one-pixel gaps", 100, 1199, 0, 0, 13, 12, {0, 255, 0, 255},
       [](int x, int y) { return !(x == 4 || x == 9 || y == 4 || y == 9); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto s = mksurf(c.w, c.h);
    nm::tedit(rep("z", c.cells), s.get(), c.x, c.y, c.size, nm::col{Uint8(c.c.r), Uint8(c.c.g), Uint8(c.c.b), Uint8(c.c.a)});
    for (int y = 0; y < s->h; y++)
      for (int x = 0; x < s->w; x++) ASSERT_EQ(px(s.get(), x, y), c.inked(x, y) ? c.c : BLACK) << x << "," << y;
  }
}

TEST(Tedit, PlacesSingleCells) {
  struct {
    double size, x, y;
    int cell;
    int bx, by, bw, bh; // expected box; bw 0 for nothing drawn
  } cases[] = {
      {40, 1, 1, 59, 30, 2, 1, 1},    // column 29 of row 1
      {40, 1, 1, 1198, 29, 40, 1, 1}, // the last cell drawn
      {40, 1, 1, 1199, 0, 0, 0, 0},   // the corner cell never is
      {100, 0, 0, 31, 2, 2, 2, 2},    // pen 2.5 -> 2
      {100, 0.5, 0, 1, 3, 0, 2, 2},   // pen 3.0: the sum is truncated, not each step
      {20, 0, 0, 31, 0, 0, 1, 1},     // pitch 0.5, side 1
      {10, 3, 3, 124, 4, 4, 1, 1},    // pitch 0.25
      // positions are truncated toward zero: -0.5 lands on 0
      {40, -1.5, -1.5, 31, 0, 0, 1, 1},
      {40, -2, 0, 1, 0, 0, 0, 0}, // clipped away
      {40, 1e300, 0, 0, 0, 0, 0, 0},
      {1e300, -1, -1, 0, 0, 0, 32, 42}, // one square over everything
      {40, NAN, NAN, 0, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cell);
    // every other cell is some non-"z" character, some of several bytes
    std::string d;
    for (int k = 0; k < 1200; k++) d += k == c.cell ? "z" : k % 2 ? "Z" : "あ";
    auto s = mksurf(32, 42);
    nm::tedit(d, s.get(), c.x, c.y, c.size, {1, 2, 3});
    expect_box(s.get(), c.bx, c.by, c.bw, c.bh, {1, 2, 3, 255});
  }
}

TEST(Tedit, RefusesShortCellStrings) {
  const std::string cases[] = {
      "",
      rep("z", 1198),
      rep("あ", 1198), // more than 1,199 bytes, but too few characters
      rep("z", 500) + "\xff" + rep("z", 800),
  };
  for (const auto& d : cases) {
    auto s = mksurf(32, 42);
    EXPECT_THROW(nm::tedit(d, s.get(), 1, 1, 40, {255, 255, 255}), std::runtime_error);
    expect_box(s.get(), 0, 0, 0, 0, BLACK); // nothing drawn before the error
  }
  // what follows the cells used is not looked at
  auto s = mksurf(32, 42);
  EXPECT_NO_THROW(nm::tedit(rep("z", 1199) + "\xff", s.get(), 1, 1, 40, {255, 255, 255}));
  EXPECT_THROW(nm::tedit(rep("z", 1199), nullptr, 1, 1, 40, {255, 255, 255}), std::runtime_error);
}

TEST(Lowy, ClampsFromBelow) {
  struct {
    double intt, min, out;
  } cases[] = {{0.5, 1, 1}, {1, 1, 1}, {2.5, 1, 2.5}, {-3, -5, -3}, {0.25, 0.5, 0.5}};
  for (const auto& c : cases) EXPECT_EQ(nm::lowy(c.intt, c.min), c.out) << c.intt << " " << c.min;
}

TEST(Hide, MarksEachCharacter) {
  EXPECT_EQ(nm::hide(""), "!!");
  const std::string h = nm::hide("aあ😀");
  EXPECT_EQ(h, "a\u309bあ\u309b😀\u309b!!");
  EXPECT_EQ(nm::u8dec(h).size(), 8u);
  EXPECT_THROW(nm::hide("a\xff"), std::runtime_error);
}

TEST(Ver, NamesTheLibrary) {
  // the project's version, as CMake gives it
  EXPECT_EQ(nm::ver(), "ノモカライブラリnmlib ver" MIRUTERA_VERSION);
  EXPECT_EQ(nm::nomoka_lib_version, std::stod(MIRUTERA_VERSION));
}
