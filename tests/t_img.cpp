// image utilities and the pixelate filter
#include <gtest/gtest.h>
#include <SDL_image.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <stdexcept>
#include <tuple>
#include <utility>

#include "nmlib.h"
#include "util.h"

namespace fs = std::filesystem;

// every pixel of a fixture has its own colour and alpha, so a result tells
// which source pixel it came from
static rgba cell(int x, int y) { return {20 * x + 5, 20 * y + 5, 200 - 7 * x - 3 * y, 255 - 5 * (x + y)}; }

static Uint32 raw(SDL_Surface* s, int x, int y) {
  Uint32 v = 0;
  std::memcpy(&v, static_cast<Uint8*>(s->pixels) + y * s->pitch + x * s->format->BytesPerPixel, s->format->BytesPerPixel);
  return v;
}
static void poke(SDL_Surface* s, int x, int y, Uint32 v) {
  std::memcpy(static_cast<Uint8*>(s->pixels) + y * s->pitch + x * s->format->BytesPerPixel, &v, s->format->BytesPerPixel);
}

static surf_ptr fix(int w, int h, Uint32 fmt = SDL_PIXELFORMAT_RGBA32) {
  surf_ptr s(SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, fmt));
  if (s->format->palette)
    for (int i = 0; i < w * h; i++) {
      rgba c = cell(i % w, i / w);
      SDL_Color sc{Uint8(c.r), Uint8(c.g), Uint8(c.b), 255};
      SDL_SetPaletteColors(s->format->palette, &sc, i, 1);
    }
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) {
      rgba c = cell(x, y);
      poke(s.get(), x, y, SDL_MapRGBA(s->format, c.r, c.g, c.b, c.a));
    }
  return s;
}

// pictures: one letter a pixel, rows split by '/'
static const struct {
  char k;
  rgba c;
} ink[] = {{'K', {0, 0, 0, 255}}, {'W', {255, 255, 255, 255}}, {'R', {255, 0, 0, 255}}, {'G', {0, 255, 0, 255}}};

static surf_ptr pic(const std::string& p, Uint32 fmt = SDL_PIXELFORMAT_RGBA32) {
  int w = int(p.find('/')), h = int(std::count(p.begin(), p.end(), '/')) + 1;
  if (w < 0) w = int(p.size());
  surf_ptr s(SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, fmt));
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++)
      for (auto& i : ink)
        if (i.k == p[y * (w + 1) + x]) poke(s.get(), x, y, SDL_MapRGBA(s->format, i.c.r, i.c.g, i.c.b, i.c.a));
  return s;
}

static std::string str(SDL_Surface* s) {
  std::string out;
  for (int y = 0; y < s->h; y++) {
    if (y) out += '/';
    for (int x = 0; x < s->w; x++) {
      char k = '.';
      for (auto& i : ink)
        if (px(s, x, y) == i.c) k = i.k;
      out += k;
    }
  }
  return out;
}

static rgba of(const nm::col& c) { return {c.r, c.g, c.b, c.a}; }

TEST(Iflip, MirrorsEachWayAndBoth) {
  auto s = fix(3, 2);
  // source pixel index x + 3y for each result pixel, in reading order
  struct {
    bool vx, vy;
    int from[6];
  } cases[] = {
      {false, false, {0, 1, 2, 3, 4, 5}},
      {true, false, {2, 1, 0, 5, 4, 3}},
      {false, true, {3, 4, 5, 0, 1, 2}},
      {true, true, {5, 4, 3, 2, 1, 0}},
  };
  for (auto& c : cases) {
    auto d = nm::iflip(s.get(), c.vx, c.vy);
    ASSERT_EQ(d->w, 3);
    ASSERT_EQ(d->h, 2);
    for (int i = 0; i < 6; i++)
      EXPECT_EQ(px(d.get(), i % 3, i / 3), cell(c.from[i] % 3, c.from[i] / 3)) << c.vx << c.vy << " pixel " << i;
  }
}

