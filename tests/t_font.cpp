// the compiled-in font, its loading and text drawing, and alphasurface
#include <gtest/gtest.h>
#include <SDL_image.h>

#include <cmath>
#include <map>
#include <stdexcept>

#include "base64.h"
#include "glyph.h"
#include "index.h"
#include "nmlib.h"
#include "nmlibdat.h"
#include "util.h"

static const std::string HEAD =
    "0123456789!?「」()＊*qwertyuiopasdfghjklzxcvbnmQWERTYUIOPASDFGHJKLZXCVBNM+-ー・."
    "あいうえおかきくけこさしすせそたちつてとなにぬねのはひふへほまみむめもやゐゆゑよらりるれろわをん"
    "アイウエオカキクケコサシスセソタチツテトナニヌネノハヒフヘホマミムメモヤヰユヱヨラリルレロワヲン"
    "、。_=/っッゃャゅュょョぁァぃィぅゥぇェぉォ゛゜©～";

// every character the status band ever shows: its texts, and any digit of
// a value
static std::vector<std::string> bandchars() {
  std::vector<std::string> v{"0123456789"};
  for (const idx::btext& t : idx::bandtexts()) v.push_back(t.text);
  return v;
}

static const rgba GLYPHBG{0, 0, 255, 255}, INK{255, 255, 255, 255}, SHADE{0, 0, 25, 255};

static std::u32string chars() { return nm::u8dec(nm::fontdata()[0]); }

// --- the store ---

TEST(FontStore, ListAndEntries) {
  const auto& d = nm::fontdata();
  EXPECT_EQ(&d, &nm::fontdata()); // the list itself, not a copy
  EXPECT_EQ(chars().size(), 542u);
  EXPECT_EQ(d.size(), 543u);
  EXPECT_EQ(d[0].substr(0, HEAD.size()), HEAD);
  EXPECT_EQ(chars().back(), U'^');
  EXPECT_EQ(chars().find_first_of(U" \u3000"), std::u32string::npos);
  std::map<char32_t, int> n;
  for (char32_t c : chars()) n[c]++;
  std::u32string twice;
  for (auto [c, k] : n)
    if (k > 1) twice += c;
  EXPECT_EQ(twice, U"世力地～"); // in code point order
}

TEST(FontStore, EveryGlyphHasTheForm) {
  const auto& d = nm::fontdata();
  for (size_t k = 1; k < d.size(); k++) {
    SCOPED_TRACE("glyph " + std::to_string(k - 1));
    std::vector<std::uint8_t> png;
    ASSERT_TRUE(b64::dec(d[k], png));
    ASSERT_GT(png.size(), 26u);
    EXPECT_EQ(png[24], 8);  // bit depth
    EXPECT_EQ(png[25], 2);  // colour type: rgb
    EXPECT_EQ(d[k].find_first_of("\r\n "), std::string::npos);
    surf_ptr s(IMG_Load_RW(SDL_RWFromConstMem(png.data(), static_cast<int>(png.size())), 1));
    ASSERT_TRUE(s) << IMG_GetError();
    ASSERT_EQ(s->w, 30);
    ASSERT_EQ(s->h, 40);
    int ink = 0, bad = 0;
    for (int y = 0; y < 40; y++)
      for (int x = 0; x < 30; x++) {
        rgba c = px(s.get(), x, y);
        bool at_ink = x >= 2 && y >= 2 && px(s.get(), x - 2, y - 2) == INK;
        if (c == INK) {
          ink++;
          bad += y < 3 || y > 35;
        } else if (c == SHADE) {
          bad += y < 4 || y > 37 || !at_ink; // the strokes' shape, 2 right and 2 down
        } else {
          bad += !(c == GLYPHBG) || at_ink; // shadow wherever strokes leave room
        }
      }
    EXPECT_GT(ink, 0);
    EXPECT_EQ(bad, 0);
  }
}

// --- loading and drawing ---

