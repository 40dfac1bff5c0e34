// recorded runs (tests/replay/*.keys) played into the editor one pass per
// frame, against digests of each frame's picture and of the editor's state
// (tests/replay/*.digests): a change of behaviour shows as the first frame
// whose digest changed. MIRUTERA_REPLAY_UPDATE=1 writes the digests anew;
// MIRUTERA_REPLAY_PNG=folder saves every frame's picture there to look at,
// MIRUTERA_REPLAY_STATES=1 prints every frame's state
#include <gtest/gtest.h>
#include <SDL_image.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "fakedlg.h"
#include "index.h"
#include "replay.h"
#include "script.h"
#include "util.h"

using namespace idx;

// 64-bit FNV-1a
static std::uint64_t fnv(const void* d, std::size_t n, std::uint64_t h = 0xcbf29ce484222325ull) {
  for (std::size_t i = 0; i < n; i++) h = (h ^ static_cast<const Uint8*>(d)[i]) * 0x100000001b3ull;
  return h;
}

// the picture's red, green and blue, pixel by pixel and row by row: neither
// the rows' padding nor a format's unused byte counts
static std::uint64_t picture(SDL_Surface* s) {
  std::uint64_t h = fnv(nullptr, 0);
  const SDL_PixelFormat* f = s->format;
  const bool quick = f->BytesPerPixel == 4 && !f->Rloss && !f->Gloss && !f->Bloss;
  Uint8 rgb[3 * SCREENSIZE[0]];
  for (int y = 0; y < SCREENSIZE[1]; y++) {
    const Uint8* row = static_cast<const Uint8*>(s->pixels) + y * s->pitch;
    for (int x = 0; x < SCREENSIZE[0]; x++) {
      Uint32 v;
      if (quick) {
        std::memcpy(&v, row + 4 * x, 4);
        rgb[3 * x] = Uint8((v & f->Rmask) >> f->Rshift);
        rgb[3 * x + 1] = Uint8((v & f->Gmask) >> f->Gshift);
        rgb[3 * x + 2] = Uint8((v & f->Bmask) >> f->Bshift);
      } else {
        rgba c = px(s, x, y);
        rgb[3 * x] = Uint8(c.r), rgb[3 * x + 1] = Uint8(c.g), rgb[3 * x + 2] = Uint8(c.b);
      }
    }
    h = fnv(rgb, sizeof rgb, h);
  }
  return h;
}

// what the editor holds
static std::string held() {
  std::ostringstream o;
  o << "cursor=" << pointer_x << "," << pointer_y << " pending=" << temp_p.x << "," << temp_p.y << " senpx=" << senpx
    << " pxx=" << pxx << " grid=" << editor_x << "x" << editor_y << " band=" << kaizodo_zero << "," << kaizodo_t
    << " mainloop=" << mainloop << " folder=" << outputfolder << " choosers=[";
  for (const std::string& t : fake::titles) o << t << ";";
  o << "] segs=" << p_list.size() << ":";
  for (const seg& s : p_list) o << " " << s[0].x << "," << s[0].y << "-" << s[1].x << "," << s[1].y;
  return o.str();
}

// and what a pass did outside: the presents, the rows it printed
static std::string state(const std::string& out, int shows) {
  std::string p;
  for (char c : out) p += c == '\n' ? ' ' : c;
  return held() + " shows=" + std::to_string(shows) + " printed=[" + p + "]";
}

static int shows;
static int counted(SDL_Window* w) {
  shows++;
  return SDL_UpdateWindowSurface(w);
}

struct step {
  std::uint64_t frame, state;
  std::string text;    // the state's text, for the failure message
  std::string printed; // what the pass wrote on stdout
};

// the start state, and one whole frame of it: the recording's first pass
// starts from a known picture, whatever ran before
static void fresh() {
  SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  fake::clear();
  reset();
  kaizodo_zero.clear(), kaizodo_t.clear();
  show = counted;
  frame();
}
static void done() {
  show = SDL_UpdateWindowSurface;
  fake::clear();
  mainloop = 1;
}

// the recording played from the start state, one pass per frame
static std::vector<step> play(const input::run& r, const std::string& pngs = "", const std::string& name = "") {
  std::vector<step> out;
  {
    scripted src("");
    input::play(r);
    fresh();
    for (std::size_t i = 0; input::step(); i++) {
      shows = 0;
      testing::internal::CaptureStdout();
      pass();
      const std::string printed = testing::internal::GetCapturedStdout();
      const std::string st = state(printed, shows);
      out.push_back({picture(screen), fnv(st.data(), st.size()), st, printed});
      if (!pngs.empty()) {
        char f[64];
        std::snprintf(f, sizeof f, "/%s-%03zu.png", name.c_str(), i);
        EXPECT_EQ(IMG_SavePNG(screen, (pngs + f).c_str()), 0) << IMG_GetError();
      }
    }
  }
  done();
  return out;
}

