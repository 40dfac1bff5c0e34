// the wide-line rasteriser: the same pixels as the plain row-by-row rule,
// for lines of every width and direction, near and far, clipped or not
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>
#include <vector>

#include "gfx.h"
#include "refline.h"
#include "util.h"

namespace {

struct lcase {
  long long x0, y0, x1, y1;
  int w;
};

unsigned rs = 77;
long long rnd(long long n) {
  rs = rs * 1103515245u + 12345u;
  unsigned long long v = rs >> 8 & 0xffffffu;
  rs = rs * 1103515245u + 12345u;
  v = v << 24 | (rs >> 8 & 0xffffffu);
  return static_cast<long long>(v % static_cast<unsigned long long>(n));
}

std::vector<lcase> cases() {
  std::vector<lcase> v;
  const long long W = 320, H = 200;
  for (int i = 0; i < 3000; i++) {
    const int w = 1 + static_cast<int>(rnd(24));
    const int kind = static_cast<int>(rnd(7));
    long long x0 = rnd(W + 100) - 50, y0 = rnd(H + 100) - 50, x1, y1;
    if (kind == 0) { // short, as most strokes are
      x1 = x0 + rnd(201) - 100, y1 = y0 + rnd(201) - 100;
    } else if (kind == 1) { // on the editor's grid: multiples of 25, 3-4-5 and 45 degrees among them
      const long long k = rnd(9) - 4, m = rnd(9) - 4;
      x0 = 25 * (x0 / 25), y0 = 25 * (y0 / 25);
      x1 = x0 + 25 * k, y1 = y0 + 25 * m;
    } else if (kind == 2) { // axis-parallel and diagonal
      const long long d = rnd(400) - 200;
      const int dir = static_cast<int>(rnd(4));
      x1 = x0 + (dir != 1 ? d : 0), y1 = y0 + (dir == 1 ? d : dir == 2 ? d : dir == 3 ? -d : 0);
    } else if (kind == 3) { // long, crossing the surface
      x1 = x0 + rnd(20001) - 10000, y1 = y0 + rnd(20001) - 10000;
    } else if (kind == 4) { // one end far out
      x1 = x0 + (rnd(2) ? 1 : -1) * rnd(3000000000LL), y1 = y0 + (rnd(2) ? 1 : -1) * rnd(3000000000LL);
    } else if (kind == 5) { // both ends far, through the surface
      const long long dx = rnd(2000000001LL) - 1000000000LL, dy = rnd(2000000001LL) - 1000000000LL;
      x1 = x0 + dx, y1 = y0 + dy, x0 -= dx, y0 -= dy;
    } else { // a dot
      x1 = x0, y1 = y0;
    }
    v.push_back({x0, y0, x1, y1, w});
  }
  return v;
}

bool bytes_same(SDL_Surface* a, SDL_Surface* b) {
  for (int y = 0; y < a->h; y++)
    if (std::memcmp(static_cast<Uint8*>(a->pixels) + y * a->pitch, static_cast<Uint8*>(b->pixels) + y * b->pitch,
                    static_cast<std::size_t>(a->w) * a->format->BytesPerPixel) != 0)
      return false;
  return true;
}

// a grid of rings (x0, y0, pitch p, nx by ny rings of radius r and
// thickness t) and the rect it is drawn in: the clip rect, or the cover's
struct gcase {
  long long x0, y0;
  int p;
  long long nx, ny;
  int r, t;
  SDL_Rect rect;
};

} // namespace

TEST(Line, SamePixelsAsTheRowRule) {
  for (Uint32 fmt : {SDL_PIXELFORMAT_RGB888, SDL_PIXELFORMAT_RGB565}) {
    const int bits = SDL_BITSPERPIXEL(fmt);
    surf_ptr a(SDL_CreateRGBSurfaceWithFormat(0, 320, 200, bits, fmt)), b(SDL_CreateRGBSurfaceWithFormat(0, 320, 200, bits, fmt));
    ASSERT_TRUE(a && b) << SDL_GetError();
    int n = 0;
    for (const lcase& c : cases()) {
      SDL_FillRect(a.get(), nullptr, 0);
      SDL_FillRect(b.get(), nullptr, 0);
      // every third one clipped to an inner rect, as the window clips the picture
      SDL_Rect clip{17, 9, 250, 160};
      SDL_SetClipRect(a.get(), n % 3 == 0 ? &clip : nullptr);
      SDL_SetClipRect(b.get(), n % 3 == 0 ? &clip : nullptr);
      n++;
      gfx::line(a.get(), c.x0, c.y0, c.x1, c.y1, c.w, SDL_Color{0, 255, 0, 255});
      ref::line(b.get(), c.x0, c.y0, c.x1, c.y1, c.w, SDL_Color{0, 255, 0, 255});
      ASSERT_TRUE(bytes_same(a.get(), b.get())) << c.x0 << "," << c.y0 << " - " << c.x1 << "," << c.y1 << " w " << c.w;
    }
  }
}