TEST(Ix, SizesTruncate) {
  auto s = fix(5, 3);
  struct {
    double a;
    int w, h;
  } cases[] = {{0.5, 2, 1}, {1.5, 7, 4}, {1, 5, 3}, {2, 10, 6}, {0.1, 0, 0}, {0, 0, 0}};
  for (auto& c : cases) {
    auto d = nm::ix(s.get(), c.a);
    EXPECT_EQ(d->w, c.w) << c.a;
    EXPECT_EQ(d->h, c.h) << c.a;
  }
  EXPECT_TRUE(same(nm::ix(s.get(), 1).get(), s.get()));
  auto d = nm::icut(s.get(), 4.9, 2.2);
  EXPECT_EQ(d->w, 4);
  EXPECT_EQ(d->h, 2);
  d = nm::icut(s.get(), 0, 3);
  EXPECT_EQ(d->w, 0);
  EXPECT_EQ(d->h, 3);
}

// nearest neighbour: a result column (row) comes from one source column
// (row), in order; enlarging drops none; whole factors repeat evenly
TEST(Ix, SamplesNearestSourcePixels) {
  auto s = fix(5, 3);
  auto d = nm::ix(s.get(), 1.5);
  ASSERT_EQ(d->w, 7);
  ASSERT_EQ(d->h, 4);
  std::vector<int> sx(7, -1), sy(4, -1);
  for (int y = 0; y < 4; y++)
    for (int x = 0; x < 7; x++) {
      rgba c = px(d.get(), x, y);
      int ox = (c.r - 5) / 20, oy = (c.g - 5) / 20;
      ASSERT_TRUE(ox >= 0 && ox < 5 && oy >= 0 && oy < 3 && c == cell(ox, oy)) << x << "," << y << " " << c;
      if (sx[x] < 0) sx[x] = ox;
      if (sy[y] < 0) sy[y] = oy;
      EXPECT_EQ(ox, sx[x]);
      EXPECT_EQ(oy, sy[y]);
    }
  for (int x = 1; x < 7; x++) EXPECT_TRUE(sx[x] == sx[x - 1] || sx[x] == sx[x - 1] + 1) << x;
  for (int y = 1; y < 4; y++) EXPECT_TRUE(sy[y] == sy[y - 1] || sy[y] == sy[y - 1] + 1) << y;
  EXPECT_EQ(sx.front(), 0);
  EXPECT_EQ(sx.back(), 4);
  EXPECT_EQ(sy.front(), 0);
  EXPECT_EQ(sy.back(), 2);

  auto t = nm::ix(s.get(), 3);
  for (int y = 0; y < 9; y++)
    for (int x = 0; x < 15; x++) ASSERT_EQ(px(t.get(), x, y), cell(x / 3, y / 3)) << x << "," << y;
  // halving takes each result pixel from its own 2x2 block
  auto hv = nm::icut(fix(4, 2).get(), 2, 1);
  for (int x = 0; x < 2; x++) {
    rgba c = px(hv.get(), x, 0);
    EXPECT_TRUE(c == cell(2 * x, 0) || c == cell(2 * x + 1, 0) || c == cell(2 * x, 1) || c == cell(2 * x + 1, 1)) << x;
  }
}

TEST(I2x, Scale2xByHand) {
  struct {
    const char *in, *out;
  } cases[] = {
      {"K", "KK/KK"},
      {"K/W", "KK/KK/WW/WW"},
      {"KKW/KWW", "KKKKWW/KKKWWW/KKKWWW/KKWWWW"},
      {"WKK/WWK", "WWKKKK/WWWKKK/WWWKKK/WWWWKK"},
      // the edge rule turns the outer corners of a diagonal as well
      {"KWW/WKW/WWK", "KKWWWW/KWKWWW/WKKKWW/WWKKKW/WWWKWK/WWWWKK"},
      // a third colour: corners follow agreeing neighbours only
      {"RKG/KWK/GKR", "RRKKGG/RKKKKG/KKWWKK/KKWWKK/GKKKKR/GGKKRR"},
  };
  for (auto& c : cases) {
    auto s = pic(c.in);
    auto d = nm::i2x(s.get());
    EXPECT_EQ(d->w, 2 * s->w);
    EXPECT_EQ(d->h, 2 * s->h);
    EXPECT_EQ(str(d.get()), c.out) << c.in;
  }
  auto e = nm::i2x(fix(0, 3).get());
  EXPECT_EQ(e->w, 0);
  EXPECT_EQ(e->h, 6);
}

