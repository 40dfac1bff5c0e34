// the library's shared text conversion and its window
#include <SDL_mixer.h>
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <thread>

#include "nmlib.h"
#include "util.h"
#include "win.h"

TEST(Utf8, RoundTripsEveryLength) {
  const std::u32string cps = U"a\u00e9\u30df\U0001F600~";
  const std::string bytes = "a\xc3\xa9\xe3\x83\x9f\xf0\x9f\x98\x80~";
  EXPECT_EQ(nm::u8dec(bytes), cps);
  EXPECT_EQ(nm::u8enc(cps), bytes);
  EXPECT_EQ(nm::u8dec(""), U"");
}

// what u8dec refuses, u8enc does not write: surrogates and values past
// U+10FFFF are refused with the library's error, the edges either side kept
TEST(Utf8, EncodesCharactersOnly) {
  struct {
    char32_t c;
    const char* why; // null: encoded, and read back the same
  } cases[] = {
      {0xd7ff, nullptr}, {0xd800, "U+D800 (a surrogate)"}, {0xdbff, "U+DBFF (a surrogate)"},
      {0xdc00, "U+DC00 (a surrogate)"}, {0xdfff, "U+DFFF (a surrogate)"}, {0xe000, nullptr},
      {0x10ffff, nullptr}, {0x110000, "U+110000 (past U+10FFFF)"}, {0x7fffffff, "U+7FFFFFFF (past U+10FFFF)"},
      {0xffffffff, "U+FFFFFFFF (past U+10FFFF)"},
  };
  for (auto& c : cases) {
    const std::u32string s = std::u32string(U"ab") + c.c;
    std::string out;
    std::string e;
    try {
      out = nm::u8enc(s);
    } catch (const std::runtime_error& x) {
      e = x.what();
    }
    if (!c.why) {
      EXPECT_EQ(e, "") << std::hex << c.c;
      EXPECT_EQ(nm::u8dec(out), s) << std::hex << c.c;
    } else {
      EXPECT_EQ(e, std::string("nmlib: u8enc: not a character at 2: ") + c.why) << std::hex << c.c;
    }
  }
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

// the message f fails with, or "" when it does not
template <class F> static std::string thrown(F&& f) {
  try {
    f();
    return "";
  } catch (const std::runtime_error& e) {
    return e.what();
  }
}

// the window is found untold, as a program that opens it and calls init at
// once has it: the told one, else the focused one (the dummy driver focuses
// none), else the open one of the lowest id, among the ids win::WINIDS
// bounds. in a fresh process: the ids count from the start of video
TEST(Dispfmt, FindsTheWindowUntold) {
  fresh([]() -> std::string {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return SDL_GetError();
    if (SDL_GetKeyboardFocus()) return "a window has the focus";
    std::string bad;
    auto open = [](const char* t) { return win_ptr(SDL_CreateWindow(t, 0, 0, 64, 48, 0)); };
    auto is = [&](const char* what, SDL_Window* w) {
      const std::string m = fmtfail();
      if (nm::win::which() != w) bad += std::string(what) + ": another window\n";
      if (!w && m != "nmlib: dispfmt: no window is open") bad += std::string(what) + ": " + m + "\n";
      if (w && !m.empty()) bad += std::string(what) + ": " + m + "\n";
      if (w && m.empty() && nm::dispfmt() != SDL_GetWindowPixelFormat(w)) bad += std::string(what) + ": format\n";
      // what glyphs and images are drawn onto
      SDL_Surface* ws = w ? SDL_GetWindowSurface(w) : nullptr;
      if (w && m.empty() && (!ws || nm::dispfmt() != ws->format->format))
        bad += std::string(what) + ": not the window surface's format\n";
    };
    is("no window", nullptr);
    win_ptr a = open("a"), b = open("b");
    is("two untold", a.get());
    nm::window(b.get());
    is("told", b.get());
    b.reset(); // the told window closed is not touched again
    is("told, closed", a.get());
    nm::window(nullptr);
    a.reset();
    win_ptr c = open("c");
    is("opened later", c.get());
    c.reset();
    // past the ids looked at, only a told window counts
    while (true) {
      win_ptr t = open("t");
      if (!t) return bad + SDL_GetError();
      if (SDL_GetWindowID(t.get()) >= nm::win::WINIDS) break;
    }
    win_ptr far = open("far");
    is("past the ids", nullptr);
    nm::window(far.get());
    is("past the ids, told", far.get());
    nm::window(nullptr);
    far.reset();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    const std::string m = fmtfail();
    if (m != "nmlib: dispfmt: no window is open (video is not initialised)") bad += "no video: " + m + "\n";
    return bad;
  });
}

// SDL's window calls belong to the window's thread: other threads take the
// format found there last, and look nothing up while it closes windows
TEST(Dispfmt, OtherThreadsTakeWhatTheWindowsThreadFound) {
  fresh([]() -> std::string {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return SDL_GetError();
    auto away = [] {
      std::string m;
      std::thread([&] { m = fmtfail(); }).join();
      return m;
    };
    win_ptr w(SDL_CreateWindow("w", 0, 0, 64, 48, 0));
    if (!w) return SDL_GetError();
    nm::window(w.get());
    if (!fmtfail().empty() || !away().empty()) return "no format";
    w.reset(); // the window's thread has not looked since
    if (!away().empty()) return "another thread looked at the windows";
    if (fmtfail() != "nmlib: dispfmt: no window is open") return "the window's thread kept a closed window";
    if (away() != "nmlib: dispfmt: no window is open") return "another thread kept what was gone";
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return "";
  });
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
    EXPECT_EQ(thrown([&] { nm::u8dec("ab" + m + "c"); }), "nmlib: u8dec: malformed UTF-8 at byte 2") << m;
    // the form alone: first, and cut off by the end
    EXPECT_EQ(thrown([&] { nm::u8dec(m); }), "nmlib: u8dec: malformed UTF-8 at byte 0") << m;
    EXPECT_EQ(thrown([&] { nm::hide("ab" + m); }), "nmlib: hide: malformed UTF-8 at byte 2") << m;
    EXPECT_EQ(thrown([&] { nm::tsearch("ab" + m + "c"); }), "nmlib: tsearch: malformed UTF-8 at byte 2") << m;
    // tenkai reads pair 2's symbol at byte 3, tedit cell 2 at byte 1
    EXPECT_EQ(thrown([&] { nm::tenkai("1z1" + m + "9z"); }), "nmlib: tenkai: malformed UTF-8 at byte 3") << m;
    EXPECT_EQ(thrown([&] { nm::tedit("z" + m, s.get(), 0, 0, 40, {}); }), "nmlib: tedit: malformed UTF-8 at byte 1")
        << m;
  }
  // the edges of every length, and the last code point, are characters
  const std::string good = "\x7f\xc2\x80\xdf\xbf\xe0\xa0\x80\xed\x9f\xbf\xee\x80\x80\xef\xbf\xbf\xf0\x90\x80\x80\xf4\x8f\xbf\xbf";
  EXPECT_EQ(nm::u8dec(good), U"\x7f\u0080\u07ff\u0800\ud7ff\ue000\uffff\U00010000\U0010ffff");
  EXPECT_EQ(nm::u8enc(nm::u8dec(good)), good);
}

