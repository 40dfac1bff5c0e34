// the picture scaled for the screen: exact blocks at integer factors, the
// mean of the pixels under each when shrunk, the part inside the target
// only, the letterbox; and the editor's window showing its picture so
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "index.h"
#include "internal.h"
#include "replay.h"
#include "util.h"
#include "zoom.h"

namespace {

const rgba RED{255, 0, 0, 255}, BLACK{0, 0, 0, 255};

surf_ptr surface(int w, int h) { return surf_ptr(SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_RGB888)); }
Uint32& at(SDL_Surface* s, int x, int y) {
  return reinterpret_cast<Uint32*>(static_cast<Uint8*>(s->pixels) + y * s->pitch)[x];
}
// noise, so that any pixel taken from the wrong place shows
surf_ptr noise(int w, int h, unsigned seed) {
  surf_ptr s = surface(w, h);
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) at(s.get(), x, y) = (seed = seed * 1103515245u + 12345u) >> 8 & 0xffffff;
  return s;
}

// what shrink() must make of pixel (i, j): the mean over the source of
// the area each source pixel shares with it, worked out in two dimensions
Uint32 mean(SDL_Surface* s, int w, int h, long i, long j) {
  const long W = s->w, H = s->h;
  unsigned long long sum[4] = {0, 0, 0, 0};
  for (long v = 0; v < H; v++)
    for (long u = 0; u < W; u++) {
      const long ox = std::min((i + 1) * W, (u + 1) * w) - std::max(i * W, u * w);
      const long oy = std::min((j + 1) * H, (v + 1) * h) - std::max(j * H, v * h);
      if (ox <= 0 || oy <= 0) continue;
      for (int c = 0; c < 4; c++) sum[c] += (unsigned long long)(ox * oy) * (at(s, int(u), int(v)) >> (8 * c) & 255);
    }
  Uint32 r = 0;
  for (int c = 0; c < 4; c++) r |= Uint32((sum[c] + W * H / 2) / (W * H)) << (8 * c);
  return r;
}

TEST(Zoom, IntegerFactorsAreExactBlocks) {
  surf_ptr src = noise(37, 23, 5);
  for (int k = 1; k <= 5; k++) {
    surf_ptr a = surface(37 * k, 23 * k), b = surface(37 * k, 23 * k);
    const SDL_Rect to{0, 0, 37 * k, 23 * k};
    zoom::blit(src.get(), a.get(), to);
    zoom::blitmap(src.get(), b.get(), to); // the general path agrees
    for (int y = 0; y < 23 * k; y++)
      for (int x = 0; x < 37 * k; x++) {
        ASSERT_EQ(at(a.get(), x, y), at(src.get(), x / k, y / k)) << k << ": " << x << "," << y;
        ASSERT_EQ(at(b.get(), x, y), at(a.get(), x, y)) << k << ": " << x << "," << y;
      }
  }
}

// a target reaching past the surface's edges: the part inside is what the
// whole would have there, and nothing else is written
TEST(Zoom, OnlyInsideTheSurface) {
  surf_ptr src = noise(20, 10, 9);
  for (SDL_Rect to : {SDL_Rect{-7, -3, 40, 20}, SDL_Rect{15, 8, 40, 20}, SDL_Rect{-5, 4, 60, 30}, SDL_Rect{3, -2, 11, 7},
                      SDL_Rect{-50, 0, 40, 20}}) {
    surf_ptr whole = surface(to.w, to.h), d = surface(32, 24);
    zoom::blit(src.get(), whole.get(), {0, 0, to.w, to.h});
    SDL_FillRect(d.get(), nullptr, 0x123456);
    zoom::blit(src.get(), d.get(), to);
    for (int y = 0; y < 24; y++)
      for (int x = 0; x < 32; x++) {
        const bool in = x >= to.x && x < to.x + to.w && y >= to.y && y < to.y + to.h;
        ASSERT_EQ(at(d.get(), x, y), in ? at(whole.get(), x - to.x, y - to.y) : 0x123456u)
            << to.x << "," << to.y << " " << to.w << "x" << to.h << ": " << x << "," << y;
      }
  }
}

TEST(Zoom, LargerNotWholeIsNearest) {
  surf_ptr src = noise(10, 6, 3), d = surface(17, 11);
  zoom::blit(src.get(), d.get(), {0, 0, 17, 11});
  for (int y = 0; y < 11; y++)
    for (int x = 0; x < 17; x++) ASSERT_EQ(at(d.get(), x, y), at(src.get(), (2 * x + 1) * 10 / 34, (2 * y + 1) * 6 / 22));
}

