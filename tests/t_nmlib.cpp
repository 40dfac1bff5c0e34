// the library's shared text conversion and its window
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "nmlib.h"
#include "util.h"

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
  nm::window(nullptr);
  EXPECT_THROW(nm::dispfmt(), std::runtime_error);
  win_ptr w(SDL_CreateWindow("t", 0, 0, 64, 48, 0));
  ASSERT_TRUE(w) << SDL_GetError();
  nm::window(w.get());
  EXPECT_EQ(nm::dispfmt(), SDL_GetWindowSurface(w.get())->format->format);
  w.reset();
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

// the message dispfmt fails with, or "" when it answers
static std::string fmtfail() {
  try {
    nm::dispfmt();
    return "";
  } catch (const std::runtime_error& e) {
    return e.what();
  }
}

TEST(Dispfmt, IsTheToldWindowsFormat) {
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
  const std::string none = "nmlib: dispfmt: no window is open";
  // the dummy driver gives no window the keyboard focus: only a told one counts
  ASSERT_EQ(SDL_GetKeyboardFocus(), nullptr);
  nm::window(nullptr);
  EXPECT_EQ(fmtfail(), none);
  win_ptr a(SDL_CreateWindow("a", 0, 0, 64, 48, 0)), b(SDL_CreateWindow("b", 0, 0, 32, 24, 0));
  ASSERT_TRUE(a && b) << SDL_GetError();
  EXPECT_EQ(fmtfail(), none) << "an untold window is not searched for";
  nm::window(a.get());
  ASSERT_EQ(fmtfail(), "");
  EXPECT_EQ(nm::dispfmt(), SDL_GetWindowPixelFormat(a.get()));
  nm::window(b.get()); // told again: the last told counts
  EXPECT_EQ(nm::dispfmt(), SDL_GetWindowPixelFormat(b.get()));
  b.reset(); // closed: no longer the library's window, and not touched
  EXPECT_EQ(fmtfail(), none);
  nm::window(a.get());
  EXPECT_EQ(nm::dispfmt(), SDL_GetWindowPixelFormat(a.get()));
  nm::window(nullptr); // forgotten
  EXPECT_EQ(fmtfail(), none);
  a.reset();
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  // before video starts (other suites in this process may hold it)
  fresh([]() -> std::string {
    const std::string m = fmtfail();
    return m == "nmlib: dispfmt: no window is open (video is not initialised)" ? "" : "got: " + m;
  });
}

// the message f fails with, or "" when it does not
template <class F> static std::string failure(F&& f) {
  try {
    f();
    return "";
  } catch (const std::runtime_error& e) {
    return e.what();
  }
}

// one codec behind every reader of UTF-8: each refuses the same forms, at
// the byte where the bad character starts
TEST(Utf8, EveryReaderRefusesTheSameForms) {
  surf_ptr s(SDL_CreateRGBSurfaceWithFormat(0, 8, 8, 32, SDL_PIXELFORMAT_ARGB8888));
  ASSERT_TRUE(s) << SDL_GetError();
  for (const char* bad : {"\x80", "\xbf", "\xc3", "\xe3\x83", "\xf0\x9f\x98", "\xc3\x28", "\xe3\x28\x9f", "\xc0\xaf",
                          "\xc1\xbf", "\xe0\x80\xaf", "\xe0\x9f\xbf", "\xf0\x80\x80\xaf", "\xf0\x8f\xbf\xbf", "\xed\xa0\x80",
                          "\xed\xbf\xbf", "\xf4\x90\x80\x80", "\xf5\x80\x80\x80", "\xf8\x88\x80\x80\x80", "\xfe", "\xff"}) {
    const std::string m = bad;
    EXPECT_EQ(failure([&] { nm::u8dec("ab" + m + "c"); }), "nmlib: malformed UTF-8 at byte 2") << m;
    EXPECT_EQ(failure([&] { nm::hide("ab" + m); }), "nmlib: malformed UTF-8 at byte 2") << m;
    // tenkai reads pair 2's symbol at byte 3, tedit cell 2 at byte 1
    EXPECT_EQ(failure([&] { nm::tenkai("1z1" + m + "9z"); }), "nmlib: tenkai: malformed UTF-8 at byte 3") << m;
    EXPECT_EQ(failure([&] { nm::tedit("z" + m, s.get(), 0, 0, 40, {}); }), "nmlib: tedit: malformed UTF-8 at byte 1")
        << m;
  }
  // the edges of every length, and the last code point, are characters
  const std::string good = "\x7f\xc2\x80\xdf\xbf\xe0\xa0\x80\xed\x9f\xbf\xee\x80\x80\xef\xbf\xbf\xf0\x90\x80\x80\xf4\x8f\xbf\xbf";
  EXPECT_EQ(nm::u8dec(good), U"\x7f\u0080\u07ff\u0800\ud7ff\ue000\uffff\U00010000\U0010ffff");
  EXPECT_EQ(nm::u8enc(nm::u8dec(good)), good);
}
