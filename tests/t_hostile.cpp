// files that crash, hang or bloat the system decoders, memory that runs
// out, and glyphs far larger than any target: the caller goes on, told why
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <SDL_image.h>
#include <SDL_mixer.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>

#include "base64.h"
#include "fail.h"
#include "nmlib.h"
#include "util.h"

#if defined(__SANITIZE_ADDRESS__)
#define UNDER_ASAN 1
#else
#define UNDER_ASAN 0
#endif

namespace {

const std::string FIX = MIRUTERA_FIXTURES "/hostile/";

std::vector<Uint8> bytes(const std::string& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

// the error a call threw: "" when none, "other" for a stray type
std::string thrown(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::runtime_error& e) {
    return e.what();
  } catch (...) {
    return "other";
  }
  return "";
}

double secs(const std::function<void()>& f) {
  auto t = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

long peak_kb(int who) {
  rusage u{};
  getrusage(who, &u);
  return u.ru_maxrss;
}

// f in a child process whose address space may grow by mb MB: its exit
// status (0 when f returned true), or 100 + the signal
int limited(double mb, const std::function<bool()>& f) {
  std::fflush(nullptr);
  pid_t pid = fork();
  if (pid == 0) {
    std::ifstream st("/proc/self/statm");
    unsigned long long pages = 0;
    st >> pages;
    rlimit as;
    as.rlim_cur = as.rlim_max = rlim_t(pages * sysconf(_SC_PAGESIZE) + mb * 1048576);
    setrlimit(RLIMIT_AS, &as);
    bool ok = false;
    try {
      ok = f();
    } catch (...) {
      _exit(3);
    }
    _exit(ok ? 0 : 1);
  }
  int ws = 0;
  waitpid(pid, &ws, 0);
  return WIFEXITED(ws) ? WEXITSTATUS(ws) : 100 + WTERMSIG(ws);
}

// a 16-bit stereo wav of n frames at 44.1 kHz
std::vector<Uint8> wav(int n, int level) {
  const Uint32 data = Uint32(n) * 4;
  std::vector<Uint8> v(44 + data);
  auto w32 = [&](int o, Uint32 x) { for (int i = 0; i < 4; i++) v[o + i] = Uint8(x >> 8 * i); };
  auto w16 = [&](int o, int x) { v[o] = Uint8(x), v[o + 1] = Uint8(x >> 8); };
  std::memcpy(&v[0], "RIFF", 4);
  w32(4, 36 + data);
  std::memcpy(&v[8], "WAVEfmt ", 8);
  w32(16, 16), w16(20, 1), w16(22, 2), w32(24, 44100), w32(28, 44100 * 4), w16(32, 4), w16(34, 16);
  std::memcpy(&v[36], "data", 4);
  w32(40, data);
  for (Uint32 o = 44; o < v.size(); o += 2) w16(int(o), level);
  return v;
}

} // namespace

class Hostile : public testing::Test {
protected:
  static inline win_ptr w;
  static void SetUpTestSuite() {
    ASSERT_NO_FATAL_FAILURE(libwindow(w));
    nm::dlimits(3, 256);
  }
  static void TearDownTestSuite() {
    nm::dlimits(10, 1024);
    w.reset();
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }
};

// each file is refused with its reason, in about the time limit at most,
// and this process's memory stays as it was
TEST_F(Hostile, ImagesAreRefused) {
  struct {
    const char* file;
    const char* why;
  } cases[] = {
      {"crash.xpm", "the image decoder failed on this file"},
      {"hang.png", "the decoder did not finish in 3 s"},
      {"bomb.gif", "the image would need 2854 MB, over the limit of 256 MB (28529x26217)"},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.file);
    const long before = peak_kb(RUSAGE_SELF);
    std::string e;
    const double t = secs([&] { e = thrown([&] { nm::iload(FIX + c.file); }); });
    EXPECT_NE(e.find("nmlib: iload: " + nm::quote(FIX + c.file) + ": " + c.why), std::string::npos) << e;
    EXPECT_LT(t, 3 + 5.0);
    EXPECT_LT(peak_kb(RUSAGE_SELF) - before, 64 * 1024);
  }
  // a helper is held to four times the limit and a little
  if (UNDER_ASAN) GTEST_SKIP() << "the children's peak is not measured: the sanitizer's shadow memory is in it";
  EXPECT_LT(peak_kb(RUSAGE_CHILDREN), (4 * 256 + 128 + 64) * 1024);
}