static std::string slurp(const std::string& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}
// every recording there is: a new .keys file is a new test
static std::vector<std::string> recordings() {
  std::vector<std::string> v;
  for (const auto& e : std::filesystem::directory_iterator(MIRUTERA_REPLAY))
    if (e.path().extension() == ".keys") v.push_back(e.path().stem().string());
  std::sort(v.begin(), v.end());
  return v;
}
static input::run recording(const std::string& name) {
  input::run r;
  const std::string text = slurp(std::string(MIRUTERA_REPLAY) + "/" + name + ".keys");
  EXPECT_FALSE(text.empty()) << name;
  EXPECT_EQ(input::parse(text, r), std::nullopt) << name;
  return r;
}

static std::string digests(const std::vector<step>& s, const input::run& r) {
  std::string o;
  char b[96];
  for (std::size_t i = 0; i < s.size(); i++) {
    std::snprintf(b, sizeof b, "frame %zu  frame=%016" PRIx64 " state=%016" PRIx64 "  # ", i, s[i].frame, s[i].state);
    o += b + input::line(r[i]) + "\n";
  }
  return o;
}

// the expected digests: frame number -> (picture, state)
static bool readdigests(const std::string& text, std::vector<std::pair<std::uint64_t, std::uint64_t>>& d) {
  std::istringstream in(text);
  std::string l;
  while (std::getline(in, l)) {
    l = l.substr(0, l.find('#'));
    if (l.find_first_not_of(" \t\r") == std::string::npos) continue;
    std::size_t n;
    unsigned long long f, s;
    if (std::sscanf(l.c_str(), "frame %zu frame=%llx state=%llx", &n, &f, &s) != 3 || n != d.size()) return false;
    d.push_back({f, s});
  }
  return !d.empty();
}

class Replay : public testing::TestWithParam<std::string> {
protected:
  static void SetUpTestSuite() { ASSERT_EQ(started(), 0) << SDL_GetError(); }
};

TEST_P(Replay, FramesAsRecorded) {
  const std::string base = std::string(MIRUTERA_REPLAY) + "/" + GetParam();
  const input::run r = recording(GetParam());
  ASSERT_FALSE(r.empty());
  ASSERT_EQ(screen->w, SCREENSIZE[0]);
  ASSERT_EQ(screen->h, SCREENSIZE[1]);
  const char* pngs = std::getenv("MIRUTERA_REPLAY_PNG");
  const std::vector<step> got = play(r, pngs ? pngs : "", GetParam());
  ASSERT_EQ(got.size(), r.size());
  if (std::getenv("MIRUTERA_REPLAY_STATES"))
    for (std::size_t i = 0; i < got.size(); i++) std::printf("%s %zu  %s\n", GetParam().c_str(), i, got[i].text.c_str());
  const char* up = std::getenv("MIRUTERA_REPLAY_UPDATE");
  if (up && std::string(up) == "1") {
    std::ofstream(base + ".digests", std::ios::binary) << digests(got, r);
    std::printf("rewrote %s.digests\n", base.c_str());
    return;
  }
  std::vector<std::pair<std::uint64_t, std::uint64_t>> want;
  ASSERT_TRUE(readdigests(slurp(base + ".digests"), want))
      << base << ".digests is missing or malformed (MIRUTERA_REPLAY_UPDATE=1 writes it)";
  for (std::size_t i = 0; i < got.size() && i < want.size(); i++) {
    const bool f = got[i].frame != want[i].first, s = got[i].state != want[i].second;
    if (!f && !s) continue;
    char b[160];
    std::snprintf(b, sizeof b, "%s: frame %zu (%s) first differs: %s%s%s", GetParam().c_str(), i, input::line(r[i]).c_str(),
                  f ? "frame digest" : "", f && s ? " and " : "", s ? "state digest" : "");
    FAIL() << b << "\n  frame: want " << std::hex << want[i].first << ", got " << got[i].frame << "\n  state: want "
           << want[i].second << ", got " << got[i].state << std::dec << "\n  state now: " << got[i].text
           << (i ? "\n  state before: " + got[i - 1].text : std::string());
  }
  EXPECT_EQ(got.size(), want.size()) << GetParam() << ": frames recorded and digests differ in number";
}

INSTANTIATE_TEST_SUITE_P(Recordings, Replay, testing::ValuesIn(recordings()),
                         [](const testing::TestParamInfo<std::string>& i) { return i.param; });

