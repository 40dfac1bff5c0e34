// the library's shared text conversion
#include <gtest/gtest.h>

#include <stdexcept>

#include "nmlib.h"

TEST(Utf8, RoundTripsEveryLength) {
  const std::u32string cps = U"a\u00e9\u30df\U0001F600~";
  const std::string bytes = "a\xc3\xa9\xe3\x83\x9f\xf0\x9f\x98\x80~";
  EXPECT_EQ(nm::u8dec(bytes), cps);
  EXPECT_EQ(nm::u8enc(cps), bytes);
  EXPECT_EQ(nm::u8dec(""), U"");
}

TEST(Utf8, RefusesMalformed) {
  for (const char* s : {"\x80", "\xe3\x83", "\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "a\xffz"})
    EXPECT_THROW(nm::u8dec(s), std::runtime_error) << s;
}

TEST(Dispfmt, FollowsTheOpenWindow) {
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
  // a window left open by an earlier test would answer instead
  bool others = false;
  for (Uint32 id = 1; id <= 4096; id++) others |= SDL_GetWindowFromID(id) != nullptr;
  if (!others) {
    EXPECT_THROW(nm::dispfmt(), std::runtime_error);
  }
  win_ptr w(SDL_CreateWindow("t", 0, 0, 64, 48, 0));
  ASSERT_TRUE(w) << SDL_GetError();
  EXPECT_EQ(nm::dispfmt(), SDL_GetWindowSurface(w.get())->format->format);
  w.reset();
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}
