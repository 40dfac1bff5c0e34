// the editor's status band: its blend, its fourteen texts and their values
#include <gtest/gtest.h>

#include <cmath>

#include "index.h"
#include "nmlib.h"
#include "util.h"

using namespace idx;

class Band : public testing::Test {
protected:
  static void SetUpTestSuite() { ASSERT_EQ(started(), 0) << SDL_GetError(); }
  void SetUp() override {
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    reset();
  }
  // the band's colour over black, where no text is
  static rgba navy() { return px(screen, 1360, 3); }
  // text t alone at (0, 0), over the navy the band gives black
  static surf_ptr alone(const std::string& t, double size) {
    const int w = static_cast<int>(std::ceil(nm::u8dec(t).size() * size * 0.75)), h = static_cast<int>(size);
    surf_ptr s(SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, screen->format->format));
    rgba n = navy();
    SDL_FillRect(s.get(), nullptr, SDL_MapRGB(s->format, n.r, n.g, n.b));
    nm::mojihyo(t, s.get(), {255, 255, 255}, size, 0, 0);
    return s;
  }
  static int marks(SDL_Surface* s) { // pixels a text drew
    int n = 0;
    for (int y = 0; y < s->h; y++)
      for (int x = 0; x < s->w; x++) n += !(px(s, x, y) == navy());
    return n;
  }
  // the screen shows t at (x, y): the cells' pixels match, clipped to the band
  static bool shows(const std::string& t, double size, int x, int y) {
    surf_ptr a = alone(t, size);
    for (int j = 0; j < a->h && y + j < BANDH; j++)
      for (int i = 0; i < a->w; i++)
        if (!(px(screen, x + i, y + j) == px(a.get(), i, j))) return false;
    return true;
  }
};

static bool near(rgba g, rgba w) {
  return std::abs(g.r - w.r) <= 1 && std::abs(g.g - w.g) <= 1 && std::abs(g.b - w.b) <= 1;
}

TEST_F(Band, MenubgIsHalfTransparentNavy) {
  ASSERT_TRUE(menubg);
  EXPECT_EQ(menubg->w, 1366);
  EXPECT_EQ(menubg->h, 140);
  EXPECT_NE(menubg->format->Amask, 0u);
  EXPECT_EQ(px(menubg.get(), 0, 0), (rgba{0, 0, 128, 128}));
  EXPECT_EQ(px(menubg.get(), 1365, 139), (rgba{0, 0, 128, 128}));
}

// navy at alpha 128 over what the grid left: half of each
TEST_F(Band, BlendsOverWhatIsBelow) {
  SDL_FillRect(screen, nullptr, SDL_MapRGB(screen->format, 255, 255, 255));
  SDL_Rect dark{1300, 0, 66, 200};
  SDL_FillRect(screen, &dark, SDL_MapRGB(screen->format, 0, 0, 0));
  status();
  EXPECT_PRED2(near, px(screen, 3, 3), (rgba{127, 127, 191, 255}));
  EXPECT_PRED2(near, px(screen, 1000, 139), (rgba{127, 127, 191, 255}));
  EXPECT_PRED2(near, px(screen, 1365, 0), (rgba{0, 0, 64, 255}));
  EXPECT_EQ(px(screen, 1000, 140), (rgba{255, 255, 255, 255}));
  EXPECT_EQ(px(screen, 1365, 140), (rgba{0, 0, 0, 255}));
  // grid rows that scroll under it stay visible through it: the cursor on
  // row 17 of 19 is at y 500, so row 0 is at y 75
  pointer_y = 17;
  editor_y = 19;
  frame();
  EXPECT_PRED2(near, px(screen, 704, 75), (rgba{127, 127, 191, 255})); // its white ring
  EXPECT_PRED2(near, px(screen, 702, 75), (rgba{0, 0, 64, 255}));
}

// every text in its cells, and nothing else drawn on the band
TEST_F(Band, FourteenTextsInPlace) {
  frame();
  const auto texts = bandtexts();
  ASSERT_EQ(texts.size(), 14u);
  // the live values at the start: line width, multiplier, export and grid
  // sizes, the version
  const std::pair<int, const char*> live[] = {{8, "1"}, {9, "1"}, {10, "50x70"}, {11, "4x6"}, {13, "1.0"}};
  for (auto [i, want] : live) EXPECT_EQ(texts[i].text, want) << i;
  int all = 0;
  for (auto& t : texts) {
    EXPECT_TRUE(shows(t.text, t.size, t.x, t.y)) << t.text;
    surf_ptr a = alone(t.text, t.size);
    all += marks(a.get());
  }
  int band = 0;
  for (int y = 0; y < BANDH; y++)
    for (int x = 0; x < screen->w; x++) band += !(px(screen, x, y) == navy());
  EXPECT_EQ(band, all);
  EXPECT_PRED2(near, navy(), (rgba{0, 0, 64, 255}));
}