class Font : public testing::Test {
protected:
  static inline win_ptr w;
  static void SetUpTestSuite() {
    ASSERT_NO_FATAL_FAILURE(libwindow(w));
    nm::init();
  }
  static void TearDownTestSuite() {
    w.reset();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }
  // a grey target in the display's format
  static surf_ptr grey(int wd = 200, int ht = 40) {
    surf_ptr s(SDL_CreateRGBSurfaceWithFormat(0, wd, ht, 32, nm::dispfmt()));
    SDL_FillRect(s.get(), nullptr, SDL_MapRGB(s->format, 90, 100, 110));
    return s;
  }
  static rgba bg() { return {90, 100, 110, 255}; }
  static int changed(SDL_Surface* s) {
    int n = 0;
    for (int y = 0; y < s->h; y++)
      for (int x = 0; x < s->w; x++) n += !(px(s, x, y) == bg());
    return n;
  }
};

TEST_F(Font, DecodesEveryGlyph) {
  auto g = nm::fontdecode();
  ASSERT_EQ(g.size(), 542u);
  for (auto& s : g) {
    EXPECT_EQ(s->w, 30);
    EXPECT_EQ(s->h, 40);
    EXPECT_EQ(s->format->format, nm::dispfmt());
    Uint32 key;
    ASSERT_EQ(SDL_GetColorKey(s.get(), &key), 0);
    EXPECT_EQ(key, SDL_MapRGB(s->format, 0, 0, 255));
  }
  nm::init(); // once loaded, again is nothing
  // on threads as on one, every glyph the same pixels, in the same place
  nm::glyph_threads = 1;
  auto one = nm::fontdecode();
  nm::glyph_threads = 3;
  auto three = nm::fontdecode();
  nm::glyph_threads = 0;
  ASSERT_EQ(one.size(), g.size());
  ASSERT_EQ(three.size(), g.size());
  for (size_t k = 0; k < g.size(); k++) {
    EXPECT_TRUE(same(one[k].get(), g[k].get())) << k;
    EXPECT_TRUE(same(three[k].get(), g[k].get())) << k;
    // drawn at its own size, the glyph init decodes when first drawn is
    // the decoded one
    auto a = grey(30, 40), b = grey(30, 40);
    nm::tblit(int(k), a.get(), 0, 0, 40);
    ASSERT_EQ(SDL_BlitSurface(g[k].get(), nullptr, b.get(), nullptr), 0);
    EXPECT_TRUE(same(a.get(), b.get())) << k;
  }
}

TEST_F(Font, SearchTakesTheLastPlace) {
  const std::u32string list = chars();
  for (const char* c : {"世", "力", "地", "～"}) {
    char32_t cp = nm::u8dec(c)[0];
    EXPECT_EQ(nm::tsearch(c), static_cast<int>(list.rfind(cp))) << c;
    EXPECT_LT(list.find(cp), list.rfind(cp)) << c;
  }
  EXPECT_EQ(nm::tsearch("0"), 0);
  EXPECT_EQ(nm::tsearch("^"), 541);
  EXPECT_EQ(nm::tsearch("☃"), -1);
  EXPECT_EQ(nm::tsearch(" "), -1);
  EXPECT_THROW(nm::tsearch("ab"), std::runtime_error);
  EXPECT_THROW(nm::tsearch(""), std::runtime_error);
}

TEST_F(Font, BandCharactersArePresent) {
  for (const std::string& t : bandchars())
    for (char32_t c : nm::u8dec(t))
      if (c != U' ') {
        EXPECT_GE(nm::tsearch(nm::u8enc(std::u32string(1, c))), 0) << t;
      }
}

// cells start at the pen's position truncated; the pen keeps its fraction
TEST_F(Font, AdvanceAndTruncation) {
  struct {
    double size, x;
    std::vector<int> at; // where each of "AbC4" must start
  } cases[] = {
      {20, 0, {0, 15, 30, 45}},
      {20, 7.9, {7, 22, 37, 52}},
      {25, 0, {0, 18, 37, 56}},
      {25, 0.5, {0, 19, 38, 56}},
      {10, 3, {3, 10, 18, 25}}, // 7.5 apart, 7 px wide
  };
  const std::string t = "AbC4";
  for (auto& c : cases) {
    SCOPED_TRACE(c.size);
    auto got = grey(), want = grey();
    nm::mojihyo(t, got.get(), {255, 255, 255}, c.size, c.x, 3.7);
    for (size_t k = 0; k < t.size(); k++)
      nm::tblit(nm::tsearch(t.substr(k, 1)), want.get(), c.at[k], 3, c.size);
    EXPECT_TRUE(same(got.get(), want.get())) << c.x;
  }
}

