// recorded runs (tests/replay/*.keys) played into the editor one pass per
// frame, against digests of each frame's picture and of the editor's state
// (tests/replay/*.digests): a change of behaviour shows as the first frame
// whose digest changed. MIRUTERA_REPLAY_UPDATE=1 writes the digests anew;
// MIRUTERA_REPLAY_PNG=folder saves every frame's picture there to look at,
// MIRUTERA_REPLAY_STATES=1 prints every frame's state
#include <gtest/gtest.h>
#include <SDL_image.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "fakedlg.h"
#include "index.h"
#include "input.h"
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

// what the editor holds after a pass, and what the pass did outside: the
// rows it printed, the presents, the choosers opened
static std::string state(const std::string& out, int shows) {
  std::ostringstream o;
  o << "cursor=" << pointer_x << "," << pointer_y << " pending=" << temp_p.x << "," << temp_p.y << " senpx=" << senpx
    << " pxx=" << pxx << " grid=" << editor_x << "x" << editor_y << " band=" << kaizodo_zero << "," << kaizodo_t
    << " mainloop=" << mainloop << " folder=" << outputfolder << " choosers=[";
  for (const std::string& t : fake::titles) o << t << ";";
  o << "]"
    << " shows=" << shows << " printed=[";
  for (char c : out) o << (c == '\n' ? ' ' : c);
  o << "] segs=" << p_list.size() << ":";
  for (const seg& s : p_list) o << " " << s[0].x << "," << s[0].y << "-" << s[1].x << "," << s[1].y;
  return o.str();
}

static int shows;
static int counted(SDL_Window* w) {
  shows++;
  return SDL_UpdateWindowSurface(w);
}

struct step {
  std::uint64_t frame, state;
  std::string text; // the state's text, for the failure message
};

// the recording played from the start state, one pass per frame. before it
// one whole frame, so that its first pass starts from a known picture
static std::vector<step> play(const in::run& r, const std::string& pngs = "", const std::string& name = "") {
  SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  fake::clear();
  reset();
  kaizodo_zero.clear(), kaizodo_t.clear();
  std::vector<step> out;
  {
    scripted src("");
    in::play(r);
    show = counted;
    frame();
    for (std::size_t i = 0; in::step(); i++) {
      shows = 0;
      testing::internal::CaptureStdout();
      pass();
      const std::string printed = testing::internal::GetCapturedStdout();
      const std::string st = state(printed, shows);
      out.push_back({picture(screen), fnv(st.data(), st.size()), st});
      if (!pngs.empty()) {
        char f[64];
        std::snprintf(f, sizeof f, "/%s-%03zu.png", name.c_str(), i);
        EXPECT_EQ(IMG_SavePNG(screen, (pngs + f).c_str()), 0) << IMG_GetError();
      }
    }
  }
  show = SDL_UpdateWindowSurface;
  fake::clear();
  mainloop = 1;
  return out;
}

static std::string slurp(const std::string& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

static std::string digests(const std::vector<step>& s, const in::run& r) {
  std::string o;
  char b[96];
  for (std::size_t i = 0; i < s.size(); i++) {
    std::snprintf(b, sizeof b, "frame %zu  frame=%016" PRIx64 " state=%016" PRIx64 "  # ", i, s[i].frame, s[i].state);
    o += b + in::line(r[i]) + "\n";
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

class Replay : public testing::TestWithParam<const char*> {
protected:
  static void SetUpTestSuite() { ASSERT_EQ(started(), 0) << SDL_GetError(); }
};

TEST_P(Replay, FramesAsRecorded) {
  const std::string base = std::string(MIRUTERA_REPLAY) + "/" + GetParam();
  const std::string keys = slurp(base + ".keys");
  ASSERT_FALSE(keys.empty()) << base << ".keys";
  in::run r;
  ASSERT_EQ(in::parse(keys, r), "") << base << ".keys";
  ASSERT_EQ(screen->w, SCREENSIZE[0]);
  ASSERT_EQ(screen->h, SCREENSIZE[1]);
  const char* pngs = std::getenv("MIRUTERA_REPLAY_PNG");
  const std::vector<step> got = play(r, pngs ? pngs : "", GetParam());
  ASSERT_EQ(got.size(), r.size());
  if (std::getenv("MIRUTERA_REPLAY_STATES"))
    for (std::size_t i = 0; i < got.size(); i++) std::printf("%s %zu  %s\n", GetParam(), i, got[i].text.c_str());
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
    std::snprintf(b, sizeof b, "%s: frame %zu (%s) first differs: %s%s%s", GetParam(), i, in::line(r[i]).c_str(),
                  f ? "frame digest" : "", f && s ? " and " : "", s ? "state digest" : "");
    FAIL() << b << "\n  frame: want " << std::hex << want[i].first << ", got " << got[i].frame << "\n  state: want "
           << want[i].second << ", got " << got[i].state << std::dec << "\n  state now: " << got[i].text
           << (i ? "\n  state before: " + got[i - 1].text : std::string());
  }
  EXPECT_EQ(got.size(), want.size()) << GetParam() << ": frames recorded and digests differ in number";
}

INSTANTIATE_TEST_SUITE_P(Recordings, Replay, testing::Values("draw", "remove", "window"),
                         [](const testing::TestParamInfo<const char*>& i) { return std::string(i.param); });
