// base64, drawing primitives and the frame clock
#include <gtest/gtest.h>

#include "base64.h"
#include "pace.h"
#include "gfx.h"
#include "util.h"

using namespace std::chrono;
using pace::steady;

TEST(Base64, DecodesAndRejects) {
  struct {
    const char* in;
    bool ok;
    const char* out;
  } cases[] = {
      {"", true, ""},
      {"Zg==", true, "f"},
      {"Zm8=", true, "fo"},
      {"Zm9v", true, "foo"},
      {"Zm9vYmFy", true, "foobar"},
      {"Zm9v\nYmE=\r\n", true, "fooba"}, // line breaks are skipped
      {"Zm 9v", true, "foo"},
      {"Zg", false, ""},     // padding missing
      {"Zg=", false, ""},    // padding short
      {"Zm9v=", false, ""},  // padding where none belongs
      {"Zg==Zg==", false, ""}, // data after padding
      {"Z", false, ""},
      {"Zm8==", false, ""},
  };
  for (auto& c : cases) {
    std::vector<std::uint8_t> out;
    EXPECT_EQ(b64::dec(c.in, out), c.ok) << c.in;
    if (c.ok) {
      EXPECT_EQ(std::string(out.begin(), out.end()), c.out) << c.in;
    }
  }
}

TEST(Base64, RoundTripsEveryLength) {
  std::vector<std::uint8_t> in, out;
  for (int n = 0; n < 70; n++) {
    EXPECT_TRUE(b64::dec(b64::enc(in.data(), in.size()), out));
    EXPECT_EQ(out, in);
    in.push_back(static_cast<std::uint8_t>(n * 37 + 11));
  }
}

static const SDL_Color G{0, 255, 0, 255};
static const rgba GR{0, 255, 0, 255}, BK{0, 0, 0, 255};

// an axis-parallel line is exactly w pixels across, for odd and even w
TEST(Draw, LineWidthIsExact) {
  for (int w : {1, 2, 5, 7, 10, 12, 15, 17, 20, 22}) {
    auto s = mksurf(100, 100);
    gfx::line(s.get(), 20, 50, 80, 50, w, G); // horizontal
    EXPECT_EQ(count_col(s.get(), 50, GR), w) << w;
    gfx::line(s.get(), 50, 10, 50, 90, w, G); // vertical, crossing it
    EXPECT_EQ(count_row(s.get(), 30, GR), w) << w;
  }
}

// odd widths centre on the end pixels, even ones on their top-left corners
TEST(Draw, LineCentring) {
  auto s = mksurf(60, 60);
  gfx::line(s.get(), 10, 30, 50, 30, 5, G);
  for (int y = 28; y <= 32; y++) EXPECT_EQ(px(s.get(), 30, y), GR) << y;
  EXPECT_EQ(px(s.get(), 30, 27), BK);
  EXPECT_EQ(px(s.get(), 30, 33), BK);
  auto t = mksurf(60, 60);
  gfx::line(t.get(), 10, 30, 50, 30, 2, G);
  EXPECT_EQ(px(t.get(), 30, 29), GR);
  EXPECT_EQ(px(t.get(), 30, 30), GR);
  EXPECT_EQ(px(t.get(), 30, 28), BK);
  EXPECT_EQ(px(t.get(), 30, 31), BK);
}

TEST(Draw, RoundEndsAndDot) {
  auto s = mksurf(40, 40);
  gfx::line(s.get(), 20, 20, 20, 20, 7, G); // a point to itself: a disc
  EXPECT_EQ(count_row(s.get(), 20, GR), 7);
  EXPECT_EQ(count_col(s.get(), 20, GR), 7);
  EXPECT_EQ(px(s.get(), 17, 17), BK); // corners of the 7x7 box stay clear
  EXPECT_EQ(px(s.get(), 23, 23), BK);
  // the end cap reaches half the width past the end point
  auto t = mksurf(40, 40);
  gfx::line(t.get(), 10, 20, 30, 20, 7, G);
  EXPECT_EQ(px(t.get(), 33, 20), GR);
  EXPECT_EQ(px(t.get(), 34, 20), BK);
  EXPECT_EQ(px(t.get(), 7, 20), GR);
  EXPECT_EQ(px(t.get(), 6, 20), BK);
}