// the unused byte of xrgb must not make equal colours differ
TEST(I2x, IgnoresUnusedBits) {
  auto s = pic("KKW/KWW", SDL_PIXELFORMAT_RGB888);
  poke(s.get(), 2, 0, raw(s.get(), 2, 0) | 0xab000000u);
  EXPECT_EQ(str(nm::i2x(s.get()).get()), "KKKKWW/KKKWWW/KKKWWW/KKWWWW");
}

TEST(Scan, RowByRow) {
  auto s = fix(3, 2);
  auto v = nm::scan(s.get());
  ASSERT_EQ(v.size(), 6u);
  for (size_t k = 0; k < v.size(); k++) EXPECT_EQ(of(v[k]), cell(k % 3, k / 3)) << k;
  auto q = nm::scan(fix(2, 2).get());
  ASSERT_EQ(q.size(), 4u);
  EXPECT_EQ(of(q[1]), cell(1, 0));
  EXPECT_EQ(of(q[2]), cell(0, 1));
  // no per-pixel alpha reads as opaque
  auto o = nm::scan(fix(2, 1, SDL_PIXELFORMAT_RGB888).get());
  EXPECT_EQ(of(o[1]), (rgba{25, 5, 193, 255}));
  EXPECT_TRUE(nm::scan(fix(0, 2).get()).empty());
}

// each block has the colour of the source pixel at its top-left corner
static void expect_blocks(SDL_Surface* s, SDL_Surface* d, int lv) {
  ASSERT_EQ(d->w, s->w);
  ASSERT_EQ(d->h, s->h);
  for (int y = 0; y < s->h; y++)
    for (int x = 0; x < s->w; x++)
      ASSERT_EQ(px(d, x, y), px(s, x / lv * lv, y / lv * lv)) << x << "," << y << " at " << lv;
}

TEST(FilterPX, BlockGrid) {
  // short last column and row, and full edge blocks
  for (auto [w, h, lv] : {std::tuple{10, 10, 4}, {12, 8, 4}, {5, 3, 2}, {3, 8, 3}}) {
    auto s = fix(w, h);
    expect_blocks(s.get(), nm::filterPX(s.get(), lv).get(), lv);
  }
  auto s = fix(10, 10);
  auto d = nm::filterPX(s.get(), 4);
  EXPECT_EQ(px(d.get(), 9, 9), cell(8, 8));
  EXPECT_EQ(px(d.get(), 7, 9), cell(4, 8));
  EXPECT_EQ(px(d.get(), 9, 3), cell(8, 0));
  // one block when the level passes both sides
  for (double lv : {6.0, 1e12}) {
    auto f = fix(5, 3);
    auto g = nm::filterPX(f.get(), lv);
    EXPECT_EQ(count_row(g.get(), 0, cell(0, 0)) + count_row(g.get(), 1, cell(0, 0)) + count_row(g.get(), 2, cell(0, 0)), 15);
  }
  // level 1 is the identity, either way
  for (bool light : {false, true}) EXPECT_TRUE(same(nm::filterPX(s.get(), 1, light).get(), s.get()));
  for (auto [w, h] : {std::pair{0, 5}, {5, 0}, {0, 0}}) {
    auto e = nm::filterPX(fix(w, h).get(), 3);
    EXPECT_EQ(e->w, w);
    EXPECT_EQ(e->h, h);
  }
}