// the loop itself plays a recording: it waits when nothing is left to draw,
// and the source's wait brings the next frame. passes and frames need not
// pair, but the run ends where the frame by frame one did, having printed
// the same rows
TEST_P(Replay, LoopEndsWhereThePassesDid) {
  const input::run r = recording(GetParam());
  ASSERT_FALSE(r.empty());
  const std::vector<step> want = play(r);
  ASSERT_FALSE(want.empty());
  std::string rows;
  for (const step& s : want) rows += s.printed;
  scripted src("");
  input::play(r);
  fresh();
  testing::internal::CaptureStdout();
  loop();
  const std::string printed = testing::internal::GetCapturedStdout();
  const std::string end = held();
  done();
  EXPECT_FALSE(input::step()) << "the whole recording is read";
  EXPECT_EQ(want.back().text.substr(0, end.size() + 1), end + " ");
  EXPECT_EQ(printed, rows);
}

// --- the recording's text and the scripted source ---

TEST(Recording, Events) {
  struct {
    const char* text;
    Uint32 type;
    SDL_Keycode sym;
    int sc, mod, repeat;
    Uint8 win;
  } cases[] = {
      {"space", SDL_KEYDOWN, SDLK_SPACE, SDL_SCANCODE_SPACE, 0, 0, 0},
      {"lshift+space", SDL_KEYDOWN, SDLK_SPACE, SDL_SCANCODE_SPACE, KMOD_LSHIFT, 0, 0},
      {"rshift+b", SDL_KEYDOWN, SDLK_b, SDL_SCANCODE_B, KMOD_RSHIFT, 0, 0},
      {"lshift+rshift+caps+w", SDL_KEYDOWN, SDLK_w, SDL_SCANCODE_W, KMOD_LSHIFT | KMOD_RSHIFT | KMOD_CAPS, 0, 0},
      {"lshift+lshift", SDL_KEYDOWN, SDLK_LSHIFT, SDL_SCANCODE_LSHIFT, KMOD_LSHIFT, 0, 0},
      {"repeat+right", SDL_KEYDOWN, SDLK_RIGHT, SDL_SCANCODE_RIGHT, 0, 1, 0},
      {"release+esc", SDL_KEYUP, SDLK_ESCAPE, SDL_SCANCODE_ESCAPE, 0, 0, 0},
      {"w@z", SDL_KEYDOWN, SDLK_w, SDL_SCANCODE_Z, 0, 0, 0},
      {"0x446@w", SDL_KEYDOWN, 0x446, SDL_SCANCODE_W, 0, 0, 0},
      {"0x3b2@0x5", SDL_KEYDOWN, 0x3b2, SDL_SCANCODE_B, 0, 0, 0},
      {"comma@w", SDL_KEYDOWN, SDLK_COMMA, SDL_SCANCODE_W, 0, 0, 0},
      {"7", SDL_KEYDOWN, SDLK_7, SDL_SCANCODE_7, 0, 0, 0},
      {"0", SDL_KEYDOWN, SDLK_0, SDL_SCANCODE_0, 0, 0, 0},
      {"exposed", SDL_WINDOWEVENT, 0, 0, 0, 0, SDL_WINDOWEVENT_EXPOSED},
      {"focus-lost", SDL_WINDOWEVENT, 0, 0, 0, 0, SDL_WINDOWEVENT_FOCUS_LOST},
      {"close", SDL_WINDOWEVENT, 0, 0, 0, 0, SDL_WINDOWEVENT_CLOSE},
      {"quit", SDL_QUIT, 0, 0, 0, 0, 0},
      {"mouse", SDL_MOUSEMOTION, 0, 0, 0, 0, 0},
  };
  for (auto& c : cases) {
    input::run r;
    ASSERT_EQ(input::parse(c.text, r), std::nullopt) << c.text;
    ASSERT_EQ(r.size(), 1u) << c.text;
    ASSERT_EQ(r[0].size(), 1u) << c.text;
    const SDL_Event& e = r[0][0];
    EXPECT_EQ(e.type, c.type) << c.text;
    if (c.type == SDL_KEYDOWN || c.type == SDL_KEYUP) {
      EXPECT_EQ(e.key.keysym.sym, c.sym) << c.text;
      EXPECT_EQ(int(e.key.keysym.scancode), c.sc) << c.text;
      EXPECT_EQ(int(e.key.keysym.mod), c.mod) << c.text;
      EXPECT_EQ(int(e.key.repeat), c.repeat) << c.text;
      EXPECT_EQ(e.key.state, c.type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED) << c.text;
    }
    if (c.type == SDL_WINDOWEVENT) {
      EXPECT_EQ(e.window.event, c.win) << c.text;
    }
    // and written back as it was, but for a place given by number
    if (std::string(c.text) != "0x3b2@0x5") {
      EXPECT_EQ(input::line(r[0]), c.text);
    } else {
      EXPECT_EQ(input::line(r[0]), "0x3b2@b");
    }
  }
}