// many lines gathered in a cover: the pixels of drawing each by the rule,
// short ones (drawn from shapes made once) at every kind of place
TEST(Line, CoverSamePixelsAsEachLine) {
  surf_ptr a(SDL_CreateRGBSurfaceWithFormat(0, 320, 200, 32, SDL_PIXELFORMAT_RGB888)),
      b(SDL_CreateRGBSurfaceWithFormat(0, 320, 200, 32, SDL_PIXELFORMAT_RGB888));
  gfx::cover cv;
  std::vector<lcase> all = cases();
  for (int i = 0; i < 400; i++) { // short lines of one shape, moved about
    const long long dx = rnd(61) - 30, dy = rnd(61) - 30, w = 1 + rnd(22);
    for (int k = 0; k < 8; k++) {
      const long long x = rnd(400) - 40, y = rnd(280) - 40;
      all.push_back({x, y, x + dx, y + dy, static_cast<int>(w)});
    }
  }
  for (std::size_t i = 0; i < all.size(); i += 20) {
    SDL_FillRect(a.get(), nullptr, 0);
    SDL_FillRect(b.get(), nullptr, 0);
    SDL_Rect clip{0, 0, 320, 200};
    if (i % 40 == 0) clip = SDL_Rect{11, 7, 250, 170};
    SDL_SetClipRect(a.get(), &clip);
    SDL_SetClipRect(b.get(), &clip);
    cv.start(clip);
    for (std::size_t k = i; k < std::min(all.size(), i + 20); k++) {
      const lcase& c = all[k];
      cv.line(c.x0, c.y0, c.x1, c.y1, c.w);
      ref::line(b.get(), c.x0, c.y0, c.x1, c.y1, c.w, SDL_Color{0, 255, 0, 255});
    }
    cv.fill(a.get(), SDL_Color{0, 255, 0, 255});
    ASSERT_TRUE(bytes_same(a.get(), b.get())) << "lines " << i << " to " << i + 19;
    // and painted with their ground in one pass, over what was there
    SDL_SetClipRect(a.get(), nullptr);
    SDL_FillRect(a.get(), nullptr, 0xffffff);
    SDL_FillRect(a.get(), &clip, 0x123456);
    SDL_SetClipRect(a.get(), &clip);
    cv.paint(a.get(), SDL_Color{0, 0, 0, 255}, SDL_Color{0, 255, 0, 255});
    SDL_SetClipRect(b.get(), nullptr);
    SDL_Rect out[4] = {{0, 0, 320, clip.y}, {0, clip.y + clip.h, 320, 200}, {0, 0, clip.x, 200},
                       {clip.x + clip.w, 0, 320, 200}};
    for (SDL_Rect& r : out) SDL_FillRect(b.get(), &r, 0xffffff);
    ASSERT_TRUE(bytes_same(a.get(), b.get())) << "painted, lines " << i << " to " << i + 19;
    SDL_SetClipRect(a.get(), nullptr);
  }
}