TEST(FilterPX, LightModeBound) {
  struct {
    int w, h, lv;
    bool light, filtered;
  } cases[] = {
      {640, 480, 2, true, true},     // 320 x 240
      {1366, 768, 2, true, false},   // 683 x 384
      {1366, 768, 3, true, true},    // 455.33 x 256
      {1000, 600, 2, true, false},   // exactly 150000: the bound is strict
      {1000, 598, 2, true, true},    // 149500
      {999, 600, 2, true, true},     // 499.5 x 300
      {775, 774, 2, true, true},     // 387.5 x 387, though 388 x 387 blocks
      {1366, 768, 2, false, true},
  };
  const rgba A = cell(0, 0), B = cell(1, 0);
  for (auto& c : cases) {
    surf_ptr s(SDL_CreateRGBSurfaceWithFormat(0, c.w, c.h, 32, SDL_PIXELFORMAT_RGBA32));
    SDL_FillRect(s.get(), nullptr, SDL_MapRGBA(s->format, A.r, A.g, A.b, A.a));
    poke(s.get(), 1, 0, SDL_MapRGBA(s->format, B.r, B.g, B.b, B.a));
    auto d = nm::filterPX(s.get(), c.lv, c.light);
    EXPECT_EQ(px(d.get(), 1, 0), c.filtered ? A : B) << c.w << "x" << c.h << " at " << c.lv;
    EXPECT_EQ(px(s.get(), 1, 0), B);
  }
  // at level 1 the two outcomes look alike; both must come back whole
  for (auto [w, h] : {std::pair{640, 480}, {500, 300}}) {
    surf_ptr b(SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_RGBA32));
    poke(b.get(), w - 1, h - 1, 0x12345678u);
    EXPECT_TRUE(same(nm::filterPX(b.get(), 1, true).get(), b.get()));
  }
}

TEST(FilterPX, BlocksCarryAlphaAndKeyColour) {
  auto s = pic("GRRW/RRWW");
  poke(s.get(), 2, 0, SDL_MapRGBA(s->format, 9, 8, 7, 0x40));
  const Uint32 key = SDL_MapRGBA(s->format, 255, 0, 0, 255);
  SDL_SetColorKey(s.get(), SDL_TRUE, key);
  auto d = nm::filterPX(s.get(), 2);
  Uint32 k = 0;
  ASSERT_EQ(SDL_GetColorKey(d.get(), &k), 0);
  EXPECT_EQ(k, key);
  EXPECT_EQ(px(d.get(), 3, 1), (rgba{9, 8, 7, 0x40}));
  // the first block's corner is green: the red around it is painted over
  EXPECT_EQ(str(d.get()), "GG../GG..");
  // a block whose corner has the key colour vanishes when drawn
  auto t = pic("RWWW/WWWW");
  SDL_SetColorKey(t.get(), SDL_TRUE, key);
  auto e = nm::filterPX(t.get(), 2);
  auto under = pic("KKKK/KKKK");
  SDL_SetSurfaceBlendMode(e.get(), SDL_BLENDMODE_NONE);
  ASSERT_EQ(SDL_BlitSurface(e.get(), nullptr, under.get(), nullptr), 0);
  EXPECT_EQ(str(under.get()), "KKWW/KKWW");
}

// every format SDL makes images in: indexes of 1, 2 and 4 bits in both bit
// orders and of 8 bits, the packed RGB layouts, 24 and 32 bits
static const Uint32 FORMATS[] = {
    SDL_PIXELFORMAT_INDEX1LSB, SDL_PIXELFORMAT_INDEX1MSB,
#if SDL_VERSION_ATLEAST(2, 30, 0)
    SDL_PIXELFORMAT_INDEX2LSB, SDL_PIXELFORMAT_INDEX2MSB,
#endif
    SDL_PIXELFORMAT_INDEX4LSB, SDL_PIXELFORMAT_INDEX4MSB, SDL_PIXELFORMAT_INDEX8, SDL_PIXELFORMAT_RGB332,
    SDL_PIXELFORMAT_RGB444, SDL_PIXELFORMAT_BGR444, SDL_PIXELFORMAT_RGB555, SDL_PIXELFORMAT_BGR555,
    SDL_PIXELFORMAT_ARGB4444, SDL_PIXELFORMAT_RGBA4444, SDL_PIXELFORMAT_ABGR4444, SDL_PIXELFORMAT_BGRA4444,
    SDL_PIXELFORMAT_ARGB1555, SDL_PIXELFORMAT_RGBA5551, SDL_PIXELFORMAT_ABGR1555, SDL_PIXELFORMAT_BGRA5551,
    SDL_PIXELFORMAT_RGB565, SDL_PIXELFORMAT_BGR565, SDL_PIXELFORMAT_RGB24, SDL_PIXELFORMAT_BGR24,
    SDL_PIXELFORMAT_RGB888, SDL_PIXELFORMAT_RGBX8888, SDL_PIXELFORMAT_BGR888, SDL_PIXELFORMAT_BGRX8888,
    SDL_PIXELFORMAT_ARGB8888, SDL_PIXELFORMAT_RGBA8888, SDL_PIXELFORMAT_ABGR8888, SDL_PIXELFORMAT_BGRA8888,
    SDL_PIXELFORMAT_ARGB2101010,
};