TEST_F(Font, GlyphCellSizeAndColours) {
  auto s = grey();
  nm::tblit(nm::tsearch("W"), s.get(), 10, 5, 20);
  int ink = 0, shade = 0;
  for (int y = 0; y < s->h; y++)
    for (int x = 0; x < s->w; x++) {
      rgba c = px(s.get(), x, y);
      bool in = x >= 10 && x < 25 && y >= 5 && y < 25;
      if (!in) {
        EXPECT_EQ(c, bg()) << x << "," << y;
      } else {
        ink += c == INK, shade += c == SHADE;
        EXPECT_TRUE(c == INK || c == SHADE || c == bg()) << x << "," << y;
      }
    }
  EXPECT_GT(ink, 20);
  EXPECT_GT(shade, 10);
  // too small to be a pixel wide: nothing
  auto t = grey();
  nm::tblit(nm::tsearch("W"), t.get(), 10, 5, 1.3);
  EXPECT_EQ(changed(t.get()), 0);
}

TEST_F(Font, SpacesAdvanceOnly) {
  auto s = grey();
  nm::mojihyo("  \u3000 ", s.get(), {255, 0, 0}, 20, 0, 0);
  EXPECT_EQ(changed(s.get()), 0);
  auto got = grey(), want = grey();
  nm::mojihyo("a \u3000b", got.get(), {255, 255, 255}, 20, 1, 2);
  nm::tblit(nm::tsearch("a"), want.get(), 1, 2, 20);
  nm::tblit(nm::tsearch("b"), want.get(), 46, 2, 20);
  EXPECT_TRUE(same(got.get(), want.get()));
}

// against the white drawing: strokes in the colour, all else the same
TEST_F(Font, Recolouring) {
  const int g = nm::tsearch("保");
  auto white = grey();
  nm::tblit(g, white.get(), 3, 4, 30);
  struct {
    nm::col c;
    rgba stroke;
  } cases[] = {
      {{255, 0, 0}, {255, 0, 0, 255}},
      {{10, 200, 30, 7}, {10, 200, 30, 255}}, // alpha plays no part
      {{0, 0, 25}, {0, 0, 25, 255}},
      {{0, 0, 255}, {90, 100, 110, 255}}, // blue is the key: strokes vanish
      {{255, 255, 255}, {255, 255, 255, 255}},
  };
  for (auto& c : cases) {
    auto s = grey();
    nm::tblit(g, s.get(), 3, 4, 30, c.c);
    int bad = 0;
    for (int y = 0; y < s->h; y++)
      for (int x = 0; x < s->w; x++) {
        rgba under = px(white.get(), x, y);
        bad += !(px(s.get(), x, y) == (under == INK ? c.stroke : under));
      }
    EXPECT_EQ(bad, 0) << c.stroke;
  }
  auto absent = grey();
  nm::tblit(g, absent.get(), 3, 4, 30, std::nullopt);
  EXPECT_TRUE(same(absent.get(), white.get()));
  auto m = grey();
  nm::mojihyo("保", m.get(), {255, 0, 0}, 30, 3.9, 4.2);
  auto t = grey();
  nm::tblit(g, t.get(), 3, 4, 30, nm::col{255, 0, 0});
  EXPECT_TRUE(same(m.get(), t.get()));
}

// glyphs made once are kept: drawn again they come out the same, and tall
// ones (never kept) look like their small selves scaled
TEST_F(Font, KeptGlyphsDrawAsFresh) {
  auto a = grey(), b = grey();
  nm::mojihyo("a保a", a.get(), {1, 2, 3}, 23, 0.5, 1); // a colour and size no other test uses
  nm::mojihyo("a保a", b.get(), {1, 2, 3}, 23, 0.5, 1);
  EXPECT_TRUE(same(a.get(), b.get()));
  EXPECT_GT(changed(a.get()), 0);
  auto big = grey(600, 800), small = grey(30, 40);
  nm::tblit(nm::tsearch("W"), big.get(), 0, 0, 800);
  nm::tblit(nm::tsearch("W"), small.get(), 0, 0, 40);
  int bad = 0;
  for (int y = 0; y < 800; y++)
    for (int x = 0; x < 600; x++) bad += !(px(big.get(), x, y) == px(small.get(), x / 20, y / 20));
  EXPECT_EQ(bad, 0);
}