// the paint by each vector width the processor has, and by the table: b where a bit is clear, f where it is set, nothing beyond the
// rect. rects narrower than a vector, a few pixels past one, at odd places;
// bits asymmetric within words and across them
TEST(Line, PaintSameAtEveryVectorWidth) {
  surf_ptr s = mksurf(400, 40, SDL_PIXELFORMAT_RGB888);
  ASSERT_TRUE(s) << SDL_GetError();
  const Uint32 B = 0x000000, F = 0x00ff00, OUT = 0x5a3c1e;
  gfx::cover cv;
  for (int w : {1, 7, 8, 9, 15, 16, 17, 63, 64, 65, 100, 129, 250, 383})
    for (int x : {0, 3, 13}) {
      const SDL_Rect r{x, 5, w, 29};
      cv.start(r);
      // a line through some rows, then bits of their own: a word's first and
      // last, a byte's edges, every other bit, rows all clear and all set
      cv.line(x - 3, 9, x + w + 4, 20, 5);
      for (int y = 0; y < r.h; y++) {
        std::uint64_t* row = cv.bits.data() + std::size_t(y) * cv.words;
        for (int k = 0; k < cv.words; k++) {
          const std::uint64_t m = y % 4 == 0 ? 0x8000000000000001ull : y % 4 == 1 ? 0x5555aaaa00ff0180ull << (k & 3)
                                  : y % 4 == 2 ? ~0ull : rnd(1LL << 62) * 3;
          row[k] |= m;
        }
        if (w & 63) row[cv.words - 1] &= ~0ull >> (64 - (w & 63)); // no bits past the rect, as line() leaves it
      }
      cv.lo = 0, cv.hi = r.h - 1;
      for (int v : {512, 256, 0}) {
        SDL_SetClipRect(s.get(), nullptr);
        SDL_FillRect(s.get(), nullptr, OUT);
        SDL_SetClipRect(s.get(), &r);
        ASSERT_FALSE(cv.paint(s.get(), SDL_MapRGBA(s->format, 0, 0, 0, 255), SDL_MapRGBA(s->format, 0, 255, 0, 255), 0,
                              r.h, 0, v));
        for (int y = 0; y < s->h; y++)
          for (int i = 0; i < s->w; i++) {
            Uint32 want = OUT;
            if (y >= r.y && y < r.y + r.h && i >= r.x && i < r.x + r.w) {
              const int bx = i - r.x;
              want = cv.bits[std::size_t(y - r.y) * cv.words + bx / 64] >> (bx % 64) & 1 ? F : B;
            }
            const Uint32 got = reinterpret_cast<Uint32*>(static_cast<Uint8*>(s->pixels) + y * s->pitch)[i] & 0xffffff;
            ASSERT_EQ(got, want) << "vec " << v << " rect " << x << "+" << w << " at " << i << "," << y;
          }
      }
    }
}

// long lines through the surface at many slopes: small whole ratios put the
// band's edges on pixel boundaries row after row, others drift past them;
// ends from a few thousand to millions of pixels out, both ways
TEST(Line, LongLinesAtManySlopes) {
  surf_ptr a(SDL_CreateRGBSurfaceWithFormat(0, 320, 200, 32, SDL_PIXELFORMAT_RGB888)),
      b(SDL_CreateRGBSurfaceWithFormat(0, 320, 200, 32, SDL_PIXELFORMAT_RGB888));
  ASSERT_TRUE(a && b) << SDL_GetError();
  gfx::cover cv;
  const SDL_Rect clip{13, 5, 290, 183};
  const long long reach[] = {3000, 40000, 7000000, 16000000, 40000000};
  int n = 0;
  for (int p = -13; p <= 13; p++)
    for (int q = 1; q <= 13; q++)
      for (int k = 0; k < 3; k++, n++) {
        const long long far = reach[n % 5], m = far / std::max(std::abs(p), q);
        // mostly steep (rows are the loop), some shallow, a few off the ratio
        long long dx = p * m, dy = q * m * (rnd(2) ? 1 : -1);
        if (k == 2) std::swap(dx, dy);
        if (n % 7 == 0) dx += rnd(5) - 2;
        const long long cx = 20 + rnd(280), cy = 10 + rnd(180), t = rnd(1000);
        const long long x0 = cx - dx * t / 1000, y0 = cy - dy * t / 1000;
        const lcase c{x0, y0, x0 + dx, y0 + dy, 1 + static_cast<int>(rnd(24))};
        SDL_FillRect(a.get(), nullptr, 0);
        SDL_FillRect(b.get(), nullptr, 0);
        SDL_SetClipRect(a.get(), &clip);
        SDL_SetClipRect(b.get(), &clip);
        ref::line(b.get(), c.x0, c.y0, c.x1, c.y1, c.w, SDL_Color{0, 255, 0, 255});
        gfx::line(a.get(), c.x0, c.y0, c.x1, c.y1, c.w, SDL_Color{0, 255, 0, 255});
        ASSERT_TRUE(bytes_same(a.get(), b.get())) << c.x0 << "," << c.y0 << " - " << c.x1 << "," << c.y1 << " w " << c.w;
        SDL_FillRect(a.get(), nullptr, 0);
        cv.start(clip);
        cv.line(c.x0, c.y0, c.x1, c.y1, c.w);
        cv.fill(a.get(), SDL_Color{0, 255, 0, 255});
        ASSERT_TRUE(bytes_same(a.get(), b.get())) << "cover " << c.x0 << "," << c.y0 << " - " << c.x1 << "," << c.y1;
      }
}

