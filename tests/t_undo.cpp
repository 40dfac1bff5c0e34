// undo and redo: a recording with Ctrl+Z and its redos ends in the state,
// the picture and the later behaviour of the same recording with the
// undone presses left out; the kept tiles and the index follow
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "fakedlg.h"
#include "index.h"
#include "keytab.h"
#include "replay.h"
#include "script.h"
#include "util.h"

using namespace idx;

namespace {

struct result {
  std::string state, printed;
  std::vector<Uint8> picture, fresh; // the last frame, and its state drawn afresh
};

std::vector<Uint8> pixels() {
  const Uint8* p = static_cast<const Uint8*>(screen->pixels);
  return {p, p + std::size_t(screen->pitch) * screen->h};
}

// the recording from the start state, one pass a frame, then two empty
// frames so that the last change shows
result play(const std::string& keys) {
  input::run r;
  EXPECT_EQ(input::parse(keys + "\n.\n.\n", r), std::nullopt) << keys;
  result out;
  {
    scripted src("");
    input::play(r);
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    fake::clear();
    reset();
    frame();
    testing::internal::CaptureStdout();
    while (input::step()) pass();
    out.printed = testing::internal::GetCapturedStdout();
  }
  out.state = stateline();
  out.picture = pixels();
  plaindraw = 1;
  paint();
  plaindraw = 0;
  out.fresh = pixels();
  fake::clear();
  mainloop = 1;
  return out;
}

class Undo : public testing::Test {
protected:
  static void SetUpTestSuite() { ASSERT_EQ(started(), 0) << SDL_GetError(); }
  void SetUp() override { dialogs = fake::dialogs; }
  void TearDown() override { dialogs = fake::dialogs; }
};

// "a|b|c": one frame each
std::string frames(const char* t) {
  std::string s = t;
  for (char& c : s)
    if (c == '|') c = '\n';
  return s;
}

TEST_F(Undo, EndsAsWithoutTheUndonePresses) {
  // what a segment needs: a first point, a move, the second
  const std::string seg1 = "space|right|space|", seg2 = "down|space|right|space|", seg3 = "down|down|space|left|space|";
  struct {
    std::string with, without;
    const char* rows; // what the recording with undo printed
  } cases[] = {
      {"lctrl+z", ".", ""},                                             // nothing to undo
      {seg1 + "lctrl+z", "space|right", ""},                            // the first point pending again
      {seg1 + "lctrl+z|lctrl+lshift+z", seg1, ""},                      // redone
      {seg1 + "lctrl+z|lctrl+y", seg1, ""},                             // redone by Ctrl+Y
      {seg1 + "lctrl+z|rctrl+rshift+z", seg1, ""},                      // either Ctrl and Shift
      {seg1 + seg2 + seg3 + "lctrl+z|lctrl+z", seg1 + "down|" + "space|right|down|down|left", ""},
      {seg1 + seg2 + seg3 + "lctrl+z|lctrl+z|lctrl+z|lctrl+y|lctrl+y", seg1 + seg2 + "down|down|left", ""},
      // a removal undone: the segment drawn again; its row stays printed
      {seg1 + "lshift+space|lctrl+z", seg1, "0 "},
      {seg1 + "lshift+space|lctrl+z|lctrl+y", seg1 + "lshift+space", "0 "},
      // several removed at once, and one found again that was removed before:
      // only the one removed then comes back
      {seg1 + "space|left|space|right|lshift+space|lctrl+z", seg1 + "space|left|space|right", "0 0 "},
      {seg1 + "lshift+space|space|space|lshift+space|lctrl+z", seg1 + "lshift+space|space|space", "0 0 -1 "},
      // Shift+Space that cancels a first point, or finds nothing, is no step
      {seg1 + "space|lshift+space|lctrl+z", seg1 + "space|lshift+space|lctrl+z", ""},
      {seg1 + "space|lshift+space|lctrl+z", "space|right", ""},
      {seg1 + "down|lshift+space|lctrl+z", "space|right|down", ""},
      // Escape's reset undone: segments, grid, cursor and pending point back
      {seg1 + seg2 + "right|right|right|right|space|esc|lctrl+z", seg1 + seg2 + "right|right|right|right|space", ""},
      {seg1 + seg2 + "esc|down|lctrl+z|lctrl+y", seg1 + seg2 + "esc|down|esc", ""},
      {seg1 + "esc|" + seg2 + "lctrl+z|lctrl+z", seg1, ""},
      {"right|esc|lctrl+z", "right", ""},
      {"esc|lctrl+z", "esc", ""}, // Escape at the start changes nothing
      // a new change drops what could have been redone
      {seg1 + "lctrl+z|space|lctrl+y", seg1, ""},
      // a first point picked is no change: the redo list stays
      {seg1 + seg2 + "lctrl+z|lctrl+z|lctrl+y|space|lctrl+y", seg1 + seg2, ""},
      // W and S are no steps: undo passes them
      {seg1 + "w|s|lctrl+z", "space|right|w|s", ""},
      // with Ctrl held the keys do nothing of their own
      {seg1 + "lctrl+w|lctrl+right|lctrl+space|lctrl+esc|lctrl+down|lctrl+lshift+space|lctrl+b|lctrl+lshift+b", seg1,
       ""},
      {seg1 + "lctrl+0x44f@z", "space|right", ""}, // by its place where the layout gives no Latin letter
      // Space and Escape in the frame with Ctrl+Z: they come first
      {seg1 + "space|space lctrl+z", seg1 + "space", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.with);
    const result a = play(frames(c.with.c_str())), b = play(frames(c.without.c_str()));
    std::string p = a.printed;
    for (char& ch : p)
      if (ch == '\n') ch = ' ';
    EXPECT_EQ(a.state, b.state) << c.with;
    EXPECT_EQ(p, c.rows) << c.with;
    EXPECT_TRUE(a.picture == b.picture) << c.with << ": the picture differs";
    EXPECT_TRUE(a.picture == a.fresh) << c.with << ": the picture differs from the state drawn afresh";
    // and it goes on as the other would: a removal where the last change was
    const result a2 = play(frames((c.with + "|lshift+space|up|lshift+space|left|lshift+space").c_str())),
                 b2 = play(frames((c.without + "|lshift+space|up|lshift+space|left|lshift+space").c_str()));
    EXPECT_EQ(a2.state, b2.state) << c.with << ", then removals";
    EXPECT_TRUE(a2.picture == a2.fresh) << c.with << ", then removals: the picture differs from the state drawn afresh";
  }
}

// the key table: one row per key and modifiers, each with a name the
// recordings know, and a help line for every command
TEST(KeyTable, RowsAreDistinctAndNamed) {
  for (std::size_t i = 0; i < keytab::COUNT; i++) {
    const keytab::key& k = keytab::TABLE[i];
    EXPECT_TRUE((k.flag != nullptr) != (k.c != keytab::NOCMD)) << k.name << ": a flag or a command";
    for (std::size_t j = 0; j < i; j++)
      EXPECT_FALSE(keytab::TABLE[j].sym == k.sym && keytab::TABLE[j].mods == k.mods) << k.name << " twice";
    input::run r;
    EXPECT_EQ(input::parse(k.name, r), std::nullopt) << k.name;
    if (r.size() == 1 && r[0].size() == 1) {
      SDL_Keysym s = r[0][0].key.keysym;
      s.mod = Uint16(k.mods == keytab::PLAIN ? 0 : k.mods == keytab::CTRL ? KMOD_LCTRL : KMOD_LCTRL | KMOD_LSHIFT);
      EXPECT_EQ(keytab::of(s), &k) << k.name;
    }
  }
  // the help names every command's keys
  const std::string h = keytab::helptext();
  for (const char* c : {"Ctrl + Z", "Ctrl + Shift + Z", "Ctrl + Y", "Ctrl + S", "Ctrl + Shift + S", "Ctrl + O"})
    EXPECT_NE(h.find(c), std::string::npos) << c;
}

} // namespace