// a tall glyph written straight onto a target of its own format is the
// banded path's blit, pixel for pixel: colours (blue hides the strokes),
// positions past each edge, a clip rect; and nothing is drawn for a glyph
// wholly outside, by tblit or mojihyo
TEST_F(Font, TallGlyphsDirectEqualBanded) {
  const std::optional<nm::col> colours[] = {std::nullopt, nm::col{255, 0, 0}, nm::col{0, 0, 255}, nm::col{0, 0, 25}};
  const SDL_Point at[] = {{0, 0}, {-37, -55}, {250, -300}, {-500, 200}};
  int n = 0;
  for (int size : {513, 800, 1001})
    for (const auto& c : colours)
      for (const SDL_Point& p : at) {
        const SDL_Rect clip{7, 5, 500, 300};
        auto a = grey(600, 400), b = grey(600, 400);
        if (n++ % 3 == 1) SDL_SetClipRect(a.get(), &clip), SDL_SetClipRect(b.get(), &clip);
        const int g = n % 2 ? nm::tsearch("保") : -1;
        nm::tblit(g, a.get(), p.x, p.y, size, c);
        nm::glyph_banded = true;
        nm::tblit(g, b.get(), p.x, p.y, size, c);
        nm::glyph_banded = false;
        EXPECT_TRUE(same(a.get(), b.get())) << size << " at " << p.x << "," << p.y;
      }
  auto s = grey(100, 50);
  for (SDL_Point p : {SDL_Point{-15, 0}, SDL_Point{100, 0}, SDL_Point{0, -20}, SDL_Point{0, 50}})
    nm::tblit(nm::tsearch("W"), s.get(), p.x, p.y, 20);
  nm::mojihyo("WWWWWWWWWW", s.get(), {255, 0, 0}, 20, -150, 10);
  nm::mojihyo("WWWWWWWWWW", s.get(), {255, 0, 0}, 20, 100.5, 10);
  EXPECT_EQ(changed(s.get()), 0);
  nm::mojihyo("WWWWWWWWWW", s.get(), {255, 0, 0}, 20, -140, 10); // the last cell shows its right half
  EXPECT_GT(changed(s.get()), 0);
}

TEST_F(Font, ClippedAtTheEdges) {
  auto s = grey(20, 10);
  nm::mojihyo("AB", s.get(), {255, 255, 255}, 20, -7.5, -6);
  auto want = grey(20, 10);
  nm::tblit(nm::tsearch("A"), want.get(), -7, -6, 20);
  nm::tblit(nm::tsearch("B"), want.get(), 7, -6, 20);
  EXPECT_TRUE(same(s.get(), want.get()));
  EXPECT_GT(changed(s.get()), 0);
}

// a character not in the list shows a hollow box in its cell
TEST_F(Font, NotInTheListDrawsABox) {
  auto s = grey(), box = grey();
  nm::mojihyo("☃A", s.get(), {255, 255, 255}, 40, 0, 0);
  nm::tblit(-1, box.get(), 0, 0, 40);
  nm::tblit(nm::tsearch("A"), box.get(), 30, 0, 40);
  EXPECT_TRUE(same(s.get(), box.get()));
  auto b = grey();
  nm::tblit(-1, b.get(), 0, 0, 40); // outline 2 px wide at this size
  EXPECT_EQ(px(b.get(), 4, 20), bg());
  EXPECT_EQ(px(b.get(), 5, 20), INK);
  EXPECT_EQ(px(b.get(), 6, 20), INK);
  EXPECT_EQ(px(b.get(), 7, 20), SHADE);
  EXPECT_EQ(px(b.get(), 12, 20), bg());
  EXPECT_EQ(px(b.get(), 21, 20), INK);
  EXPECT_EQ(px(b.get(), 22, 20), INK);
  EXPECT_EQ(px(b.get(), 24, 20), SHADE);
  EXPECT_EQ(px(b.get(), 25, 20), bg());
}

