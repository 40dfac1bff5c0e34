// music and sound, told apart by what reaches the mixer's output: the
// pieces are flat levels (1000, 2000, ...), and a post-mix hook counts the
// output frames at each level, so plays are counted in frames, not seconds
#include <gtest/gtest.h>
#include <dirent.h>
#include <signal.h>
#include <unistd.h>
#include <SDL_mixer.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <functional>
#include <vector>

#include "base64.h"
#include "nmlib.h"

namespace {

struct spec {
  int freq = 0, ch = 0, n = 0;
  Uint16 fmt = 0;
  bool operator==(const spec& o) const { return freq == o.freq && ch == o.ch && n == o.n && fmt == o.fmt; }
};
spec query() {
  spec s;
  s.n = Mix_QuerySpec(&s.freq, &s.fmt, &s.ch);
  if (!s.n) s = spec();
  return s;
}
void closeall() {
  while (query().n) Mix_CloseAudio();
}
void reopen(const spec& s) {
  if (query() == s) return;
  closeall();
  for (int i = 0; i < s.n; i++) ASSERT_EQ(Mix_OpenAudio(s.freq, s.fmt, s.ch, 2048), 0) << Mix_GetError();
}

// output frames per level / 1000; [15] is any other non-silent frame
std::atomic<long> lv[16];
std::atomic<int> finished{0}, chans_done{0}, chans_mask{0}, outch{2}, mixes{0};
long L(int k) { return lv[k]; }
void postmix(void*, Uint8* s, int len) {
  int ch = outch;
  auto* p = reinterpret_cast<const Sint16*>(s);
  for (int i = 0; ch > 0 && i + ch <= len / 2; i += ch) {
    int v = p[i];
    if (v) lv[v % 1000 == 0 && v > 0 && v < 15000 ? v / 1000 : 15]++;
  }
  mixes++;
}
void hooks() {
  for (auto& c : lv) c = 0;
  finished = chans_done = chans_mask = 0;
  if (query().n) outch = query().ch;
  Mix_SetPostMix(postmix, nullptr);
  Mix_HookMusicFinished([] { finished++; });
  Mix_ChannelFinished([](int c) {
    chans_done++;
    chans_mask |= 1 << c;
  });
}

bool until(const std::function<bool()>& f, Uint32 ms = 4000) {
  Uint32 t0 = SDL_GetTicks();
  while (!f()) {
    if (SDL_GetTicks() - t0 > ms) return false;
    SDL_Delay(5);
  }
  return true;
}

// the hooks fire while a buffer is mixed, before it is counted: wait for
// that count too
bool until_done(const std::atomic<int>& n, int want = 1) {
  if (!until([&] { return n >= want; })) return false;
  int m = mixes;
  return until([&] { return mixes > m; });
}

// what a call wrote to stdout, and the error it threw ("" when none)
struct res {
  std::string out, err;
};
res run(const std::function<void()>& f) {
  res r;
  testing::internal::CaptureStdout();
  try {
    f();
  } catch (const std::runtime_error& e) {
    r.err = e.what();
    if (r.err.empty()) r.err = "(empty)";
  }
  r.out = testing::internal::GetCapturedStdout();
  return r;
}

// a 16-bit wav at the mixer's rate and channel count: runs of (frames, level)
std::vector<Uint8> wav(std::vector<std::pair<int, int>> runs) {
  spec s = query();
  int frames = 0;
  for (auto& r : runs) frames += r.first;
  Uint32 data = Uint32(frames * s.ch * 2);
  std::vector<Uint8> v(44 + data);
  auto w32 = [&](int o, Uint32 x) { for (int i = 0; i < 4; i++) v[o + i] = Uint8(x >> 8 * i); };
  auto w16 = [&](int o, int x) { v[o] = Uint8(x); v[o + 1] = Uint8(x >> 8); };
  std::memcpy(&v[0], "RIFF", 4);
  w32(4, 36 + data);
  std::memcpy(&v[8], "WAVEfmt ", 8);
  w32(16, 16);
  w16(20, 1);
  w16(22, s.ch);
  w32(24, Uint32(s.freq));
  w32(28, Uint32(s.freq * s.ch * 2));
  w16(32, s.ch * 2);
  w16(34, 16);
  std::memcpy(&v[36], "data", 4);
  w32(40, data);
  int o = 44;
  for (auto& r : runs)
    for (int i = 0; i < r.first * s.ch; i++, o += 2) w16(o, r.second);
  return v;
}
std::string text64(const std::vector<Uint8>& v) { return b64::enc(v.data(), v.size()); }

// a memory stream that counts its closing
int closes = 0;
int(SDLCALL* mem_close)(SDL_RWops*) = nullptr;
int SDLCALL counted_close(SDL_RWops* r) {
  closes++;
  return mem_close(r);
}
SDL_RWops* counted(const std::vector<Uint8>& v) {
  SDL_RWops* r = SDL_RWFromConstMem(v.data(), int(v.size()));
  mem_close = r->close;
  r->close = counted_close;
  return r;
}

const char* const M0 = "BGMSTART MODE_0\n";
const char* const M1 = "BGMSTART MODE_1\n";
const char* const MN = "BGMSTART MODE_-1\n";

} // namespace