// a grid of rings in one call: the pixels of drawing each ring alone, over
// grids cut by every edge of the clip rect, far origins and sizes, on 32-
// and 24-bit surfaces
TEST(Rings, SamePixelsAsEachRing) {
  const gcase table[] = {
      {0, 0, 25, 14, 9, 4, 2, {0, 0, 320, 200}},          // cut at the top-left edges
      {-37, -12, 25, 20, 12, 4, 2, {0, 0, 320, 200}},     // from outside, past the right and bottom
      {13, 21, 25, 11, 7, 9, 5, {40, 30, 211, 117}},      // a clip rect inside, odd edges
      {160, 100, 7, 3, 2, 7, 3, {0, 0, 320, 200}},        // overlapping rings
      {-2500000000LL, 50, 25, 200000000, 3, 4, 2, {0, 0, 320, 200}}, // a grid far wider than the surface
      {5, 5, 25, 1, 1, 0, 1, {0, 0, 320, 200}},           // a ring of radius 0
      {400, 300, 25, 5, 5, 4, 2, {0, 0, 320, 200}},       // wholly outside
  };
  for (int v : {512, 256, 0}) // by masked vectors, fixed-size stores, and pixel by pixel
  for (Uint32 fmt : {SDL_PIXELFORMAT_RGB888, SDL_PIXELFORMAT_RGB24})
    for (const gcase& g : table) {
      surf_ptr a = mksurf(320, 200, fmt), b = mksurf(320, 200, fmt);
      SDL_FillRect(a.get(), nullptr, SDL_MapRGB(a->format, 10, 20, 30));
      SDL_FillRect(b.get(), nullptr, SDL_MapRGB(b->format, 10, 20, 30));
      SDL_SetClipRect(a.get(), &g.rect);
      SDL_SetClipRect(b.get(), &g.rect);
      const SDL_Color c{250, 240, 230, 255};
      ASSERT_FALSE(gfx::rings(a.get(), g.x0, g.y0, g.p, g.nx, g.ny, g.r, g.t, SDL_MapRGBA(a->format, c.r, c.g, c.b, c.a), v));
      const long long i0 = std::max(0LL, (-40 - g.x0) / g.p), i1 = std::min(g.nx - 1, (360 - g.x0) / g.p);
      for (long long j = 0; j < g.ny; j++)
        for (long long i = i0; i <= i1; i++) {
          const long long x = g.x0 + g.p * i, y = g.y0 + g.p * j;
          if (x < -20 || x > 340 || y < -20 || y > 220) continue; // cannot reach the surface
          gfx::ring(b.get(), int(x), int(y), g.r, g.t, c);
        }
      EXPECT_TRUE(same(a.get(), b.get())) << g.x0 << "," << g.y0 << " fmt " << fmt << " vec " << v;
    }
}

// a cover painted with a grid's rings in the same pass: the pixels of
// painting it, then drawing the rings, a few rows at a time as a frame lays
// them (each part its own clip rect), with lines under some of the rings
TEST(Rings, LaidWithTheLines) {
  const gcase table[] = {
      {0, 0, 25, 14, 9, 4, 2, {0, 0, 320, 200}},                     // cut at the top-left edges
      {-37, -12, 25, 20, 12, 4, 2, {0, 0, 320, 200}},                // from outside, past the right and bottom
      {13, 21, 25, 11, 7, 4, 2, {40, 30, 211, 117}},                 // a rect inside, odd edges
      {13, 21, 25, 11, 7, 9, 5, {40, 30, 211, 117}},                 // rings too big for one pass
      {160, 100, 7, 3, 2, 3, 2, {0, 0, 320, 200}},                   // rows close together
      {-2500000000LL, 50, 25, 200000000, 3, 4, 2, {0, 0, 320, 200}}, // a grid far wider than the surface
      {5, 5, 25, 1, 1, 0, 1, {0, 0, 320, 200}},                      // a ring of radius 0
      {400, 300, 25, 5, 5, 4, 2, {0, 0, 320, 200}},                  // wholly outside
  };
  for (int v : {512, 256, 0})
    for (Uint32 fmt : {SDL_PIXELFORMAT_RGB888, SDL_PIXELFORMAT_RGB24})
      for (const gcase& g : table) {
        surf_ptr a = mksurf(320, 200, fmt), b = mksurf(320, 200, fmt);
        gfx::cover cv;
        cv.start(g.rect);
        cv.line(g.rect.x + 3, g.rect.y + 40, g.rect.x + 150, g.rect.y + 47, 7);
        cv.line(g.rect.x + 70, g.rect.y - 5, g.rect.x + 20, g.rect.y + 90, 3);
        const Uint32 bg = SDL_MapRGB(a->format, 0, 0, 64), fg = SDL_MapRGB(a->format, 0, 200, 30),
                     ring = SDL_MapRGB(a->format, 250, 240, 230);
        const gfx::grid gr{g.x0, g.y0, g.p, g.nx, g.ny, g.r, g.t, ring};
        for (int y = 0; y < g.rect.h; y += 16) {
          const SDL_Rect part{g.rect.x, g.rect.y + y, g.rect.w, std::min(16, g.rect.h - y)};
          SDL_SetClipRect(a.get(), &part);
          SDL_SetClipRect(b.get(), &part);
          ASSERT_FALSE(cv.paint(a.get(), bg, fg, gr, y, y + part.h, 0, v));
          ASSERT_FALSE(cv.paint(b.get(), bg, fg, y, y + part.h, 0, v));
          ASSERT_FALSE(gfx::rings(b.get(), g.x0, g.y0, g.p, g.nx, g.ny, g.r, g.t, ring, v));
        }
        EXPECT_TRUE(same(a.get(), b.get())) << g.x0 << "," << g.y0 << " r " << g.r << " fmt " << fmt << " vec " << v;
      }
}

