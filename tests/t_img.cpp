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

// every result keeps its source's format and key colour, holds its pixels
// exactly (no key skipping, no alpha blending) and leaves the source alone
TEST(Images, KeepFormatKeyAndSource) {
  using op = std::function<surf_ptr(SDL_Surface*)>;
  using map = std::function<std::pair<int, int>(int, int)>;
  const struct {
    const char* name;
    op f;
    int w, h;
    map from;
  } ops[] = {
      {"iflip", [](SDL_Surface* s) { return nm::iflip(s, true, true); }, 3, 2, [](int x, int y) { return std::pair{2 - x, 1 - y}; }},
      {"icut", [](SDL_Surface* s) { return nm::icut(s, 6, 4); }, 6, 4, [](int x, int y) { return std::pair{x / 2, y / 2}; }},
      {"ix", [](SDL_Surface* s) { return nm::ix(s, 2); }, 6, 4, [](int x, int y) { return std::pair{x / 2, y / 2}; }},
      // all pixels differ, so no scale2x rule fires
      {"i2x", [](SDL_Surface* s) { return nm::i2x(s); }, 6, 4, [](int x, int y) { return std::pair{x / 2, y / 2}; }},
      {"filterPX", [](SDL_Surface* s) { return nm::filterPX(s, 2); }, 3, 2, [](int x, int y) { return std::pair{x / 2 * 2, y / 2 * 2}; }},
  };
  for (Uint32 fmt : {SDL_PIXELFORMAT_RGBA32, SDL_PIXELFORMAT_RGB888, SDL_PIXELFORMAT_RGB565, SDL_PIXELFORMAT_RGB24,
                     SDL_PIXELFORMAT_INDEX8}) {
    auto s = fix(3, 2, fmt);
    const Uint32 key = raw(s.get(), 0, 0);
    SDL_SetColorKey(s.get(), SDL_TRUE, key);
    const auto before = nm::scan(s.get());
    for (auto& o : ops) {
      SCOPED_TRACE(std::string(o.name) + " " + SDL_GetPixelFormatName(fmt));
      auto d = o.f(s.get());
      ASSERT_EQ(d->format->format, fmt);
      ASSERT_EQ(d->w, o.w);
      ASSERT_EQ(d->h, o.h);
      Uint32 k = 0;
      ASSERT_EQ(SDL_GetColorKey(d.get(), &k), 0);
      EXPECT_EQ(k, key);
      for (int y = 0; y < o.h; y++)
        for (int x = 0; x < o.w; x++) {
          auto [fx, fy] = o.from(x, y);
          EXPECT_EQ(raw(d.get(), x, y), raw(s.get(), fx, fy)) << x << "," << y;
          EXPECT_EQ(px(d.get(), x, y), px(s.get(), fx, fy)) << x << "," << y;
        }
      EXPECT_EQ(nm::scan(s.get()).size(), before.size());
      EXPECT_TRUE(nm::scan(s.get()) == before);
    }
  }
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