// an argument of 700 KB, or of a thousand Japanese characters, is quoted by
// its first 60 characters and its length, never whole: the library's own
// text and the platform's (SDL repeats the path it could not open) alike
TEST(Messages, NeverEchoAWholeArgument) {
  win_ptr w;
  ASSERT_NO_FATAL_FAILURE(libwindow(w));
  const bool mixer = Mix_QuerySpec(nullptr, nullptr, nullptr) != 0;
  if (!mixer) {
    ASSERT_EQ(Mix_OpenAudio(MIX_DEFAULT_FREQUENCY, MIX_DEFAULT_FORMAT, MIX_DEFAULT_CHANNELS, 2048), 0) << Mix_GetError();
  }
  const std::string longpath = "/tmp/" + std::string(700000, 'a'), ja = "/tmp/" + [] {
    std::string s;
    for (int i = 0; i < 1000; i++) s += "あ";
    return s;
  }();
  const std::string head = longpath.substr(0, 60), jahead = ja.substr(0, 5 + 55 * 3);
  const struct {
    const char* name;
    std::function<void()> f;
    std::string shows; // what the message quotes, or "" when it quotes nothing
  } cases[] = {
      {"iload", [&] { nm::iload(longpath); }, "\"" + head + "...\" (700005 bytes)"},
      {"iload, Japanese", [&] { nm::iload(ja); }, "\"" + jahead + "...\" (3005 bytes)"},
      {"mplay", [&] { nm::mplay(longpath); }, "\"" + head + "...\" (700005 bytes)"},
      {"mplay_noloop", [&] { nm::mplay_noloop(ja); }, "\"" + jahead + "...\" (3005 bytes)"},
      {"mp", [&] { nm::mp(std::string(700000, 'A') + "=", 0); }, ""},
      {"u8dec", [&] { nm::u8dec(longpath + "\xff"); }, ""},
      {"tsearch", [&] { nm::tsearch(longpath); }, ""},
      {"tenkai", [&] { nm::tenkai(longpath); }, ""},
  };
  for (auto& c : cases) {
    const std::string m = thrown(c.f);
    ASSERT_FALSE(m.empty()) << c.name << " did not fail";
    const std::string at = std::string(c.name) + ": " + m.substr(0, 1000);
    EXPECT_EQ(m.rfind("nmlib: ", 0), 0u) << at;
    std::u32string cs;
    ASSERT_NO_THROW(cs = nm::u8dec(m)) << c.name << ": a character cut in two";
    EXPECT_LT(cs.size(), 300u) << at;
    if (!c.shows.empty()) {
      EXPECT_NE(m.find(c.shows), std::string::npos) << at;
    }
  }
  if (!mixer) Mix_CloseAudio();
  w.reset();
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}