// the editor's start-up may have opened the mixer in this process already:
// work on it as found (or open it as the editor does) and leave it so
class Snd : public testing::Test {
protected:
  static spec was, base;
  static int F; // frames in one play of a piece
  static void SetUpTestSuite() {
    was = query();
    if (!was.n) {
      ASSERT_EQ(Mix_OpenAudio(MIX_DEFAULT_FREQUENCY, MIX_DEFAULT_FORMAT, MIX_DEFAULT_CHANNELS, 2048), 0) << Mix_GetError();
    }
    base = query();
    F = base.freq / 10;
  }
  static void TearDownTestSuite() {
    if (!was.n) closeall();
  }
  void SetUp() override {
    reopen(base);
    ASSERT_EQ(base.fmt, AUDIO_S16SYS) << "the counting hook reads 16-bit samples";
    Mix_HaltMusic();
    Mix_HaltChannel(-1);
    hooks();
    // one file per process: ctest runs tests side by side
    path = testing::TempDir() + "t_snd_piece-" + std::to_string(getpid()) + ".wav";
  }
  void TearDown() override {
    reopen(base); // channel calls on a closed mixer crash
    Mix_HaltMusic();
    Mix_HaltChannel(-1);
    Mix_SetPostMix(nullptr, nullptr);
    Mix_HookMusicFinished(nullptr);
    Mix_ChannelFinished(nullptr);
    std::remove(path.c_str());
  }
  void save(const std::vector<Uint8>& v) {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    std::fwrite(v.data(), 1, v.size(), f);
    std::fclose(f);
  }
  std::string path;
};
spec Snd::was, Snd::base;
int Snd::F = 0;

TEST_F(Snd, PlaysOnceTwiceOrWithoutEnd) {
  auto piece = wav({{F, 3000}});
  save(piece);
  struct {
    const char* what;
    std::function<void()> call;
    const char* line;
    int plays; // -1: without end
  } cases[] = {
      {"mp 0", [&] { nm::mp(text64(piece), 0); }, M0, 1},
      {"mplay_noloop path", [&] { nm::mplay_noloop(path); }, M1, 2},
      {"mplay_noloop stream", [&] { nm::mplay_noloop(SDL_RWFromConstMem(piece.data(), int(piece.size()))); }, M1, 2},
      {"mplay path", [&] { nm::mplay(path.c_str()); }, MN, -1},
      {"mplay stream", [&] { nm::mplay(SDL_RWFromConstMem(piece.data(), int(piece.size()))); }, MN, -1},
      {"mp 1", [&] { nm::mp(text64(piece), 1); }, M1, -1},
  };
  for (auto& c : cases) {
    hooks();
    res r = run(c.call);
    EXPECT_EQ(r.err, "") << c.what;
    EXPECT_EQ(r.out, c.line) << c.what;
    if (c.plays > 0) {
      EXPECT_TRUE(until_done(finished)) << c.what;
      EXPECT_EQ(L(3), c.plays * F) << c.what;
    } else {
      EXPECT_TRUE(until([&] { return lv[3] > 2 * F + F / 2; })) << c.what;
      EXPECT_EQ(finished.load(), 0) << c.what;
      EXPECT_TRUE(Mix_PlayingMusic()) << c.what;
      EXPECT_EQ(run(nm::mstop).out, "");
      EXPECT_FALSE(Mix_PlayingMusic()) << c.what;
    }
    EXPECT_EQ(L(15), 0) << c.what;
  }
}

