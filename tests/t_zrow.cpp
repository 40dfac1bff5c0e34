// the export's own deflate coder: images made from a chosen stream of Up
// filtered bytes (so every kind of token is certain to occur), written with
// the own coder and with zlib, then read back by zlib, libpng and SDL_image
#include <gtest/gtest.h>
#include <SDL_image.h>
#include <png.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "pngband.h"
#include "zrow.h"

namespace {

enum kind { FLAT, EDGES, NOISE, SKEWED };

// the filtered bytes of row y (without the filter byte)
void filtered(kind k, int w, int y, unsigned& seed, std::vector<std::uint8_t>& f) {
  std::fill(f.begin(), f.end(), 0);
  auto rnd = [&] { return seed = seed * 1103515245u + 12345u, seed >> 8; };
  if (y == 0) { // the first row is the picture's top: all of it differs
    for (auto& b : f) b = std::uint8_t(rnd() % 3 == 0 ? 255 : 1);
    return;
  }
  switch (k) {
  case FLAT:
    break;
  case EDGES: // edges that move 0 to 20 pixels a row, alpha too; every third
              // band of five rows repeats its row above
    if ((y / 5) % 3 == 2) break;
    for (int e = 0; e < 6; e++) {
      const int x = int((unsigned(e) * 977u + unsigned(y) * unsigned(e * 7 % 21)) % unsigned(w));
      const int n = 1 + (y + e) % 4;
      for (int i = x; i < std::min(w, x + n); i++) {
        f[size_t(i) * 4] = f[size_t(i) * 4 + 1] = std::uint8_t(e % 2 ? 255 : 1);
        f[size_t(i) * 4 + 3] = std::uint8_t(e == 3 ? 255 : 0);
      }
    }
    break;
  case NOISE:
    for (auto& b : f) b = std::uint8_t(rnd());
    break;
  case SKEWED: // byte k about twice as often as byte k + 1: deeper codes than
               // deflate allows, cut down to 15 bits
    for (auto& b : f) {
      unsigned r = rnd() & 0xffffff, v = 1;
      while (v < 30 && (r & 1)) r >>= 1, v++;
      b = std::uint8_t(v * 7);
    }
    break;
  }
}

struct image {
  int w, h;
  std::vector<std::uint8_t> px, zrows; // RGBA, and the expected inflated stream
};

image make(kind k, int w, int h) {
  image im{w, h, std::vector<std::uint8_t>(size_t(w) * size_t(h) * 4), {}};
  std::vector<std::uint8_t> f(size_t(w) * 4);
  unsigned seed = unsigned(k) * 31u + unsigned(w);
  for (int y = 0; y < h; y++) {
    filtered(k, w, y, seed, f);
    std::uint8_t* row = &im.px[size_t(y) * size_t(w) * 4];
    for (size_t i = 0; i < f.size(); i++) row[i] = std::uint8_t((y ? row[i - size_t(w) * 4] : 0) + f[i]);
    im.zrows.push_back(2);
    im.zrows.insert(im.zrows.end(), f.begin(), f.end());
  }
  return im;
}

bool tostr(void* ctx, const void* d, size_t n) {
  static_cast<std::string*>(ctx)->append(static_cast<const char*>(d), n);
  return true;
}

std::uint32_t be(const std::string& s, size_t i) {
  return std::uint32_t(std::uint8_t(s[i])) << 24 | std::uint32_t(std::uint8_t(s[i + 1])) << 16 |
         std::uint32_t(std::uint8_t(s[i + 2])) << 8 | std::uint8_t(s[i + 3]);
}

std::string encode(const image& im, bool zlib, size_t piece, int threads) {
  pngband::piece = piece, pngband::zlibcoder = zlib;
  std::string out;
  const auto err = pngband::write(
      im.w, im.h,
      [&](int y, int x0, int x1, std::uint8_t* rgba) {
        std::memcpy(rgba, &im.px[(size_t(y) * size_t(im.w) + size_t(x0)) * 4], size_t(x1 - x0) * 4);
      },
      tostr, &out, nullptr, threads);
  pngband::piece = 1 << 21, pngband::zlibcoder = false;
  EXPECT_FALSE(err) << *err;
  return out;
}

// the IDAT data inflated by zlib, which checks the adler32 too
std::vector<std::uint8_t> inflated(const std::string& png, size_t want) {
  std::string z;
  for (size_t at = 8; at + 12 <= png.size(); at += 12 + be(png, at))
    if (png.compare(at + 4, 4, "IDAT") == 0) z += png.substr(at + 8, be(png, at));
  std::vector<std::uint8_t> out(want + 1);
  uLongf n = uLongf(out.size());
  EXPECT_EQ(uncompress(out.data(), &n, reinterpret_cast<const Bytef*>(z.data()), uLong(z.size())), Z_OK);
  out.resize(n);
  return out;
}

std::vector<std::uint8_t> libpng(const std::string& png) {
  png_image im{};
  im.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&im, png.data(), png.size())) return {};
  im.format = PNG_FORMAT_RGBA;
  std::vector<std::uint8_t> out(PNG_IMAGE_SIZE(im));
  if (!png_image_finish_read(&im, nullptr, out.data(), 0, nullptr)) return {};
  return out;
}

