// small helpers shared by the tests
#pragma once
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "index.h"
#include "nmlib.h"
#include "sdlptr.h"

// the editor started once per process, by whichever suite needs it first
inline int started() {
  static const int rc = idx::start();
  return rc;
}

// f() in a new run of this test binary, from main: nothing of the library
// loaded, SDL not started, whatever ran before in this process. f returns
// what went wrong, or nothing; the test fails with it
inline void fresh(std::string (*f)()) {
  const std::string was = GTEST_FLAG_GET(death_test_style);
  GTEST_FLAG_SET(death_test_style, "threadsafe"); // runs the binary again, not a fork
  EXPECT_EXIT(
      {
        const std::string why = f();
        std::fputs(why.c_str(), stderr);
        std::exit(why.empty() ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
  GTEST_FLAG_SET(death_test_style, was);
}

// video started and a small window open and told to the library, as a
// program using it has them; call through ASSERT_NO_FATAL_FAILURE
inline void libwindow(win_ptr& w) {
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
  w.reset(SDL_CreateWindow("t", 0, 0, 64, 48, 0));
  ASSERT_TRUE(w) << SDL_GetError();
  nm::window(w.get());
}

struct rgba {
  int r, g, b, a;
  bool operator==(const rgba& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
};

inline std::ostream& operator<<(std::ostream& os, const rgba& c) {
  return os << "(" << c.r << "," << c.g << "," << c.b << "," << c.a << ")";
}

inline rgba px(SDL_Surface* s, int x, int y) {
  Uint32 v = 0;
  auto* p = static_cast<Uint8*>(s->pixels) + y * s->pitch + x * s->format->BytesPerPixel;
  std::memcpy(&v, p, s->format->BytesPerPixel);
  Uint8 r, g, b, a;
  SDL_GetRGBA(v, s->format, &r, &g, &b, &a);
  return {r, g, b, a};
}

inline surf_ptr mksurf(int w, int h, Uint32 fmt = SDL_PIXELFORMAT_RGBA32) {
  surf_ptr s(SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, fmt));
  SDL_FillRect(s.get(), nullptr, SDL_MapRGBA(s->format, 0, 0, 0, 255));
  return s;
}

// number of pixels of colour c in row y (or column x when col)
inline int count_row(SDL_Surface* s, int y, rgba c) {
  int n = 0;
  for (int x = 0; x < s->w; x++) n += px(s, x, y) == c;
  return n;
}
inline int count_col(SDL_Surface* s, int x, rgba c) {
  int n = 0;
  for (int y = 0; y < s->h; y++) n += px(s, x, y) == c;
  return n;
}

inline bool same(SDL_Surface* a, SDL_Surface* b) {
  if (a->w != b->w || a->h != b->h) return false;
  for (int y = 0; y < a->h; y++)
    for (int x = 0; x < a->w; x++)
      if (!(px(a, x, y) == px(b, x, y))) return false;
  return true;
}