TEST_F(Snd, NextLoadReplacesThePieceFromItsStart) {
  auto a = wav({{F, 1000}}), b = wav({{F / 4, 5000}, {F, 2000}});
  EXPECT_EQ(run([&] { nm::mplay(SDL_RWFromConstMem(a.data(), int(a.size()))); }).out, MN);
  ASSERT_TRUE(until([] { return lv[1] > F; })); // into its second play
  EXPECT_EQ(run([&] { nm::mplay(SDL_RWFromConstMem(b.data(), int(b.size()))); }).out, MN);
  long heard = lv[1];
  ASSERT_TRUE(until([] { return lv[2] > F / 2; }));
  EXPECT_EQ(L(1), heard);
  EXPECT_EQ(L(5), F / 4); // b from its first frame, once so far
  // and base64 music replaces a file's piece the same way
  EXPECT_EQ(run([&] { nm::mp(text64(a), 0); }).out, M0);
  heard = lv[2];
  ASSERT_TRUE(until_done(finished));
  EXPECT_EQ(L(2), heard);
}

TEST_F(Snd, OtherModesDoNothing) {
  auto a = wav({{F, 1000}});
  auto b = text64(wav({{F, 2000}}));
  ASSERT_EQ(run([&] { nm::mp(text64(a), 1); }).out, M1);
  for (int m : {3, -1, 100}) {
    res r = run([&] { nm::mp(b, m); });
    EXPECT_EQ(r.out + r.err, "") << m;
  }
  long heard = lv[1];
  EXPECT_TRUE(until([&] { return lv[1] > heard + F / 2; })); // the piece plays on
  EXPECT_EQ(L(2), 0);
  // with the mixer closed: not opened, and the text not even decoded
  closeall();
  for (int m : {3, -1}) {
    res r = run([m] { nm::mp("not base64 at all ===", m); });
    EXPECT_EQ(r.out + r.err, "") << m;
    EXPECT_EQ(query().n, 0) << m;
  }
}

TEST_F(Snd, StopsAndStopsAgain) {
  ASSERT_EQ(run([&] { nm::mp(text64(wav({{F, 1000}})), 1); }).out, M1);
  ASSERT_TRUE(Mix_PlayingMusic());
  res r = run([] { nm::mp("", 2); });
  EXPECT_EQ(r.out + r.err, "");
  EXPECT_FALSE(Mix_PlayingMusic());
  for (auto f : {std::function<void()>([] { nm::mp("", 2); }), std::function<void()>(nm::mstop)}) {
    r = run(f);
    EXPECT_EQ(r.out + r.err, "");
    EXPECT_FALSE(Mix_PlayingMusic());
  }
}

TEST_F(Snd, Base64WithLineBreaksPlaysTheSamePiece) {
  std::string text = text64(wav({{F, 4000}})), broken;
  for (size_t i = 0; i < text.size(); i += 60) broken += text.substr(i, 60) + (i % 120 ? "\r\n" : "\n ");
  ASSERT_EQ(run([&] { nm::mp(broken, 0); }).out, M0);
  ASSERT_TRUE(until_done(finished));
  EXPECT_EQ(L(4), F);
  EXPECT_EQ(L(15), 0);
}