// a diagonal covers the same number of pixels wherever it is cut across
TEST(Draw, DiagonalIsSymmetric) {
  auto s = mksurf(80, 80);
  gfx::line(s.get(), 10, 10, 70, 70, 5, G);
  for (int y = 0; y < 80; y++)
    for (int x = 0; x < 80; x++) EXPECT_EQ(px(s.get(), x, y), px(s.get(), y, x));
  for (int y = 25; y < 55; y++) EXPECT_EQ(count_row(s.get(), y, GR), count_row(s.get(), 40, GR));
}

// clipping gives what a larger image would show, also for far-off ends
TEST(Draw, ClippingMatchesACrop) {
  struct {
    int x0, y0, x1, y1, w;
  } lines[] = {
      {-30, 50, 130, 50, 9}, {50, -1000, 50, 1000, 4}, {-50000, -49990, 50000, 50010, 12},
      {95, 95, 140, 140, 22}, {-20, -20, 3, 3, 6},      {-500, 40, -10, 40, 22},
  };
  for (auto& l : lines) {
    auto big = mksurf(300, 300), small = mksurf(100, 100);
    gfx::line(big.get(), l.x0 + 100, l.y0 + 100, l.x1 + 100, l.y1 + 100, l.w, G);
    gfx::line(small.get(), l.x0, l.y0, l.x1, l.y1, l.w, G);
    for (int y = 0; y < 100; y++)
      for (int x = 0; x < 100; x++)
        ASSERT_EQ(px(small.get(), x, y), px(big.get(), x + 100, y + 100)) << l.x0 << "," << l.y0 << " at " << x << "," << y;
  }
}

TEST(Draw, ClipRectIsHonoured) {
  auto s = mksurf(50, 50);
  SDL_Rect clip{10, 10, 20, 20};
  SDL_SetClipRect(s.get(), &clip);
  gfx::line(s.get(), 0, 20, 49, 20, 3, G);
  gfx::ring(s.get(), 10, 40, 9, 5, G);
  gfx::rect(s.get(), 0, 0, 50, 50, G);
  SDL_SetClipRect(s.get(), nullptr);
  for (int y = 0; y < 50; y++)
    for (int x = 0; x < 50; x++) {
      bool in = x >= 10 && x < 30 && y >= 10 && y < 30;
      EXPECT_EQ(px(s.get(), x, y), in ? GR : BK) << x << "," << y;
    }
}

// pixels whose centre lies in (r - t, r] of the centre pixel's centre
TEST(Draw, RingCoversItsAnnulus) {
  for (auto [r, t] : {std::pair{4, 2}, {7, 3}, {9, 5}, {3, 9}}) {
    auto s = mksurf(40, 40);
    gfx::ring(s.get(), 20, 20, r, t, G);
    for (int y = 0; y < 40; y++)
      for (int x = 0; x < 40; x++) {
        int d2 = (x - 20) * (x - 20) + (y - 20) * (y - 20);
        int in = std::max(r - t, 0);
        bool want = d2 <= r * r && (r <= t || d2 > in * in);
        EXPECT_EQ(px(s.get(), x, y), want ? GR : BK) << r << "/" << t << " " << x << "," << y;
      }
  }
}

// lines and rings replace what is there, alpha included
TEST(Draw, WritesWithoutBlending) {
  auto s = mksurf(20, 20);
  SDL_Color half{200, 100, 50, 128};
  gfx::line(s.get(), 2, 5, 17, 5, 3, half);
  gfx::ring(s.get(), 10, 14, 4, 2, half);
  gfx::rect(s.get(), 0, 0, 2, 2, half);
  rgba want{200, 100, 50, 128};
  EXPECT_EQ(px(s.get(), 10, 5), want);
  EXPECT_EQ(px(s.get(), 14, 14), want);
  EXPECT_EQ(px(s.get(), 1, 1), want);
}