// the label's x fills 505..519, the value starts at 520
TEST_F(Band, MultiplierFollowsItsLabel) {
  pxx = 8;
  frame();
  auto x = alone("x", 20);
  auto eight = alone("8", 20);
  int lastx = -1, first8 = 9999;
  for (int y = 110; y < 130; y++)
    for (int i = 490; i < 540; i++) {
      if (px(screen, i, y) == navy()) continue;
      if (i < 520) lastx = std::max(lastx, i);
      else first8 = std::min(first8, i);
    }
  EXPECT_GE(lastx, 505);
  EXPECT_LT(lastx, 520);
  EXPECT_GE(first8, 520);
  EXPECT_TRUE(shows("x", 20, 505, 110));
  EXPECT_TRUE(shows("8", 20, 520, 110));
  EXPECT_GT(marks(x.get()), 0);
  EXPECT_GT(marks(eight.get()), 0);
}

TEST_F(Band, ValuesFollowTheState) {
  struct {
    int senpx, pxx, ex, ey;
    const char *zero, *t;
  } cases[] = {
      {1, 1, 4, 6, "4x6", "50x70"},
      {9, 16, 40, 30, "40x30", "6560x4960"},
      {3, 2, 123, 7, "123x7", "2480x160"},
  };
  for (auto& c : cases) {
    reset();
    senpx = c.senpx, pxx = c.pxx;
    editor_x = c.ex, editor_y = c.ey; // the grid stays below the band
    frame();
    EXPECT_EQ(kaizodo_zero, c.zero);
    EXPECT_EQ(kaizodo_t, c.t);
    EXPECT_TRUE(shows(c.zero, 20, 700, 90)) << c.zero;
    EXPECT_TRUE(shows(c.t, 20, 700, 110)) << c.t;
    EXPECT_TRUE(shows(std::to_string(c.senpx), 20, 500, 90));
    EXPECT_TRUE(shows(std::to_string(c.pxx), 20, 520, 110));
  }
}

// the band is laid over the frame faster than a blit, with the blit's pixels,
// byte for byte, over any content (here where no text is drawn): random
// bytes, and runs of a few colours of every length, as a frame leaves them
TEST_F(Band, SamePixelsAsBlittingMenubg) {
  for (int runs : {0, 1}) {
    unsigned r = 5;
    auto next = [&] { return r = r * 1103515245u + 12345u, r >> 16; };
    auto* p = static_cast<Uint8*>(screen->pixels);
    const Uint32 pal[] = {0, 0x00ff00u, 0xffffffu, 0xff0000u, 0x0000ffu, 0x01020304u, 0x00fe00u};
    for (int y = 0; y < screen->h; y++) {
      Uint32* row = reinterpret_cast<Uint32*>(p + y * screen->pitch);
      for (int x = 0; x < screen->w;) {
        if (!runs) {
          std::memcpy(row + x, &(r = next() * 2654435761u), 4);
          x++;
          continue;
        }
        const int n = 1 + int(next() % (next() % 4 ? 40 : 400)); // a run, now and then a long one
        const Uint32 v = pal[next() % 7];
        for (int i = 0; i < n && x < screen->w; i++) row[x++] = v;
      }
    }
    surf_ptr want(SDL_CreateRGBSurfaceWithFormat(0, screen->w, screen->h, 32, screen->format->format));
    for (int y = 0; y < screen->h; y++)
      std::memcpy(static_cast<Uint8*>(want->pixels) + y * want->pitch, p + y * screen->pitch, screen->w * 4);
    SDL_BlitSurface(menubg.get(), nullptr, want.get(), nullptr);
    status();
    for (int y = 0; y < BANDH + 10; y++)
      for (int x : {850, 1000, 1199, 1365})
        ASSERT_EQ(std::memcmp(p + y * screen->pitch + x * 4,
                              static_cast<Uint8*>(want->pixels) + y * want->pitch + x * 4, 4),
                  0)
            << x << "," << y << (runs ? ", runs" : "");
    int differ = 0;
    for (int y = 0; y < BANDH; y++)
      for (auto [x0, x1] : {std::pair{850, 1190}, std::pair{1310, 1366}})
        differ += std::memcmp(p + y * screen->pitch + x0 * 4, static_cast<Uint8*>(want->pixels) + y * want->pitch + x0 * 4,
                              (x1 - x0) * 4) != 0;
    EXPECT_EQ(differ, 0) << (runs ? "runs" : "random");
  }
}