TEST_F(Snd, FailuresLeaveTheMusicAsItWas) {
  std::vector<Uint8> junk(600, 'x');
  std::string nomusic = text64(junk);
  struct {
    const char* what;
    std::function<void()> call;
    bool sdl; // carries SDL's message
  } cases[] = {
      {"mp padding short", [] { nm::mp("QUJDRA=", 0); }, false},
      {"mp padding missing", [] { nm::mp("QUJDRA", 1); }, false},
      {"mp dangling", [] { nm::mp("QUJDR", 0); }, false},
      {"mp data after padding", [] { nm::mp("QQ==QUJD", 1); }, false},
      {"mp empty", [] { nm::mp("\n", 0); }, false},
      {"mp not music", [&] { nm::mp(nomusic, 1); }, true},
      {"mplay no file", [] { nm::mplay("/nonexistent/t_snd.wav"); }, true},
      {"mplay_noloop not music", [&] { nm::mplay_noloop(SDL_RWFromConstMem(junk.data(), int(junk.size()))); }, true},
      {"mplay no stream", [] { nm::mplay(SDL_RWFromFile("/nonexistent/t_snd.wav", "rb")); }, true},
  };
  ASSERT_EQ(run([&] { nm::mp(text64(wav({{F, 1000}})), 1); }).out, M1);
  for (auto& c : cases) {
    SDL_ClearError();
    res r = run(c.call);
    EXPECT_NE(r.err, "") << c.what;
    EXPECT_EQ(r.out, "") << c.what;
    EXPECT_EQ(r.err.rfind("nmlib: m", 0), 0u) << r.err;
    if (c.sdl) {
      EXPECT_NE(std::string(SDL_GetError()), "") << c.what;
      EXPECT_NE(r.err.find(SDL_GetError()), std::string::npos) << r.err;
    }
    EXPECT_EQ(query(), base) << c.what;
    EXPECT_TRUE(Mix_PlayingMusic()) << c.what;
  }
  long heard = lv[1];
  EXPECT_TRUE(until([&] { return lv[1] > heard + F / 2; }));
  EXPECT_EQ(finished.load(), 0);
  EXPECT_EQ(L(15), 0);
}

TEST_F(Snd, StreamIsHandedOver) {
  auto a = wav({{F, 1000}}), b = wav({{F, 2000}});
  closes = 0;
  ASSERT_EQ(run([&] { nm::mplay(counted(a)); }).out, MN);
  ASSERT_TRUE(until([] { return lv[1] > 2 * F; })); // still read on the repeats
  EXPECT_EQ(closes, 0);
  ASSERT_EQ(run([&] { nm::mplay_noloop(counted(b)); }).out, M1);
  EXPECT_EQ(closes, 1); // with its piece
  std::vector<Uint8> junk(600, 'x');
  EXPECT_NE(run([&] { nm::mplay(counted(junk)); }).err, "");
  EXPECT_EQ(closes, 2);
  // the refused stream, and b's with the piece that the closed mixer let go
  closeall();
  EXPECT_NE(run([&] { nm::mplay(counted(a)); }).err, "");
  EXPECT_EQ(closes, 4);
}