// a pixel's value as SDL lays it out; under 8 bits by the format's bit
// order, the first pixel in the low bits (4321) or the high ones (1234)
static int shift(SDL_Surface* s, int x) {
  const int b = s->format->BitsPerPixel, i = x % (8 / b);
  return SDL_PIXELORDER(s->format->format) == SDL_BITMAPORDER_4321 ? i * b : 8 - b - i * b;
}
static Uint32 val(SDL_Surface* s, int x, int y) {
  const int b = s->format->BitsPerPixel;
  if (b >= 8) return raw(s, x, y);
  const Uint8 byte = static_cast<Uint8*>(s->pixels)[y * s->pitch + x / (8 / b)];
  return byte >> shift(s, x) & ((1u << b) - 1);
}
static void setval(SDL_Surface* s, int x, int y, Uint32 v) {
  const int b = s->format->BitsPerPixel;
  if (b >= 8) return poke(s, x, y, v);
  Uint8& byte = static_cast<Uint8*>(s->pixels)[y * s->pitch + x / (8 / b)];
  byte = Uint8((byte & ~(((1u << b) - 1) << shift(s, x))) | v << shift(s, x));
}

// tone k: red and green from k's bits, so that 16 tones stay apart in
// every layout, even at 2 bits a channel
static rgba tone(int k) { return {85 * (k & 3), 85 * (k >> 2 & 3), 40 + 10 * k, 255 - 12 * k}; }
static const int ONEBIT[3][5] = {{1, 1, 0, 1, 0}, {0, 1, 0, 0, 0}, {0, 0, 1, 1, 1}};

// 5x3 in fmt, every pixel its own tone where the format holds 15; on 1 bit a
// picture that is the same in no mirror
static surf_ptr picture(Uint32 fmt) {
  surf_ptr s(SDL_CreateRGBSurfaceWithFormat(0, 5, 3, 0, fmt));
  if (!s) return s;
  SDL_Palette* p = s->format->palette;
  const int n = p ? std::min(p->ncolors, 16) : 16;
  for (int k = 0; p && k < n; k++) {
    const SDL_Color c{Uint8(tone(k).r), Uint8(tone(k).g), Uint8(tone(k).b), 255};
    SDL_SetPaletteColors(p, &c, k, 1);
  }
  for (int y = 0; y < 3; y++)
    for (int x = 0; x < 5; x++) {
      const int k = n == 2 ? ONEBIT[y][x] : (5 * y + x) % n;
      const rgba c = tone(k);
      setval(s.get(), x, y, p ? Uint32(k) : SDL_MapRGBA(s->format, Uint8(c.r), Uint8(c.g), Uint8(c.b), Uint8(c.a)));
    }
  return s;
}

static rgba colour(SDL_Surface* s, Uint32 v) {
  Uint8 r, g, b, a;
  SDL_GetRGBA(v, s->format, &r, &g, &b, &a);
  return {r, g, b, a};
}

// s's picture as 8 bits of index over the same colours, no more of them:
// how SDL itself draws onto an indexed image
static surf_ptr eightbit(SDL_Surface* s) {
  surf_ptr e(SDL_CreateRGBSurfaceWithFormat(0, s->w, s->h, 8, SDL_PIXELFORMAT_INDEX8));
  SDL_Palette* p = SDL_AllocPalette(s->format->palette->ncolors);
  SDL_SetPaletteColors(p, s->format->palette->colors, 0, p->ncolors);
  SDL_SetSurfacePalette(e.get(), p);
  SDL_FreePalette(p);
  for (int y = 0; y < s->h; y++)
    for (int x = 0; x < s->w; x++) setval(e.get(), x, y, val(s, x, y));
  SDL_Rect clip;
  SDL_GetClipRect(s, &clip);
  SDL_SetClipRect(e.get(), &clip);
  return e;
}

