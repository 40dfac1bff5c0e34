// the pixel layer every surface reader and writer goes through
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>

#include "gfx.h"
#include "px.h"
#include "sdlptr.h"

// put and get agree with SDL's own reading and writing of each format
TEST(Px, PixelValuesAsSdlHasThem) {
  for (Uint32 f : {SDL_PIXELFORMAT_INDEX8, SDL_PIXELFORMAT_RGB565, SDL_PIXELFORMAT_RGB24, SDL_PIXELFORMAT_BGR24,
                   SDL_PIXELFORMAT_RGB888, SDL_PIXELFORMAT_ARGB8888}) {
    surf_ptr s(SDL_CreateRGBSurfaceWithFormat(0, 7, 3, 0, f));
    ASSERT_TRUE(s) << SDL_GetError();
    const char* name = SDL_GetPixelFormatName(f);
    const Uint32 all = s->format->BytesPerPixel == 4 ? 0xffffffffu : (1u << 8 * s->format->BytesPerPixel) - 1;
    const Uint32 v = 0x89abcdefu & all, w = 0x13572468u & all;
    SDL_Rect r{2, 1, 1, 1};
    SDL_FillRect(s.get(), nullptr, w);
    SDL_FillRect(s.get(), &r, v);
    int bytes = 0;
    px::bpp(s.get(), [&](auto n) {
      constexpr int N = decltype(n)::v;
      bytes = N;
      EXPECT_EQ(px::get<N>(px::row(s.get(), 1) + 2 * N), v) << name;
      EXPECT_EQ(px::get<N>(px::row(static_cast<const SDL_Surface*>(s.get()), 2) + 2 * N), w) << name;
      px::put<N>(px::row(s.get(), 0) + 6 * N, v);
    });
    EXPECT_EQ(bytes, s->format->BytesPerPixel) << name;
    // SDL reads the put pixel back as the value it fills with: copied into
    // a fresh surface by SDL, it is the filled one's twin
    surf_ptr t(SDL_CreateRGBSurfaceWithFormat(0, 1, 1, 0, f));
    SDL_FillRect(t.get(), nullptr, v);
    EXPECT_EQ(std::memcmp(px::row(s.get(), 0) + 6 * bytes, t->pixels, bytes), 0) << name;
  }
}

// an RLE surface has its pixels only while locked: the guard locks it for
// its life, and drawing through it lands
TEST(Px, LocksOnlyWhatMustBeLocked) {
  surf_ptr s(SDL_CreateRGBSurfaceWithFormat(0, 20, 20, 32, SDL_PIXELFORMAT_ARGB8888));
  ASSERT_TRUE(s);
  {
    px::lock lk(s.get());
    EXPECT_TRUE(lk.ok);
    EXPECT_EQ(s->locked, 0); // nothing to lock
  }
  // as the glyphs are: keyed, with RLE, which takes effect at the first blit
  ASSERT_EQ(SDL_SetColorKey(s.get(), SDL_TRUE | SDL_RLEACCEL, SDL_MapRGB(s->format, 0, 0, 255)), 0);
  surf_ptr d(SDL_CreateRGBSurfaceWithFormat(0, 20, 20, 32, SDL_PIXELFORMAT_ARGB8888));
  ASSERT_EQ(SDL_BlitSurface(s.get(), nullptr, d.get(), nullptr), 0);
  ASSERT_TRUE(SDL_MUSTLOCK(s.get()));
  {
    px::lock lk(s.get());
    ASSERT_TRUE(lk.ok) << lk.why;
    EXPECT_EQ(s->locked, 1);
    EXPECT_NE(s->pixels, nullptr);
  }
  EXPECT_EQ(s->locked, 0);
  gfx::line(s.get(), 2, 10, 17, 10, 3, SDL_Color{10, 20, 30, 255});
  px::lock lk(s.get());
  ASSERT_TRUE(lk.ok);
  EXPECT_EQ(px::get<4>(px::row(s.get(), 10) + 9 * 4), SDL_MapRGBA(s->format, 10, 20, 30, 255));
  EXPECT_EQ(px::get<4>(px::row(s.get(), 3) + 9 * 4), 0u);
}

// fill writes exactly SDL_FillRect's pixels: every format, clipped rects
// reaching past each edge, empty and negative ones, with and without a clip
TEST(Px, FillIsSdlFillRect) {
  const SDL_Rect rects[] = {{0, 0, 37, 11}, {3, 2, 5, 4},     {-4, -3, 9, 6},  {30, 8, 20, 20}, {36, 10, 1, 1},
                            {5, 5, 0, 3},   {5, 5, -2, 3},    {40, 0, 3, 3},   {0, -9, 37, 9},  {-100, 4, 300, 1},
                            {2, 0, 33, 11}, {12, 1, 17, 10}};
  const SDL_Rect clips[] = {{0, 0, 37, 11}, {4, 3, 20, 5}};
  for (Uint32 f : {SDL_PIXELFORMAT_INDEX8, SDL_PIXELFORMAT_RGB565, SDL_PIXELFORMAT_RGB24, SDL_PIXELFORMAT_BGR24,
                   SDL_PIXELFORMAT_RGB888, SDL_PIXELFORMAT_ARGB8888})
    for (const SDL_Rect& clip : clips)
      for (int k = -1; k < int(std::size(rects)); k++) {
        surf_ptr a(SDL_CreateRGBSurfaceWithFormat(0, 37, 11, 0, f)), b(SDL_CreateRGBSurfaceWithFormat(0, 37, 11, 0, f));
        ASSERT_TRUE(a && b) << SDL_GetError();
        for (int i = 0; i < a->pitch * a->h; i++)
          static_cast<Uint8*>(a->pixels)[i] = static_cast<Uint8*>(b->pixels)[i] = Uint8(i * 7 + 3);
        SDL_SetClipRect(a.get(), &clip);
        SDL_SetClipRect(b.get(), &clip);
        const SDL_Rect* r = k < 0 ? nullptr : &rects[k];
        // a pixel value of the format (SDL spreads a wider one over pixels)
        const int bytes = a->format->BytesPerPixel;
        const Uint32 v = 0xc3a5f00fu & (bytes == 4 ? 0xffffffffu : (1u << 8 * bytes) - 1);
        EXPECT_EQ(px::fill(a.get(), r, v), SDL_FillRect(b.get(), r, v));
        for (int y = 0; y < a->h; y++)
          EXPECT_EQ(std::memcmp(px::row(a.get(), y), px::row(b.get(), y), size_t(a->w) * a->format->BytesPerPixel), 0)
              << SDL_GetPixelFormatName(f) << " rect " << k << " clip " << clip.x << " row " << y;
      }
}