TEST(Recording, Lines) {
  input::run r;
  ASSERT_EQ(input::parse("right right  # two presses, one frame\n\n# only a comment\n.\nw *3\nquit\n", r), std::nullopt);
  ASSERT_EQ(r.size(), 6u);
  EXPECT_EQ(r[0].size(), 2u);
  EXPECT_TRUE(r[1].empty()); // "." is a frame with nothing in it
  for (int i = 2; i < 5; i++) EXPECT_EQ(input::line(r[i]), "w");
  EXPECT_EQ(input::line(r[1]), ".");
  EXPECT_EQ(input::line(r[0]), "right right");
  // what is wrong, and where
  for (auto [text, err] : {std::pair{"up\nfoo\n", "line 2: unknown event 'foo'"},
                           {"w *0", "line 1: bad count '*0'"},
                           {"w *x", "line 1: bad count '*x'"},
                           {"*3", "line 1: unknown event '*3'"},
                           {"shift+w", "line 1: unknown event 'shift+w'"},
                           {"lshift+", "line 1: unknown event 'lshift+'"},
                           {"w@", "line 1: unknown event 'w@'"},
                           {"\n\nw@nowhere", "line 3: unknown event 'w@nowhere'"}})
    EXPECT_EQ(input::parse(text, r), err) << text;
  // every frame of every recording reads back from its own line
  ASSERT_GE(recordings().size(), 3u);
  for (const std::string& name : recordings()) {
    const input::run rec = recording(name);
    ASSERT_FALSE(rec.empty());
    for (const input::frame& f : rec) {
      input::run again;
      ASSERT_EQ(input::parse(input::line(f), again), std::nullopt) << input::line(f);
      ASSERT_EQ(again.size(), 1u);
      EXPECT_EQ(input::line(again[0]), input::line(f));
      EXPECT_EQ(again[0].size(), f.size());
    }
  }
}

// the scripted source's queue: a frame per step, window events taken alone,
// keys forgotten, events put back, the wait stepping only when it is empty
TEST(Script, Queue) {
  input::run r;
  ASSERT_EQ(input::parse("right exposed space close\n.\nw", r), std::nullopt);
  input::play(r, 42);
  const input::ops& q = input::script;
  EXPECT_EQ(q.secs(), 42);
  SDL_Event e;
  EXPECT_EQ(q.poll(&e), 0); // nothing before the first step
  ASSERT_TRUE(input::step());
  EXPECT_EQ(input::waiting(), 4u);
  SDL_Event w[4];
  ASSERT_EQ(q.windows(w, 1), 1);
  EXPECT_EQ(w[0].window.event, SDL_WINDOWEVENT_EXPOSED);
  ASSERT_EQ(q.windows(w + 1, 3), 1);
  EXPECT_EQ(w[1].window.event, SDL_WINDOWEVENT_CLOSE);
  EXPECT_EQ(q.windows(w, 4), 0);
  EXPECT_EQ(input::waiting(), 2u); // the keys stay
  q.push(&w[1]);
  q.forget(); // the keys go, the close stays
  ASSERT_EQ(input::waiting(), 1u);
  ASSERT_EQ(q.poll(&e), 1);
  EXPECT_EQ(e.type, Uint32(SDL_WINDOWEVENT));
  EXPECT_EQ(q.poll(&e), 0);
  EXPECT_EQ(q.wait(1000), 0); // steps into the empty frame
  q.push(&w[0]);
  EXPECT_EQ(q.wait(1000), 1); // something waits: no step
  EXPECT_EQ(q.poll(&e), 1);
  EXPECT_EQ(q.wait(1000), 1); // the last frame
  ASSERT_EQ(q.poll(&e), 1);
  EXPECT_EQ(e.key.keysym.sym, SDLK_w);
  EXPECT_EQ(q.wait(1000), 0);
  EXPECT_FALSE(input::step());
}

// a frame that comes while the chooser is open: its window events draw the
// window again, its keys are dropped as the chooser closes, and its close
// request is kept for the next pass
TEST(Script, AFrameWhileTheChooserIsOpen) {
  ASSERT_EQ(started(), 0) << SDL_GetError();
  ASSERT_TRUE(dlg::meanwhile);
  scripted src("b\nexposed right close");
  fresh();
  static int during;
  during = -1;
  fake::during = [] {
    EXPECT_TRUE(input::step());
    const int before = shows;
    dlg::meanwhile();
    during = shows - before;
  };
  ASSERT_TRUE(input::step());
  pass();
  EXPECT_EQ(fake::titles.size(), 1u);
  EXPECT_EQ(during, 1) << "drawn again while the chooser was open";
  EXPECT_EQ(input::waiting(), 1u) << "the close, and no key";
  EXPECT_EQ(mainloop, 1);
  pass();
  EXPECT_EQ(mainloop, 0);
  EXPECT_EQ(pointer_x, 0);
  done();
}