TEST(Zoom, SmallerIsTheMeanOfWhatEachCovers) {
  surf_ptr src = noise(41, 29, 11);
  for (auto [w, h] : {std::pair{31, 22}, {20, 14}, {40, 28}, {1, 1}, {41, 20}, {7, 29}}) {
    surf_ptr d = surface(w, h);
    zoom::blit(src.get(), d.get(), {0, 0, w, h});
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++) ASSERT_EQ(at(d.get(), x, y), mean(src.get(), w, h, x, y)) << w << "x" << h << ": " << x << "," << y;
  }
  // a line one pixel wide stays, wherever it falls: some column of the
  // shrunk picture shows it at a quarter or more
  surf_ptr line = surface(1366, 4), d = surface(1024, 3);
  for (int x = 0; x < 1366; x++) {
    SDL_FillRect(line.get(), nullptr, 0);
    const SDL_Rect col{x, 0, 1, 4};
    SDL_FillRect(line.get(), &col, 0xffffff);
    zoom::blit(line.get(), d.get(), {0, 0, 1024, 3});
    Uint32 most = 0;
    for (int i = 0; i < 1024; i++) most = std::max(most, at(d.get(), i, 1) & 255);
    ASSERT_GE(most, 63u) << x;
  }
}

TEST(Zoom, FitAndTheLetterbox) {
  struct c {
    int aw, ah;
    SDL_Rect want;
  } cases[] = {
      {1366, 768, {0, 0, 1366, 768}},  {1024, 600, {0, 12, 1024, 576}}, {1364, 747, {17, 0, 1329, 747}},
      {1280, 752, {0, 16, 1280, 720}}, {2560, 1440, {0, 0, 2560, 1439}}, {2732, 1600, {0, 32, 2732, 1536}},
      {1, 1, {0, 0, 1, 1}},            {0, 0, {0, 0, 0, 0}},
  };
  for (const c& t : cases) {
    const SDL_Rect r = zoom::fit(1366, 768, t.aw, t.ah);
    EXPECT_EQ(r.x, t.want.x) << t.aw << "x" << t.ah;
    EXPECT_EQ(r.y, t.want.y) << t.aw << "x" << t.ah;
    EXPECT_EQ(r.w, t.want.w) << t.aw << "x" << t.ah;
    EXPECT_EQ(r.h, t.want.h) << t.aw << "x" << t.ah;
  }
  surf_ptr d = surface(20, 10);
  SDL_FillRect(d.get(), nullptr, 7);
  const SDL_Rect in{3, 2, 10, 5};
  zoom::around(d.get(), in, 9);
  for (int y = 0; y < 10; y++)
    for (int x = 0; x < 20; x++)
      ASSERT_EQ(at(d.get(), x, y), x >= 3 && x < 13 && y >= 2 && y < 7 ? 7u : 9u) << x << "," << y;
}

// the editor's window with its picture drawn apart: at 2x every pixel of
// the picture a 2x2 block of the window's; fitted into a small window, the
// picture shrunk, centred, black around it; at 1x again drawn straight into
// the window's surface
class Zoomed : public testing::Test {
protected:
  static void SetUpTestSuite() { ASSERT_EQ(started(), 0) << SDL_GetError(); }
  void SetUp() override {
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    idx::reset();
  }
  void TearDown() override {
    idx::viewmode(1, false);
    SDL_SetWindowSize(idx::window.get(), 1366, 768);
    SDL_PumpEvents();
    idx::frame();
  }
  static SDL_Surface* shown(int w, int h) {
    SDL_SetWindowSize(idx::window.get(), w, h);
    SDL_PumpEvents();
    idx::keysp = 0;
    input::press(SDLK_RIGHT, SDL_SCANCODE_RIGHT);
    idx::frame(); // drawn with the cursor one to the right, and shown
    return SDL_GetWindowSurface(idx::window.get());
  }
};

TEST_F(Zoomed, TwiceAsLarge) {
  idx::viewmode(2, false);
  SDL_Surface* w = shown(2732, 1536);
  ASSERT_TRUE(w);
  ASSERT_EQ(w->w, 2732);
  ASSERT_NE(idx::screen, w);
  EXPECT_EQ(idx::screen->w, 1366);
  EXPECT_EQ(idx::screen->h, 768);
  EXPECT_EQ(px(idx::screen, 705, 500), RED);
  for (int y = 0; y < 1536; y++)
    for (int x = 0; x < 2732; x++)
      ASSERT_EQ(px(w, x, y), px(idx::screen, x / 2, y / 2)) << x << "," << y;
}

TEST_F(Zoomed, FittedIntoASmallWindow) {
  idx::viewmode(1, true);
  SDL_Surface* w = shown(1024, 600);
  ASSERT_TRUE(w);
  ASSERT_EQ(w->w, 1024);
  surf_ptr want = surface(1024, 576);
  zoom::shrink(idx::screen, want.get(), {0, 0, 1024, 576});
  for (int y = 0; y < 600; y++)
    for (int x = 0; x < 1024; x++)
      if (y < 12 || y >= 588)
        ASSERT_EQ(px(w, x, y), BLACK) << x << "," << y;
      else
        ASSERT_EQ(px(w, x, y), px(want.get(), x, y - 12)) << x << "," << y;
}

TEST_F(Zoomed, BackToOne) {
  idx::viewmode(2, false);
  shown(2732, 1536);
  idx::viewmode(1, false);
  SDL_Surface* w = shown(1366, 768);
  EXPECT_EQ(idx::screen, w);
  EXPECT_EQ(px(w, 705, 500), RED);
}

} // namespace