std::vector<std::uint8_t> sdlimage(const std::string& png) {
  SDL_Surface* s = IMG_Load_RW(SDL_RWFromConstMem(png.data(), int(png.size())), 1);
  if (!s) return {};
  SDL_Surface* c = SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_RGBA32, 0);
  SDL_FreeSurface(s);
  std::vector<std::uint8_t> out;
  for (int y = 0; c && y < c->h; y++) {
    const auto* row = static_cast<const std::uint8_t*>(c->pixels) + y * c->pitch;
    out.insert(out.end(), row, row + c->w * 4);
  }
  SDL_FreeSurface(c);
  return out;
}

} // namespace

TEST(Zrow, DecodesToThePixelsOfTheZlibPath) {
  struct {
    kind k;
    int w, h;
    size_t piece;
    int threads;
  } cases[] = {
      {FLAT, 1, 1, 1 << 21, 1},      // one pixel
      {EDGES, 7, 1, 1 << 21, 2},     // a single row
      {FLAT, 2000, 50, 1 << 21, 3},  // one colour: every row after the first repeats
      {EDGES, 40, 70, 700, 3},       // many pieces of a few rows
      {EDGES, 300, 200, 1 << 21, 4}, // moving edges, runs of repeated rows
      {EDGES, 17000, 4, 1 << 21, 2}, // rows beyond a stored block and the window
      {EDGES, 3000, 9, 5000, 3},     // rows cut into slices
      {NOISE, 64, 64, 1 << 21, 1},   // literals only
      {SKEWED, 4000, 12, 1 << 21, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.k) + " " + std::to_string(c.w) + "x" + std::to_string(c.h));
    const image im = make(c.k, c.w, c.h);
    const std::string own = encode(im, false, c.piece, c.threads), old = encode(im, true, c.piece, c.threads);
    EXPECT_EQ(inflated(own, im.zrows.size()), im.zrows);
    EXPECT_EQ(libpng(own), im.px);
    EXPECT_EQ(libpng(old), im.px);
    EXPECT_EQ(sdlimage(own), im.px) << IMG_GetError();
    // the same bytes whatever the threads
    EXPECT_EQ(encode(im, false, c.piece, 1), own);
    if (c.k == EDGES || c.k == FLAT) {
      EXPECT_LE(own.size(), old.size() + old.size() / 20 + 64);
    }
  }
}

// the sum over bytes nearly all zeros (which adler steps over a word at a
// time) agrees with zlib's, at lengths around a word and over megabytes, and
// carried on from a sum other than 1
TEST(Zrow, AdlerOfSparseBytes) {
  std::vector<std::uint8_t> b(3 << 20);
  for (size_t i = 0; i < b.size(); i += 4099) b[i] = std::uint8_t(i * 37);
  for (size_t n : {size_t(0), size_t(1), size_t(7), size_t(9), size_t(4100), b.size()})
    EXPECT_EQ(zrow::adler(1, b.data(), n), adler32_z(1, b.data(), n)) << n;
  EXPECT_EQ(zrow::adler(1234u << 16 | 4321u, b.data() + 1, 1000), adler32_z(1234u << 16 | 4321u, b.data() + 1, 1000));
}