// MIRUTERA_VECTOR's text to the width it asks for, capped at the processor's
TEST(Line, VectorWidthAskedFor) {
  const struct {
    const char* text;
    int most, want;
  } table[] = {
      {nullptr, 512, 512}, {"", 256, 256},   {"512", 512, 512}, {"512", 256, 256}, {"256", 512, 256},
      {"256", 0, 0},       {"0", 512, 0},    {"abc", 512, -1},  {"16", 256, -1},   {" 256", 256, -1},
      {"256 ", 256, -1},   {"0512", 512, -1}, {"-0", 256, -1},  {"avx2", 256, -1},
  };
  for (const auto& c : table)
    EXPECT_EQ(gfx::asked(c.text, c.most), c.want) << (c.text ? c.text : "(unset)") << " on " << c.most;
  if (!std::getenv("MIRUTERA_VECTOR")) {
    EXPECT_EQ(gfx::vector(), gfx::widest());
  }
}

// what drawing keeps to go faster is each thread's own: threads drawing at
// once (lines through a cover, its paint, rings of their own sizes) give
// the pixels each gives alone. under ThreadSanitizer, a kept table shared
// between them would be a race
TEST(Line, ThreadsDrawAtOnce) {
  constexpr int N = 4;
  auto work = [](int k, SDL_Surface* s) {
    gfx::cover cv;
    const SDL_Rect r{3 + k, 2, 300 - 2 * k, 190};
    for (int pass = 0; pass < 3; pass++) {
      cv.start(r);
      for (int i = 0; i < 60; i++) // short lines of many shapes, and long ones
        cv.line(10 + 7 * i, 5 + 3 * i % 170, 10 + 7 * i + (i % 9 - 4) * (k + 3), 40 + (i * 11 + 5 * k) % 150,
                1 + (i + k) % 12);
      cv.line(-400, 7 * k, 700, 190 - 9 * k, 3 + k);
      SDL_SetClipRect(s, nullptr);
      const Uint32 bg = SDL_MapRGB(s->format, 0, 0, 10 * k), fg = SDL_MapRGB(s->format, 0, 255, 20 * k);
      const gfx::grid g{5 + k, 7, 25, 13, 8, 4 + k % 2, 2, SDL_MapRGB(s->format, 255, 255, 250 - k)};
      if (cv.paint(s, bg, fg, g, 0, r.h)) return;
      for (int i = 0; i < 20; i++)
        if (gfx::ring(s, 15 * i, 9 * i, 3 + (i + k) % 9, 1 + k, SDL_Color{255, 0, Uint8(40 * k), 255})) return;
    }
  };
  surf_ptr want[N], got[N];
  for (int k = 0; k < N; k++) {
    want[k] = mksurf(320, 200, SDL_PIXELFORMAT_RGB888), got[k] = mksurf(320, 200, SDL_PIXELFORMAT_RGB888);
    ASSERT_TRUE(want[k] && got[k]) << SDL_GetError();
    work(k, want[k].get());
  }
  std::vector<std::thread> t;
  for (int k = 0; k < N; k++) t.emplace_back(work, k, got[k].get());
  for (std::thread& th : t) th.join();
  for (int k = 0; k < N; k++) EXPECT_TRUE(same(want[k].get(), got[k].get())) << "thread " << k;
}
