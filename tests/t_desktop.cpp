// the editor among the desktop's things: its command line, text input, and
// the keyboard it finds after a modal dialog
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "args.h"
#include "fakedlg.h"
#include "index.h"
#include "replay.h"
#include "util.h"

using namespace idx;

// option -> which stream, its first line, the status; no display is needed
TEST(Args, Table) {
  struct {
    std::vector<const char*> argv;
    int run, status;
    const char* out1; // first line on stdout ("" none)
    const char* err;  // the whole of stderr
    const char* file = ""; // the drawing to open
  } cases[] = {
      {{"mirutera"}, 1, 0, "", ""},
      {{"mirutera", "--help"}, 0, 0, "Usage: mirutera [--help | --version | FILE]", ""},
      {{"mirutera", "--version"}, 0, 0, "mirutera 1.0", ""},
      {{"mirutera", "--foo"}, 0, 2, "", "mirutera: unknown option '--foo' (try 'mirutera --help')\n"},
      {{"mirutera", "-h"}, 0, 2, "", "mirutera: unknown option '-h' (try 'mirutera --help')\n"},
      {{"mirutera", "x"}, 1, 0, "", "", "x"},
      {{"mirutera", "--", "-x.svg"}, 1, 0, "", "", "-x.svg"},
      {{"mirutera", "--"}, 1, 0, "", ""},
      {{"mirutera", "x", "y"}, 0, 2, "", "mirutera: unexpected argument 'y' (try 'mirutera --help')\n"},
      {{"mirutera", "--", "x", "y"}, 0, 2, "", "mirutera: unexpected argument 'y' (try 'mirutera --help')\n"},
      {{"mirutera", "-"}, 0, 2, "", "mirutera: unexpected argument '-' (try 'mirutera --help')\n"},
      {{"mirutera", "--help", "x"}, 0, 2, "", "mirutera: unexpected argument 'x' (try 'mirutera --help')\n"},
      {{"mirutera", "--version", "--help"}, 0, 2, "",
       "mirutera: unexpected argument '--help' (try 'mirutera --help')\n"},
      {{"mirutera", "x", "--help"}, 0, 2, "", "mirutera: unexpected argument '--help' (try 'mirutera --help')\n"},
      // "--" ends the options: what follows is the file, dashes or not
      {{"mirutera", "--", "--help"}, 1, 0, "", "", "--help"},
      {{"mirutera", "--", "-"}, 0, 2, "", "mirutera: unexpected argument '-' (try 'mirutera --help')\n"},
      {{"mirutera", "--", "--"}, 1, 0, "", "", "--"},
  };
  for (auto& c : cases) {
    const std::string what = c.argv.size() > 1 ? c.argv[1] : "(none)";
    args::result r = args::parse(static_cast<int>(c.argv.size()), c.argv.data());
    EXPECT_EQ(r.run, c.run) << what;
    EXPECT_EQ(r.status, c.status) << what;
    EXPECT_EQ(r.out.substr(0, r.out.find('\n')), c.out1) << what;
    EXPECT_EQ(r.err, c.err) << what;
    EXPECT_EQ(r.file, c.file) << what;
    if (!r.out.empty()) {
      EXPECT_EQ(r.out.back(), '\n') << what;
    }
  }
}

// --version as GNU programs give it: the name and version, then who holds
// the copyright and under which licence
TEST(Args, VersionCarriesCopyright) {
  const char* argv[] = {"mirutera", "--version"};
  const std::string v = args::parse(2, argv).out;
  EXPECT_EQ(v.substr(0, v.find('\n')), "mirutera 1.0");
  EXPECT_NE(v.find("\nCopyright (C) 2026 The Mirutera authors\n"), std::string::npos) << v;
  EXPECT_NE(v.find("\nLicense: Expat (MIT)"), std::string::npos) << v;
  // the help ends by saying where bugs go
  const std::string h = args::help();
  EXPECT_NE(h.find("\nReporting bugs: "), std::string::npos);
}