// past the header check: the child's address space stops a large image
TEST_F(Hostile, ImageOverTheChildsMemory) {
  const std::string p = testing::TempDir() + "t_hostile_big-" + std::to_string(getpid()) + ".tga";
  // an uncompressed 24-bit tga of 12000 x 12000, nearly all of it missing:
  // the decoder asks for its pixels before reading them
  std::vector<Uint8> h(18);
  h[2] = 2, h[12] = 12000 & 255, h[13] = 12000 >> 8, h[14] = 12000 & 255, h[15] = 12000 >> 8, h[16] = 24, h[17] = 0x20;
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(h.data()), long(h.size()));
  nm::dlimits(3, 64);
  std::string e = thrown([&] { nm::iload(p); });
  nm::dlimits(3, 256);
  std::remove(p.c_str());
  EXPECT_NE(e.find("nmlib: iload: " + nm::quote(p) + ": "), std::string::npos) << e;
}

// ordinary files come back exactly as the decoder gives them here
TEST_F(Hostile, OrdinaryFilesLoadAsBefore) {
  const std::string d = testing::TempDir() + "t_hostile_ok-" + std::to_string(getpid());
  auto s = mksurf(37, 23, SDL_PIXELFORMAT_RGBA32);
  for (int y = 0; y < 23; y++)
    for (int x = 0; x < 37; x++) {
      SDL_Rect r{x, y, 1, 1};
      SDL_FillRect(s.get(), &r, SDL_MapRGBA(s->format, Uint8(x * 7), Uint8(y * 11), Uint8(x * y), Uint8(x + y * 5)));
    }
  auto pal = surf_ptr(SDL_CreateRGBSurfaceWithFormat(0, 9, 5, 8, SDL_PIXELFORMAT_INDEX8));
  SDL_Color cs[3] = {{10, 20, 30, 255}, {200, 0, 100, 255}, {0, 255, 0, 255}};
  SDL_SetPaletteColors(pal->format->palette, cs, 0, 3);
  for (int i = 0; i < 45; i++) static_cast<Uint8*>(pal->pixels)[i / 9 * pal->pitch + i % 9] = Uint8(i % 3);
  SDL_SetColorKey(pal.get(), SDL_TRUE, 1);
  ASSERT_EQ(IMG_SavePNG(s.get(), (d + ".png").c_str()), 0);
  ASSERT_EQ(SDL_SaveBMP(pal.get(), (d + ".bmp").c_str()), 0);
  ASSERT_EQ(IMG_SaveJPG(s.get(), (d + ".jpg").c_str(), 80), 0);
  for (const char* ext : {".png", ".bmp", ".jpg"}) {
    SCOPED_TRACE(ext);
    const std::string f = d + ext;
    surf_ptr raw(IMG_Load(f.c_str()));
    ASSERT_TRUE(raw);
    surf_ptr want(SDL_ConvertSurfaceFormat(raw.get(), nm::dispfmt(), 0));
    auto got = nm::iload(f);
    ASSERT_EQ(got->format->format, want->format->format);
    ASSERT_EQ(got->w, want->w);
    ASSERT_EQ(got->h, want->h);
    for (int y = 0; y < got->h; y++)
      ASSERT_EQ(std::memcmp(static_cast<Uint8*>(got->pixels) + y * got->pitch,
                            static_cast<Uint8*>(want->pixels) + y * want->pitch, size_t(got->w) * 4), 0) << y;
    Uint32 k1 = 0, k2 = 0;
    EXPECT_EQ(SDL_GetColorKey(got.get(), &k1), SDL_GetColorKey(want.get(), &k2));
    EXPECT_EQ(k1, k2);
    SDL_BlendMode b1, b2;
    SDL_GetSurfaceBlendMode(got.get(), &b1), SDL_GetSurfaceBlendMode(want.get(), &b2);
    EXPECT_EQ(b1, b2);
    std::remove(f.c_str());
  }
}

// hostile music: refused with a reason, and the mixer plays on
TEST_F(Hostile, MusicIsRefusedAndTheMixerStaysUsable) {
  struct {
    const char* file;
    int mode;
    const char* why;
  } cases[] = {
      {"fpe.wav", 0, "nmlib: mp: the music decoder failed on this piece"},
      {"fpe.wav", 1, "nmlib: mp: the music decoder failed on this piece"},
      // (MIDI is refused before its synthesiser runs: see t_snd)
      {"smpte.mid", 1, "nmlib: mp: cannot load the music: MIDI music is not played here"},
  };
  const std::string good = b64::enc(wav(4410, 1000).data(), 4410 * 4 + 44);
  for (auto& c : cases) {
    SCOPED_TRACE(c.file);
    auto v = bytes(FIX + c.file);
    ASSERT_FALSE(v.empty());
    const std::string t = b64::enc(v.data(), v.size());
    testing::internal::CaptureStdout();
    std::string e;
    const double s = secs([&] { e = thrown([&] { nm::mp(t, c.mode); }); });
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_NE(e.find(c.why), std::string::npos) << e;
    EXPECT_LT(s, 3 + 5.0);
    // the mixer answers and plays the next piece
    testing::internal::CaptureStdout();
    EXPECT_EQ(thrown([&] { nm::mp(good, 0); }), "");
    EXPECT_EQ(thrown([&] { nm::mp("", 2); }), "");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "BGMSTART MODE_0\n");
  }
  // the file paths take the same check
  std::string e = thrown([&] { nm::mplay(FIX + "fpe.wav"); });
  EXPECT_NE(e.find("nmlib: mplay: the music decoder failed on this piece"), std::string::npos) << e;
  e = thrown([&] { nm::mplay(SDL_RWFromFile((FIX + "smpte.mid").c_str(), "rb")); });
  EXPECT_NE(e.find("nmlib: mplay: cannot load the music: MIDI music is not played here"), std::string::npos) << e;
  Mix_HaltMusic();
}