TEST_F(Font, RefusesBadArguments) {
  auto s = grey();
  EXPECT_THROW(nm::tblit(542, s.get(), 0, 0, 20), std::runtime_error);
  EXPECT_THROW(nm::tblit(-2, s.get(), 0, 0, 20), std::runtime_error);
  EXPECT_THROW(nm::tblit(0, s.get(), 0, 0, -1), std::runtime_error);
  EXPECT_THROW(nm::tblit(0, s.get(), 0, 0, std::nan("")), std::runtime_error);
  EXPECT_THROW(nm::tblit(0, nullptr, 0, 0, 20), std::runtime_error);
  EXPECT_THROW(nm::mojihyo("a\xff", s.get(), {}, 20, 0, 0), std::runtime_error);
  EXPECT_EQ(changed(s.get()), 0);
}

// in a process where nothing has loaded the font yet
TEST(FontBeforeInit, DrawingThrows) {
  fresh([]() -> std::string {
    std::string bad;
    auto throws = [&](const char* what, auto&& f) {
      try {
        f();
        bad += std::string(what) + " did not throw\n";
      } catch (const std::runtime_error&) {
      }
    };
    if (nm::tsearch("0") != -1) return "the font was loaded before init";
    surf_ptr s(SDL_CreateRGBSurfaceWithFormat(0, 10, 10, 32, SDL_PIXELFORMAT_RGB888));
    throws("tblit", [&] { nm::tblit(0, s.get(), 0, 0, 20); });
    throws("mojihyo", [&] { nm::mojihyo("a", s.get(), {}, 20, 0, 0); });
    throws("fontdecode", [] { nm::fontdecode(); });
    // and without a window init fails, leaving nothing loaded
    throws("init without a window", [] { nm::init(); });
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return bad + "no video: " + SDL_GetError();
    throws("init with video but no window", [] { nm::init(); });
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    if (nm::tsearch("0") != -1) bad += "a failed init left the font loaded\n";
    return bad;
  });
}

// --- alphasurface ---

TEST(AlphaSurface, DefaultsAndColours) {
  struct {
    surf_ptr s;
    int w, h;
    rgba c;
  } cases[] = {
      {nm::alphasurface(), 640, 480, {0, 0, 0, 128}},
      {nm::alphasurface({0, 0, 128, 128}, {1366, 140}), 1366, 140, {0, 0, 128, 128}},
      {nm::alphasurface({200, 10, 30}), 640, 480, {200, 10, 30, 255}}, // rgb: opaque
      {nm::alphasurface({1, 2, 3, 0}, {3, 5}), 3, 5, {1, 2, 3, 0}},
  };
  for (auto& c : cases) {
    ASSERT_TRUE(c.s);
    EXPECT_EQ(c.s->w, c.w);
    EXPECT_EQ(c.s->h, c.h);
    EXPECT_EQ(c.s->format->BitsPerPixel, 32);
    EXPECT_NE(c.s->format->Amask, 0u);
    int other = 0;
    for (int y = 0; y < c.h; y++)
      for (int x = 0; x < c.w; x++) other += !(px(c.s.get(), x, y) == c.c);
    EXPECT_EQ(other, 0) << c.c;
  }
  EXPECT_THROW(nm::alphasurface({}, {-1, 4}), std::runtime_error);
}

// drawn onto an opaque image it blends by its alpha
TEST(AlphaSurface, Blends) {
  auto dst = mksurf(4, 1, SDL_PIXELFORMAT_RGB888);
  SDL_FillRect(dst.get(), nullptr, SDL_MapRGB(dst->format, 255, 255, 255));
  SDL_Rect half{2, 0, 2, 1};
  SDL_FillRect(dst.get(), &half, SDL_MapRGB(dst->format, 0, 0, 0));
  auto a = nm::alphasurface({0, 0, 128, 128}, {4, 1});
  SDL_BlitSurface(a.get(), nullptr, dst.get(), nullptr);
  auto near = [](rgba g, rgba w) {
    return std::abs(g.r - w.r) <= 1 && std::abs(g.g - w.g) <= 1 && std::abs(g.b - w.b) <= 1;
  };
  EXPECT_PRED2(near, px(dst.get(), 0, 0), (rgba{127, 127, 191, 255}));
  EXPECT_PRED2(near, px(dst.get(), 3, 0), (rgba{0, 0, 64, 255}));
}