// the help's lines as a terminal shows them: each key with what it does,
// where the files go, each exit status; whole lines, in the order read
TEST(Args, HelpTellsKeysFilesAndStatuses) {
  const std::string h = args::help();
  std::vector<std::string> lines;
  for (std::size_t at = 0, nl; (nl = h.find('\n', at)) != std::string::npos; at = nl + 1)
    lines.push_back(h.substr(at, nl - at));
  const std::vector<std::vector<std::string>> blocks = {
      {"Keys:",
       "  arrow keys            move the cursor one point",
       "  Space                 pick the first point; again: join it to the cursor",
       "  left Shift + Space    cancel the first point, or remove the segments at the cursor",
       "  Escape                clear the drawing, the grid and the cursor",
       "  W                     next line thickness (1 to 9)",
       "  S                     next export multiplier (1 to 16)",
       "  B                     export as PNG, white lines on blue",
       "  left Shift + B        export as PNG, the blue transparent",
       "  Ctrl + Z              undo the last change (a segment, a removal, Escape)",
       "  Ctrl + Shift + Z      redo what was undone (also Ctrl + Y)",
       "  Ctrl + S              save the drawing as SVG (the first time, choose the file)",
       "  Ctrl + Shift + S      save the drawing under a new name",
       "  Ctrl + O              open a saved drawing",
       ""},
      {"Files: an export asks for a folder and writes SECONDS.png there (the time in",
       "seconds since 1970), or SECONDS-2.png and so on when the name is taken.",
       "When a segment is removed, the row of its first point is printed on stdout."},
      {"Exit status: 0 when the window is closed or on SIGTERM, SIGINT or SIGHUP;",
       "status 1 when start-up fails (no display, for instance), when the display",
       "goes away while it runs, or when this text cannot be written; and 2 for a",
       "wrong command line."},
  };
  for (const auto& b : blocks) {
    auto at = std::search(lines.begin(), lines.end(), b.begin(), b.end());
    EXPECT_NE(at, lines.end()) << "lines from: " << b.front();
  }
  // the blocks in that order, the statuses last but for where bugs go
  auto where = [&](const std::string& l) { return std::find(lines.begin(), lines.end(), l) - lines.begin(); };
  EXPECT_LT(where("Keys:"), where(blocks[1].front()));
  EXPECT_LT(where(blocks[1].front()), where(blocks[2].front()));
  const auto end = where(blocks[2].back());
  ASSERT_LT(end + 2, lines.size());
  EXPECT_EQ(lines[end + 1], "");
  EXPECT_EQ(lines[end + 2].rfind("Reporting bugs: ", 0), 0u) << lines[end + 2];
  EXPECT_EQ(lines.size(), end + 4u) << "the bugs' paragraph is two lines, the last";
}

// after a dialog: no key that reached the window meanwhile acts, no Shift
// released over the dialog is held, text input is off
class AfterDialog : public testing::Test {
protected:
  static void SetUpTestSuite() { ASSERT_EQ(started(), 0) << SDL_GetError(); }
  void SetUp() override {
    fake::clear();
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    SDL_SetModState(KMOD_NONE);
    reset();
  }
  void TearDown() override {
    fake::clear();
    SDL_SetModState(KMOD_NONE);
  }
  static void press(SDL_Keycode k, Uint16 mod) { input::press(k, SDL_SCANCODE_UNKNOWN, mod); }
  // what may happen while the dialog has the keyboard
  static void meanwhile() {
    press(SDLK_SPACE, KMOD_LSHIFT); // went to the editor's window, unread
    press(SDLK_RIGHT, KMOD_NONE);
    SDL_SetModState(static_cast<SDL_Keymod>(KMOD_LSHIFT | KMOD_CAPS)); // its release never seen
    SDL_StartTextInput();
  }
  static void check(const char* what) {
    EXPECT_FALSE(SDL_IsTextInputActive()) << what;
    EXPECT_EQ(SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_KEYDOWN, SDL_KEYUP), 0) << what;
    EXPECT_EQ(SDL_GetModState() & KMOD_SHIFT, 0) << what;
    EXPECT_NE(SDL_GetModState() & KMOD_CAPS, 0) << what << ": a lock stays as it is";
  }
};

TEST_F(AfterDialog, Chooser) {
  fake::during = meanwhile;
  fake::answer.reset(); // cancelled
  p_list = {seg{pt{0, 0}, pt{1, 1}}};
  keysh = 1;
  exportpng();
  ASSERT_EQ(fake::titles.size(), 1u);
  check("after the chooser");
  // the next frame: a plain Space picks a point, the queued keys did nothing
  press(SDLK_SPACE, SDL_GetModState());
  frame();
  EXPECT_EQ(keysh, 0);
  EXPECT_EQ(temp_p, (pt{0, 0}));
  EXPECT_EQ(p_list.size(), 1u);
}

TEST_F(AfterDialog, ErrorBox) {
  fake::during = meanwhile;
  fake::answer = "/nonexistent-folder-of-mirutera";
  testing::internal::CaptureStderr();
  exportpng();
  testing::internal::GetCapturedStderr();
  ASSERT_EQ(fake::errors.size(), 1u);
  check("after the error box");
}