// allocations that fail come out as the library's error, not bad_alloc
TEST(OutOfMemory, IsTheDocumentedError) {
  if (UNDER_ASAN) GTEST_SKIP() << "the sanitizer's allocator dies instead of failing";
  struct {
    const char* what;
    std::function<void()> f;
  } cases[] = {
      // the image fits; the resize's index table does not
      {"icut", [] { auto s = mksurf(2, 2); nm::icut(s.get(), 1.2e8, 1); }},
      {"ix", [] {
         surf_ptr s(SDL_CreateRGBSurfaceWithFormat(0, 120000000, 1, 8, SDL_PIXELFORMAT_INDEX8));
         if (!s) throw std::logic_error("no surface");
         nm::ix(s.get(), 1);
       }},
      // the surface is there already; the list of its colours does not fit
      {"scan", [] {
         surf_ptr s(SDL_CreateRGBSurfaceWithFormat(0, 16000, 16000, 8, SDL_PIXELFORMAT_INDEX8));
         if (!s) throw std::logic_error("no surface");
         nm::scan(s.get());
       }},
      {"u8dec", [] { nm::u8dec(std::string(300u << 20, 'a')); }},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    const int rc = limited(600, [&] {
      std::string e = thrown(c.f);
      return e.find(std::string("nmlib: ") + c.what + ": out of memory") != std::string::npos;
    });
    EXPECT_EQ(rc, 0);
  }
}

// a glyph 65,536 high costs what the target shows: it draws in a child
// with little room, and the same pixels as the small glyph sampled
TEST_F(Hostile, HugeGlyphDrawsInBoundedMemory) {
  nm::init();
  const int k = nm::tsearch("保");
  // (x, y) of the glyph's top-left: the target sees a part of its middle
  const double gx = -20000.5, gy = -30000.25, size = 65536;
  auto draw = [&](SDL_Surface* s, std::optional<nm::col> c) { nm::tblit(k, s, gx, gy, size, c); };
  // the same pixels as the 30 x 40 glyph sampled at each pixel's centre
  auto all = nm::fontdecode();
  SDL_Surface* g = all[size_t(k)].get();
  const int gw = int(size * 0.75), h = int(size);
  auto s = mksurf(300, 200, nm::dispfmt());
  draw(s.get(), nm::col{255, 0, 0});
  int bad = 0;
  for (int y = 0; y < 200; y++)
    for (int x = 0; x < 300; x++) {
      const long long u = x - int(gx), v = y - int(gy);
      rgba c = px(g, int((2 * u + 1) * 30 / (2LL * gw)), int((2 * v + 1) * 40 / (2LL * h)));
      if (c == rgba{255, 255, 255, 255}) c = {255, 0, 0, 255};
      if (c == rgba{0, 0, 255, 255}) c = {0, 0, 0, 255};
      bad += !(px(s.get(), x, y) == c);
    }
  EXPECT_EQ(bad, 0);
  if (UNDER_ASAN) GTEST_SKIP() << "the memory bound is not checked: the sanitizer reserves terabytes up front";
  EXPECT_EQ(limited(64, [&] {
              auto big = mksurf(300, 200, nm::dispfmt());
              draw(big.get(), nm::col{255, 0, 0});
              nm::mojihyo("保保", big.get(), {0, 200, 0}, size, gx, gy);
              return true;
            }),
            0);
}

// the bound on a glyph's size, as the header gives it: 65,536 draws, one
// more is refused by the function called, with the size
TEST_F(Hostile, GlyphSizeBound) {
  nm::init();
  auto s = mksurf(40, 40, nm::dispfmt());
  EXPECT_EQ(thrown([&] { nm::mojihyo("A", s.get(), {255, 255, 255}, 65536, -20000, -30000); }), "");
  for (double size : {65537.0, 1e9, -1.0}) {
    const std::string n = size == 65537 ? "65537" : size == 1e9 ? "1e+09" : "-1";
    EXPECT_EQ(thrown([&] { nm::mojihyo("A", s.get(), {255, 255, 255}, size, -20000, -30000); }),
              "nmlib: mojihyo: size out of range: " + n + " (0 to 65536)");
    EXPECT_EQ(thrown([&] { nm::tblit(0, s.get(), -20000, -30000, size); }), "nmlib: tblit: size out of range: " + n + " (0 to 65536)");
  }
}