TEST_F(Snd, ClosedMixer) {
  auto a = wav({{F, 1000}});
  save(a);
  chunk_ptr fx(Mix_LoadWAV_RW(SDL_RWFromConstMem(a.data(), int(a.size())), 1));
  ASSERT_TRUE(fx) << Mix_GetError();
  closeall();
  std::function<void()> calls[] = {
      [&] { nm::mplay(path); },
      [&] { nm::mplay_noloop(SDL_RWFromConstMem(a.data(), int(a.size()))); },
      nm::mstop,
      [&] { nm::seplay(fx.get()); },
      [] { nm::mp("", 2); },
  };
  for (auto& f : calls) {
    res r = run(f);
    EXPECT_NE(r.err.find("the mixer is not open"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(query().n, 0);
  }
  // modes 0 and 1 open it with the defaults, before the text is decoded
  res r = run([] { nm::mp("QQ=", 1); });
  EXPECT_NE(r.err, "");
  EXPECT_EQ(r.out, "");
  spec s = query();
  EXPECT_EQ(s.n, 1);
  EXPECT_EQ(s.freq, MIX_DEFAULT_FREQUENCY);
  EXPECT_EQ(s.ch, MIX_DEFAULT_CHANNELS);
  auto b = text64(wav({{F, 2000}}));
  closeall();
  hooks();
  EXPECT_EQ(run([&] { nm::mp(b, 0); }).out, M0);
  EXPECT_EQ(query().n, 1);
  hooks();
  EXPECT_TRUE(until([] { return lv[2] > 0; }));
}

TEST_F(Snd, OpenMixerKeepsItsSettings) {
  closeall();
  ASSERT_EQ(Mix_OpenAudio(22050, AUDIO_S16SYS, 1, 1024), 0) << Mix_GetError();
  spec odd = query();
  ASSERT_EQ(odd.freq, 22050);
  auto text = text64(wav({{F, 1000}}));
  for (int m : {0, 1}) {
    EXPECT_EQ(run([&] { nm::mp(text, m); }).err, "") << m;
    EXPECT_EQ(query(), odd) << m; // not reopened, and not opened twice over
  }
}

TEST_F(Snd, PieceHeldAcrossAClosedMixer) {
  auto a = text64(wav({{F, 1000}})), b = text64(wav({{F, 2000}}));
  ASSERT_EQ(run([&] { nm::mp(a, 1); }).out, M1);
  ASSERT_TRUE(until([] { return lv[1] > 0; }));
  closeall();
  EXPECT_EQ(run([&] { nm::mp(b, 1); }).out, M1);
  hooks();
  EXPECT_TRUE(until([] { return lv[2] > F; }));
  // a piece held by a closed mixer is let go on the next call
  closeall();
  EXPECT_NE(run(nm::mstop).err, "");
  reopen(base);
  hooks();
  EXPECT_EQ(run([&] { nm::mp(a, 0); }).out, M0);
  EXPECT_TRUE(until_done(finished));
  EXPECT_EQ(L(1), F);
}

// the heard piece must be the last loaded; freed bytes would show under asan
TEST_F(Snd, RepeatedLoads) {
  std::string texts[] = {text64(wav({{F, 1000}})), text64(wav({{F / 2, 2000}})), text64(wav({{F / 3, 3000}}))};
  std::string lines;
  for (int i = 0; i < 15; i++) {
    res r = run([&] { nm::mp(texts[i % 3], i % 2); });
    lines += r.out;
    ASSERT_EQ(r.err, "");
    if (i % 4 == 0) {
      std::vector<Uint8> junk(300, 'q');
      ASSERT_NE(run([&] { nm::mp(text64(junk), 1); }).err, "");
    }
    SDL_Delay(20);
  }
  EXPECT_EQ(lines.size(), 8 * std::strlen(M0) + 7 * std::strlen(M1));
  // let the last piece fall silent first: on a slow machine its frames, and
  // its end, would still be ahead and land in the count
  nm::mstop();
  const int m = mixes;
  ASSERT_TRUE(until([&] { return mixes > m + 1; }));
  hooks();
  ASSERT_EQ(run([&] { nm::mp(texts[1], 0); }).out, M0);
  ASSERT_TRUE(until_done(finished));
  EXPECT_EQ(L(1) + L(3), 0);
  EXPECT_EQ(L(2), F / 2);
}

TEST_F(Snd, EffectsOverlapOnTwoChannels) {
  auto a = wav({{F * 2, 2000}});
  chunk_ptr fx(Mix_LoadWAV_RW(SDL_RWFromConstMem(a.data(), int(a.size())), 1));
  ASSERT_TRUE(fx) << Mix_GetError();
  res r = run([&] {
    nm::seplay(fx.get());
    nm::seplay(fx.get());
  });
  EXPECT_EQ(r.out + r.err, "");
  EXPECT_EQ(Mix_Playing(-1), 2);
  ASSERT_TRUE(until_done(chans_done, 2));
  EXPECT_EQ(__builtin_popcount(chans_mask), 2);
  EXPECT_GT(L(4), 0); // heard together
  EXPECT_EQ(L(2) + 2 * L(4), 2 * 2 * F);
  EXPECT_FALSE(Mix_PlayingMusic()); // the music stream is not theirs

  // every channel busy: nothing plays, nothing is said
  int nch = Mix_AllocateChannels(-1);
  Mix_AllocateChannels(1);
  r = run([&] {
    nm::seplay(fx.get());
    nm::seplay(fx.get());
  });
  EXPECT_EQ(r.out + r.err, "");
  EXPECT_EQ(Mix_Playing(-1), 1);
  Mix_HaltChannel(-1);
  Mix_AllocateChannels(nch);
  EXPECT_NE(run([] { nm::seplay(nullptr); }).err, "");
}

// a music helper that dies mid-piece, or stalls past the time limit, ends
// the piece: the finished hook fires, the mixer answers, and the next piece
// plays
TEST_F(Snd, HelperGoneEndsThePiece) {
  // the signal to every music helper of this process: the one playing and
  // the one waiting for the next piece, which is then replaced
  auto kill_helpers = [](int sig) {
    DIR* d = opendir("/proc");
    for (dirent* e; d && (e = readdir(d));) {
      std::ifstream st(std::string("/proc/") + e->d_name + "/stat");
      std::string l;
      if (!std::getline(st, l) || l.find("(mirutera-decod") == std::string::npos) continue;
      std::istringstream in(l.substr(l.rfind(") ") + 2));
      std::string state;
      long ppid = 0;
      in >> state >> ppid;
      if (ppid == getpid()) kill(std::atoi(e->d_name), sig);
    }
    if (d) closedir(d);
  };
  nm::dlimits(2, 1024);
  struct {
    int mode, sig;
  } cases[] = {{0, SIGKILL}, {1, SIGKILL}, {1, SIGSTOP}};
  for (const auto& c : cases) {
    // plain names: a lambda may not capture a structured binding before C++20
    const int mode = c.mode, sig = c.sig;
    hooks();
    ASSERT_EQ(run([&] { nm::mp(text64(wav({{20 * F, 1000}})), mode); }).out, mode ? M1 : M0);
    ASSERT_TRUE(until([] { return lv[1] > F / 2; })) << mode;
    kill_helpers(sig);
    EXPECT_TRUE(until_done(finished)) << mode;
    EXPECT_FALSE(Mix_PlayingMusic()) << mode;
    EXPECT_LT(L(1), 20 * F) << mode;
    hooks();
    res r = run([&] { nm::mp(text64(wav({{F, 2000}})), 0); });
    ASSERT_EQ(r.out, M0) << r.err;
    EXPECT_TRUE(until_done(finished)) << mode;
    EXPECT_EQ(L(2), F) << mode;
  }
  nm::dlimits(10, 1024);
}

// MIDI needs a sound font, read by path, which the sandboxed decoder cannot
// open: refused with that reason, with a sound font installed and without,
// never silence that claims to play (no BGMSTART line); the piece before
// plays on
TEST_F(Snd, MidiIsRefusedNotPlayedAsSilence) {
  // one track: a note on, a quarter later its end
  const unsigned char mid[] = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0, 96,  'M', 'T', 'r', 'k', 0, 0, 0, 12,
                               0,   0x90, 60, 100, 96, 0x80, 60, 0, 0, 0xff, 0x2f, 0};
  const std::vector<Uint8> v(mid, mid + sizeof mid);
  save(v);
  const char* had = std::getenv("SDL_SOUNDFONTS");
  const std::string keep = had ? had : "";
  struct {
    const char* what;
    const char* fonts; // SDL_SOUNDFONTS
  } cases[] = {{"the installed font", "/usr/share/sounds/sf2/default-GM.sf2"}, {"no font", "/nonexistent/none.sf2"}};
  ASSERT_EQ(run([&] { nm::mp(text64(wav({{F, 1000}})), 1); }).out, M1);
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    setenv("SDL_SOUNDFONTS", c.fonts, 1);
    for (auto f : {std::function<void()>([&] { nm::mplay_noloop(path); }), std::function<void()>([&] { nm::mp(text64(v), 0); }),
                   std::function<void()>([&] { nm::mplay(SDL_RWFromConstMem(v.data(), int(v.size()))); })}) {
      const res r = run(f);
      EXPECT_EQ(r.out, "");
      EXPECT_NE(r.err.find("cannot load the music: MIDI music is not played here: its synthesiser reads a sound font by path, "
                           "which the sandboxed decoder cannot"),
                std::string::npos)
          << r.err;
      EXPECT_TRUE(Mix_PlayingMusic());
    }
  }
  if (had)
    setenv("SDL_SOUNDFONTS", keep.c_str(), 1);
  else
    unsetenv("SDL_SOUNDFONTS");
  long heard = lv[1];
  EXPECT_TRUE(until([&] { return lv[1] > heard + F / 2; }));
}