TEST(Draw, OtherPixelFormats) {
  for (Uint32 f : {SDL_PIXELFORMAT_RGB565, SDL_PIXELFORMAT_RGB24, SDL_PIXELFORMAT_BGR24}) {
    surf_ptr s(SDL_CreateRGBSurfaceWithFormat(0, 30, 30, 0, f));
    SDL_FillRect(s.get(), nullptr, 0);
    gfx::line(s.get(), 5, 15, 25, 15, 3, G);
    EXPECT_EQ(px(s.get(), 15, 15), GR) << SDL_GetPixelFormatName(f);
    EXPECT_EQ(px(s.get(), 15, 12), BK) << SDL_GetPixelFormatName(f);
  }
}

// what draws says whether it did: nothing on a surface that must be locked
// first (RLE), SDL's reason where SDL cannot fill
TEST(Draw, SaysWhenItCannot) {
  auto s = mksurf(40, 40);
  SDL_SetColorKey(s.get(), SDL_TRUE, 0);
  SDL_SetSurfaceRLE(s.get(), 1);
  auto d = mksurf(1, 1);
  SDL_BlitSurface(s.get(), nullptr, d.get(), nullptr); // encodes s as RLE
  ASSERT_TRUE(SDL_MUSTLOCK(s.get()));
  gfx::cover c;
  c.start({0, 0, 40, 40});
  c.line(5, 30, 35, 30, 3);
  EXPECT_EQ(c.paint(s.get(), SDL_Color{0, 0, 0, 255}, G), std::nullopt); // the whole rect: first
  EXPECT_EQ(c.fill(s.get(), G), std::nullopt);
  EXPECT_EQ(gfx::line(s.get(), 5, 5, 35, 5, 3, G), std::nullopt);
  EXPECT_EQ(gfx::ring(s.get(), 20, 20, 6, 2, G), std::nullopt);
  EXPECT_EQ(gfx::rect(s.get(), 0, 38, 2, 2, G), std::nullopt);
  ASSERT_EQ(SDL_LockSurface(s.get()), 0) << SDL_GetError();
  EXPECT_EQ(px(s.get(), 20, 5), GR);
  EXPECT_EQ(px(s.get(), 20, 30), GR);
  EXPECT_EQ(px(s.get(), 1, 39), GR);
  SDL_UnlockSurface(s.get());
  // one bit a pixel: SDL fills nothing under 8 bits
  surf_ptr bits(SDL_CreateRGBSurfaceWithFormat(0, 8, 8, 1, SDL_PIXELFORMAT_INDEX1LSB));
  ASSERT_TRUE(bits) << SDL_GetError();
  const auto why = gfx::rect(bits.get(), 0, 0, 4, 4, G);
  ASSERT_TRUE(why);
  EXPECT_NE(why->find("SDL_FillRect"), std::string::npos) << *why;
}

TEST(Clock, HoldsTheRate) {
  EXPECT_GE(pace::PERIOD * 120, seconds(1));
  steady::time_point t0{};
  // on time: the next start is one period after the last, however early now is
  EXPECT_EQ(pace::next(t0, t0), t0 + pace::PERIOD);
  EXPECT_EQ(pace::next(t0, t0 + milliseconds(3)), t0 + pace::PERIOD);
  // a frame that overran starts the next one at once, without catching up
  auto late = t0 + milliseconds(50);
  EXPECT_EQ(pace::next(t0, late), late);
  // 120 frames scheduled back to back take at least a second
  auto t = t0;
  for (int i = 0; i < 120; i++) t = pace::next(t, t);
  EXPECT_GE(t - t0, seconds(1));
}