// scale2x of the values of s at result pixel (x, y)
static Uint32 scale2x_at(SDL_Surface* s, int x, int y) {
  const int cx = x / 2, cy = y / 2;
  auto v = [&](int i, int j) { return val(s, std::clamp(i, 0, s->w - 1), std::clamp(j, 0, s->h - 1)); };
  const Uint32 E = v(cx, cy), B = v(cx, cy - 1), D = v(cx - 1, cy), F = v(cx + 1, cy), H = v(cx, cy + 1);
  if (B == H || D == F) return E;
  if (x % 2 == 0 && y % 2 == 0) return D == B ? D : E;
  if (x % 2 == 1 && y % 2 == 0) return B == F ? F : E;
  if (x % 2 == 0) return D == H ? D : E;
  return H == F ? F : E;
}

// every image function takes every format: the results of icut, iflip,
// i2x, ix and filterPX are in the source's format with its palette and key
// colour and hold its pixel values exactly; scan reads each pixel's colour;
// iload gives the window's format; text and cells drawn onto an image of
// packed indexes land as SDL draws them onto 8-bit indexes. the source is
// never changed
TEST(Images, EveryFormatThroughEveryFunction) {
  win_ptr win;
  ASSERT_NO_FATAL_FAILURE(libwindow(win));
  nm::init();
  const fs::path dir = fs::temp_directory_path() / ("t_img_fmt_" + std::to_string(getpid()));
  fs::create_directories(dir);
  using op = std::function<surf_ptr(SDL_Surface*)>;
  using ref = std::function<Uint32(SDL_Surface*, int, int)>;
  const struct {
    const char* name;
    op f;
    int w, h;
    ref at;
  } ops[] = {
      {"iflip lr", [](SDL_Surface* s) { return nm::iflip(s, true, false); }, 5, 3, [](SDL_Surface* s, int x, int y) { return val(s, 4 - x, y); }},
      {"iflip tb", [](SDL_Surface* s) { return nm::iflip(s, false, true); }, 5, 3, [](SDL_Surface* s, int x, int y) { return val(s, x, 2 - y); }},
      {"icut", [](SDL_Surface* s) { return nm::icut(s, 10, 6); }, 10, 6, [](SDL_Surface* s, int x, int y) { return val(s, x / 2, y / 2); }},
      {"icut to nothing", [](SDL_Surface* s) { return nm::icut(s, 0, 2); }, 0, 2, nullptr},
      {"ix", [](SDL_Surface* s) { return nm::ix(s, 3); }, 15, 9, [](SDL_Surface* s, int x, int y) { return val(s, x / 3, y / 3); }},
      {"i2x", [](SDL_Surface* s) { return nm::i2x(s); }, 10, 6, scale2x_at},
      {"filterPX", [](SDL_Surface* s) { return nm::filterPX(s, 2); }, 5, 3, [](SDL_Surface* s, int x, int y) { return val(s, x / 2 * 2, y / 2 * 2); }},
  };
  std::string cells(1199, '.');
  for (size_t k = 0; k < cells.size(); k += 4) cells[k] = 'z'; // rows 0 and 1 differ
  const nm::col white{255, 255, 255, 255}; // in no palette: the nearest entry is taken
  for (Uint32 fmt : FORMATS) {
    SCOPED_TRACE(SDL_GetPixelFormatName(fmt));
    surf_ptr s = picture(fmt);
    ASSERT_TRUE(s) << SDL_GetError();
    const bool packed = s->format->BitsPerPixel < 8;
    std::vector<Uint32> before;
    for (int y = 0; y < 3; y++)
      for (int x = 0; x < 5; x++) before.push_back(val(s.get(), x, y));

    // iload: SDL_image writes no packed file (and reads none back as
    // packed); SDL 2.26 loses 2101010's colours on the way to the file
    if (!packed && fmt != SDL_PIXELFORMAT_ARGB2101010) {
      const std::string png = (dir / "p.png").string();
      ASSERT_EQ(IMG_SavePNG(s.get(), png.c_str()), 0) << IMG_GetError();
      surf_ptr l = nm::iload(png);
      ASSERT_EQ(l->format->format, SDL_GetWindowPixelFormat(win.get()));
      for (int y = 0; y < 3; y++)
        for (int x = 0; x < 5; x++) {
          rgba c = colour(s.get(), val(s.get(), x, y));
          c.a = 255;
          EXPECT_EQ(colour(l.get(), val(l.get(), x, y)), c) << "iload " << x << "," << y;
        }
    }

    SDL_SetColorKey(s.get(), SDL_TRUE, val(s.get(), 0, 0));
    const std::vector<nm::col> sc = nm::scan(s.get());
    ASSERT_EQ(sc.size(), 15u);
    for (int k = 0; k < 15; k++) EXPECT_EQ(of(sc[k]), colour(s.get(), before[k])) << "scan " << k;

    for (auto& o : ops) {
      SCOPED_TRACE(o.name);
      surf_ptr d = o.f(s.get());
      ASSERT_EQ(d->format->format, fmt);
      ASSERT_EQ(d->w, o.w);
      ASSERT_EQ(d->h, o.h);
      Uint32 k = 0;
      ASSERT_EQ(SDL_GetColorKey(d.get(), &k), 0);
      EXPECT_EQ(k, before[0]);
      if (s->format->palette) {
        ASSERT_TRUE(d->format->palette);
        ASSERT_EQ(d->format->palette->ncolors, s->format->palette->ncolors);
        for (int i = 0; i < s->format->palette->ncolors; i++)
          EXPECT_EQ(std::memcmp(&d->format->palette->colors[i], &s->format->palette->colors[i], 3), 0) << i;
      }
      for (int y = 0; y < o.h; y++)
        for (int x = 0; x < o.w; x++) EXPECT_EQ(val(d.get(), x, y), o.at(s.get(), x, y)) << x << "," << y;
    }

    // drawn from half a row down, with a clip that leaves the top row and
    // the outer columns alone
    const SDL_Rect clip{1, 1, 3, 2};
    auto draw = [&](SDL_Surface* t, bool text) {
      SDL_SetClipRect(t, &clip);
      if (text)
        nm::mojihyo("Aあ", t, white, 8, -1, 0.5);
      else
        nm::tedit(cells, t, -3, 0.5, 40, white);
    };
    for (bool text : {true, false}) {
      SCOPED_TRACE(text ? "mojihyo" : "tedit");
      surf_ptr t = picture(fmt);
      draw(t.get(), text);
      if (!s->format->palette) continue; // drawn by SDL alone
      surf_ptr e = eightbit(picture(fmt).get());
      draw(e.get(), text);
      int changed = 0;
      for (int y = 0; y < 3; y++)
        for (int x = 0; x < 5; x++) {
          EXPECT_EQ(val(t.get(), x, y), val(e.get(), x, y)) << x << "," << y;
          changed += val(t.get(), x, y) != before[y * 5 + x];
        }
      EXPECT_GT(changed, 0) << "nothing drawn";
    }

    for (int y = 0; y < 3; y++)
      for (int x = 0; x < 5; x++) EXPECT_EQ(val(s.get(), x, y), before[y * 5 + x]) << "source " << x << "," << y;
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
  win.reset();
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

TEST(Images, RefuseBadSizesAndLevels) {
  auto s = fix(5, 3);
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  auto says = [](const std::function<void()>& f, const std::string& fn, const std::string& arg) {
    try {
      f();
      ADD_FAILURE() << fn << " did not throw";
    } catch (const std::runtime_error& e) {
      std::string m = e.what();
      EXPECT_NE(m.find(fn), std::string::npos) << m;
      EXPECT_NE(m.find(arg), std::string::npos) << m;
    }
  };
  says([&] { nm::icut(s.get(), -1, 3); }, "icut", "vx");
  says([&] { nm::icut(s.get(), 3, -0.5); }, "icut", "vy");
  says([&] { nm::icut(s.get(), nan, 3); }, "icut", "vx");
  says([&] { nm::icut(s.get(), 1e10, 3); }, "icut", "vx");
  says([&] { nm::ix(s.get(), -1); }, "ix", "factor a");
  says([&] { nm::ix(s.get(), nan); }, "ix", "factor a");
  says([&] { nm::ix(s.get(), inf); }, "ix", "factor a");
  for (double lv : {0.0, 0.5, 2.5, -1.0, -4.0, nan, inf})
    says([&] { nm::filterPX(s.get(), lv); }, "filterPX", "level");
  // nothing to sample from
  EXPECT_THROW(nm::icut(fix(0, 3).get(), 2, 2), std::runtime_error);
  EXPECT_THROW(nm::i2x(nullptr), std::runtime_error);
}

class Iload : public ::testing::Test {
 protected:
  win_ptr win;
  fs::path dir;
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(libwindow(win));
    dir = fs::temp_directory_path() / ("t_img_" + std::to_string(getpid()));
    fs::create_directories(dir);
  }
  void TearDown() override {
    win.reset();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  std::string fails(const std::string& path) {
    try {
      nm::iload(path);
    } catch (const std::runtime_error& e) {
      return e.what();
    }
    return "";
  }
};

TEST_F(Iload, ConvertsToTheDisplayFormat) {
  auto s = fix(3, 2, SDL_PIXELFORMAT_RGB24);
  const std::string bmp = (dir / "a.bmp").string();
  ASSERT_EQ(SDL_SaveBMP(s.get(), bmp.c_str()), 0) << SDL_GetError();
  auto d = nm::iload(bmp);
  EXPECT_EQ(d->format->format, nm::dispfmt());
  EXPECT_TRUE(same(d.get(), s.get()));

  // per-pixel alpha goes, the colours stay
  auto a = fix(3, 2);
  const std::string png = (dir / "a.png").string();
  ASSERT_EQ(IMG_SavePNG(a.get(), png.c_str()), 0) << IMG_GetError();
  auto e = nm::iload(png);
  EXPECT_EQ(e->format->format, nm::dispfmt());
  ASSERT_EQ(e->w, 3);
  ASSERT_EQ(e->h, 2);
  for (int y = 0; y < 2; y++)
    for (int x = 0; x < 3; x++) {
      rgba c = cell(x, y);
      c.a = 255;
      EXPECT_EQ(px(e.get(), x, y), c) << x << "," << y;
    }
}

TEST_F(Iload, PassesOnSdlsMessage) {
  const std::string text = (dir / "notes.png").string();
  std::ofstream(text) << "not an image\n";
  for (const std::string& p : {(dir / "missing.png").string(), text}) {
    std::string m = fails(p);
    ASSERT_FALSE(m.empty()) << p;
    EXPECT_NE(m.find("iload"), std::string::npos) << m;
    EXPECT_NE(m.find(p), std::string::npos) << m;
    EXPECT_NE(m.find(IMG_GetError()), std::string::npos) << m << " / " << IMG_GetError();
    EXPECT_STRNE(IMG_GetError(), "");
  }
}

TEST(IloadNoWindow, RefusedUntilOneIsOpen) {
  // a file that would load, so only the missing window can fail
  const fs::path bmp = fs::temp_directory_path() / ("t_img_nowin_" + std::to_string(getpid()) + ".bmp");
  ASSERT_EQ(SDL_SaveBMP(fix(2, 2, SDL_PIXELFORMAT_RGB24).get(), bmp.string().c_str()), 0);
  static std::string file;
  file = bmp.string();
  // video not started: in a fresh process, as nothing here may have started it
  fresh([]() -> std::string {
    try {
      nm::iload(file);
      return "loaded with no video";
    } catch (const std::runtime_error& e) {
      const std::string m = e.what();
      return m.find("nmlib: iload: no window is open") == 0 ? "" : "wrong error: " + m;
    }
  });
  // video started and a window open but never told: that window's format
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
  nm::window(nullptr);
  win_ptr w(SDL_CreateWindow("t", 0, 0, 64, 48, 0));
  ASSERT_TRUE(w) << SDL_GetError();
  EXPECT_EQ(nm::iload(file)->format->format, SDL_GetWindowPixelFormat(w.get()));
  w.reset();
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  fs::remove(bmp);
}