namespace {

// a FLAC file made here (no encoder is installed): one frame of n verbatim
// 16-bit mono samples at 44.1 kHz
std::vector<Uint8> flac(int n) {
  std::vector<Uint8> b = {'f', 'L', 'a', 'C', 0x80, 0, 0, 34};
  auto bits = [](std::vector<Uint8>& v, std::uint64_t x, int w, int& fill) {
    for (int i = w - 1; i >= 0; i--) {
      if (fill == 0) v.push_back(0);
      v.back() |= Uint8(((x >> i) & 1) << (7 - fill));
      fill = (fill + 1) % 8;
    }
  };
  std::vector<Uint8> si;
  int fill = 0;
  bits(si, Uint64(n), 16, fill), bits(si, Uint64(n), 16, fill), bits(si, 0, 24, fill), bits(si, 0, 24, fill);
  bits(si, 44100, 20, fill), bits(si, 0, 3, fill), bits(si, 15, 5, fill), bits(si, Uint64(n), 36, fill);
  for (int i = 0; i < 16; i++) si.push_back(0);
  b.insert(b.end(), si.begin(), si.end());
  std::vector<Uint8> f = {0xff, 0xf8, 0x60, 0x08, 0x00, Uint8(n - 1)};
  Uint8 c8 = 0;
  for (Uint8 x : f) {
    c8 ^= x;
    for (int k = 0; k < 8; k++) c8 = Uint8(c8 & 0x80 ? (c8 << 1) ^ 0x07 : c8 << 1);
  }
  f.push_back(c8);
  f.push_back(0x02); // verbatim
  for (int i = 0; i < n; i++) {
    const Sint16 s = Sint16((i % 8) * 1000);
    f.push_back(Uint8(Uint16(s) >> 8)), f.push_back(Uint8(s));
  }
  Uint16 c16 = 0;
  for (Uint8 x : f) {
    c16 ^= Uint16(x << 8);
    for (int k = 0; k < 8; k++) c16 = Uint16(c16 & 0x8000 ? (c16 << 1) ^ 0x8005 : c16 << 1);
  }
  f.push_back(Uint8(c16 >> 8)), f.push_back(Uint8(c16));
  b.insert(b.end(), f.begin(), f.end());
  return b;
}

} // namespace

// a FLAC file with each of its bytes changed in turn: each one plays, or is
// refused with a reason of its own, not a message SDL left about its devices
TEST_F(Snd, MutatedFlacIsRefusedWithItsReason) {
  const std::vector<Uint8> good = flac(64);
  ASSERT_EQ(run([&] { nm::mp(text64(good), 0); }).out, M0) << "the FLAC made here does not play";
  nm::dlimits(3, 256);
  int refused = 0;
  for (size_t i = 0; i < good.size(); i++) {
    std::vector<Uint8> m = good;
    m[i] ^= 0xff;
    const res r = run([&] { nm::mp(text64(m), 0); });
    if (r.err.empty()) continue;
    refused++;
    EXPECT_EQ(r.err.find("audio device"), std::string::npos) << i << ": " << r.err;
    EXPECT_NE(r.err.substr(r.err.size() - 2), ": ") << i << ": " << r.err;
  }
  nm::dlimits(10, 1024);
  EXPECT_GT(refused, 0);
}
