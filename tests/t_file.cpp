// the drawing as a file, from the editor's side: Ctrl+S through the chooser
// the first time and then over the same file, Ctrl+Shift+S, Ctrl+O and its
// undo; a save over a file keeps its permissions and leaves no temporary; a
// failure says why and leaves the drawing; every recording with a save and
// a reopen put in at any frame goes on with the same frames and rows
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "doc.h"
#include "save.h"
#include "fakedlg.h"
#include "index.h"
#include "internal.h"
#include "replay.h"
#include "script.h"
#include "util.h"

using namespace idx;
namespace fs = std::filesystem;

namespace {

// the picture's pixels, a word at a time
std::uint64_t fnv(const SDL_Surface* s) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (int y = 0; y < s->h; y++) {
    const Uint8* p = static_cast<const Uint8*>(s->pixels) + std::size_t(y) * s->pitch;
    for (int i = 0; i + 8 <= s->w * 4; i += 8) {
      std::uint64_t v;
      std::memcpy(&v, p + i, 8);
      h = (h ^ v) * 0x100000001b3ull;
    }
  }
  return h;
}


class File : public testing::Test {
protected:
  static void SetUpTestSuite() { ASSERT_EQ(started(), 0) << SDL_GetError(); }
  fs::path tmp;
  void SetUp() override {
    tmp = fs::temp_directory_path() / ("mirutera-file-" + std::to_string(getpid()));
    fs::remove_all(tmp);
    fs::create_directories(tmp);
    dialogs = fake::dialogs;
    fake::clear();
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    reset();
    frame();
  }
  void TearDown() override {
    fake::clear();
    mainloop = 1;
    std::error_code ec;
    fs::permissions(tmp, fs::perms::owner_all, ec);
    fs::remove_all(tmp);
  }
};

const char* const DRAWING = "space|right|space|down|down|space|right|right|space|w|s|lshift+space|left|space|up";

TEST_F(File, SaveThenSaveAgainThenSaveAsThenOpen) {
  passed(DRAWING);
  const std::string want = stateline();
  const fs::path a = tmp / "a.svg", b = tmp / "b.svg";
  fake::fileanswer = a.string();
  passed("lctrl+s");
  ASSERT_EQ(fake::titles.size(), 1u);
  EXPECT_EQ(fake::titles[0], "線画を保存：ファイル名を決めてください");
  EXPECT_EQ(fake::names[0], "1700000000.svg") << "the time as the proposed name";
  ASSERT_TRUE(fs::exists(a));
  EXPECT_EQ(core.note.text, "保存しました");
  doc::state d;
  ASSERT_EQ(doc::load(a.string(), d), std::nullopt);
  EXPECT_EQ(d.list.size(), p_list.size());
  EXPECT_TRUE(std::equal(d.list.begin(), d.list.end(), p_list.begin()));
  // again: to the same file, no chooser; the file's permissions kept
  fs::permissions(a, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  passed("right|space|space|lctrl+s");
  EXPECT_EQ(fake::titles.size(), 1u);
  ASSERT_EQ(doc::load(a.string(), d), std::nullopt);
  EXPECT_EQ(d.list.size(), p_list.size());
  EXPECT_EQ(fs::status(a).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  const std::string saved = stateline();
  // under a new name, opened where the last one is, proposing its name
  fake::fileanswer = b.string();
  passed("lctrl+lshift+s");
  ASSERT_EQ(fake::titles.size(), 2u);
  EXPECT_EQ(fake::titles[1], "別の名前で保存：ファイル名を決めてください");
  EXPECT_EQ(fake::froms[1], tmp.string());
  EXPECT_EQ(fake::names[1], "a.svg");
  EXPECT_TRUE(fs::exists(b));
  EXPECT_EQ(core.path, b.string());
  // nothing left beside the files
  std::vector<std::string> there;
  for (const auto& e : fs::directory_iterator(tmp)) there.push_back(e.path().filename().string());
  std::sort(there.begin(), there.end());
  EXPECT_EQ(there, (std::vector<std::string>{"a.svg", "b.svg"}));
  // Escape, then the first file opened: the drawing as it was saved there
  passed("esc");
  fake::fileanswer = a.string();
  passed("lctrl+o|.");
  ASSERT_EQ(fake::titles.size(), 3u);
  EXPECT_EQ(fake::titles[2], "線画を開く：ファイルを選んでください");
  EXPECT_EQ(stateline(), saved);
  EXPECT_EQ(core.path, a.string());
  EXPECT_FALSE(dirty());
  // and Ctrl+Z brings back the drawing the file replaced
  passed("lctrl+z|.");
  EXPECT_EQ(stateline(), "cursor=0,0 pending=-1,-1 senpx=2 pxx=2 grid=4x6 segs=0:");
  EXPECT_EQ(core.path, b.string());
  passed("lctrl+y|.");
  EXPECT_EQ(stateline(), saved);
  (void)want;
}

TEST_F(File, CancelledChoosersChangeNothing) {
  passed(DRAWING);
  const std::string want = stateline();
  passed("lctrl+s|lctrl+lshift+s|lctrl+o");
  EXPECT_EQ(fake::titles.size(), 3u);
  EXPECT_EQ(stateline(), want);
  EXPECT_TRUE(core.path.empty());
  EXPECT_TRUE(fs::is_empty(tmp));
  EXPECT_TRUE(fake::errors.empty());
}

// a failure: one English line with the reason, a box in Japanese, the
// drawing and its file as they were
TEST_F(File, FailuresSayWhyAndKeepTheDrawing) {
  passed(DRAWING);
  const std::string want = stateline();
  fs::create_directories(tmp / "ro");
  fs::permissions(tmp / "ro", fs::perms::owner_read | fs::perms::owner_exec);
  std::ofstream(tmp / "bad.svg") << "<svg xmlns='http://www.w3.org/2000/svg'/>";
  std::ofstream(tmp / "cut.svg") << "<?xml version='1.0'?><svg";
  struct {
    const char* keys;
    std::string answer;
    const char* line; // the start of the stderr line
    const char* box;  // the start of the box's text
  } cases[] = {
      {"lctrl+s", (tmp / "nowhere" / "x.svg").string(), "mirutera: cannot save ", "保存できませんでした。"},
      {"lctrl+o", (tmp / "bad.svg").string(), "mirutera: cannot open ", "開けませんでした。"},
      {"lctrl+o", (tmp / "cut.svg").string(), "mirutera: cannot open ", "開けませんでした。"},
      {"lctrl+o", (tmp / "none.svg").string(), "mirutera: cannot open ", "開けませんでした。"},
      {"lctrl+o", tmp.string(), "mirutera: cannot open ", "開けませんでした。"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    fake::errors.clear();
    fake::fileanswer = c.answer;
    testing::internal::CaptureStderr();
    passed(c.keys);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind(c.line, 0), 0u) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    ASSERT_EQ(fake::errors.size(), 1u);
    EXPECT_EQ(fake::errors[0].rfind(c.box, 0), 0u) << fake::errors[0];
    EXPECT_NE(fake::errors[0].find("描画はそのまま残っています。"), std::string::npos);
    EXPECT_EQ(stateline(), want);
    EXPECT_TRUE(core.path.empty());
  }
  if (geteuid() != 0) { // root writes anywhere: a read-only folder refuses only others
    fake::errors.clear();
    fake::fileanswer = (tmp / "ro" / "x.svg").string();
    testing::internal::CaptureStderr();
    passed("lctrl+s");
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Permission denied"), std::string::npos) << err;
    EXPECT_EQ(fake::errors.size(), 1u);
    EXPECT_TRUE(fs::is_empty(tmp / "ro"));
  }
}

// a save over a file that fails half way (the disk full) leaves the old
// file whole, as it was, and nothing beside it
TEST_F(File, AFailedSaveLeavesTheOldFile) {
  passed(DRAWING);
  const fs::path a = tmp / "a.svg";
  fake::fileanswer = a.string();
  passed("lctrl+s");
  std::ifstream in(a, std::ios::binary);
  const std::string old{std::istreambuf_iterator<char>(in), {}};
  ASSERT_FALSE(old.empty());
  passed("right|space|space");
  static long room;
  room = 100; // bytes the disk takes before it is full
  const auto was = save::writefn;
  save::writefn = [](int fd, const void* d, size_t n) -> long {
    if (room <= 0) return errno = ENOSPC, -1L;
    const long k = long(::write(fd, d, std::min<size_t>(n, size_t(room))));
    room -= k;
    return k;
  };
  testing::internal::CaptureStderr();
  passed("lctrl+s");
  const std::string err = testing::internal::GetCapturedStderr();
  save::writefn = was;
  EXPECT_NE(err.find("No space left on device"), std::string::npos) << err;
  ASSERT_EQ(fake::errors.size(), 1u);
  std::ifstream again(a, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(again), {}), old);
  std::vector<std::string> there;
  for (const auto& e : fs::directory_iterator(tmp)) there.push_back(e.path().filename().string());
  EXPECT_EQ(there, std::vector<std::string>{"a.svg"});
  EXPECT_TRUE(dirty()) << "the change is in no file";
}

// a file reached through a link: the file the link names is written, the
// link stays
TEST_F(File, SavingThroughALinkKeepsTheLink) {
  fs::create_directories(tmp / "real");
  std::ofstream(tmp / "real" / "d.svg") << "old";
  fs::create_symlink(tmp / "real" / "d.svg", tmp / "link.svg");
  passed(DRAWING);
  fake::fileanswer = (tmp / "link.svg").string();
  passed("lctrl+s");
  EXPECT_TRUE(fake::errors.empty());
  EXPECT_TRUE(fs::is_symlink(tmp / "link.svg"));
  doc::state d;
  EXPECT_EQ(doc::load((tmp / "real" / "d.svg").string(), d), std::nullopt);
  EXPECT_EQ(d.list.size(), p_list.size());
}

// a save and a reopen put in before any frame of every recording without
// undo: the frames after it and the rows printed are those of the
// recording alone
TEST_F(File, RecordingsGoOnAsBeforeASaveAndAReopen) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(MIRUTERA_REPLAY))
    if (e.path().extension() == ".keys") names.push_back(e.path().string());
  ASSERT_GE(names.size(), 3u);
  std::sort(names.begin(), names.end());
  const fs::path f = tmp / "d.svg";
  for (const std::string& n : names) {
    std::ifstream in(n);
    const std::string text{std::istreambuf_iterator<char>(in), {}};
    // the file holds the drawing, not its history: a recording with undo
    // goes on otherwise after an open, as it would in any editor
    if (text.find("ctrl+") != std::string::npos) continue;
    input::run r;
    ASSERT_EQ(input::parse(text, r), std::nullopt) << n;
    // each frame's picture, state and rows, straight through
    auto run = [&](std::size_t at, std::vector<std::string>& out) {
      scripted src("");
      input::play(r);
      fake::clear();
      reset();
      frame();
      out.clear();
      for (std::size_t i = 0;; i++) {
        if (i == at) {
          fake::fileanswer = f.string();
          savefile(true);
          ASSERT_TRUE(openpath(f.string()));
          fake::clear();
          core.note.text.clear(), core.note.id++; // the note "saved" aside: the drawing's frames are compared
        }
        if (!input::step()) break;
        testing::internal::CaptureStdout();
        pass();
        const std::string rows = testing::internal::GetCapturedStdout();
        if (i < at && at != std::size_t(-1)) { // before the save: the same run as the other
          out.push_back("");
          continue;
        }
        out.push_back(std::to_string(fnv(screen)) + " " + stateline() + " [" + rows + "] main=" + std::to_string(mainloop));
      }
      mainloop = 1;
    };
    std::vector<std::string> want, got;
    run(std::size_t(-1), want);
    for (std::size_t at = 0; at < r.size(); at++) {
      run(at, got);
      ASSERT_EQ(got.size(), want.size());
      for (std::size_t i = at; i < got.size(); i++)
        ASSERT_EQ(got[i], want[i]) << fs::path(n).filename() << ": reopened before frame " << at << ", frame " << i;
    }
  }
}

// the frame in which B comes with Space or Escape is drawn before them, as
// every frame is, also after the chooser closed
TEST_F(File, TheExportsFrameIsDrawnBeforeItsCommands) {
  auto blue = [] {
    int n = 0;
    for (int y = BANDH; y < screen->h; y++)
      for (int x = 0; x < screen->w; x++) n += px(screen, x, y) == rgba{0, 0, 255, 255};
    return n;
  };
  passed(".|space b");
  EXPECT_EQ(blue(), 0) << "no pending ring yet";
  passed(".");
  EXPECT_GT(blue(), 0) << "the pending ring from the next frame";
  reset();
  frame();
  passed("right|esc b");
  EXPECT_EQ(px(screen, 678, 500), (rgba{255, 255, 255, 255})) << "column 0 still left of the cursor";
  passed(".");
  EXPECT_EQ(px(screen, 678, 500), (rgba{0, 0, 0, 255})) << "the reset grid from the next frame";
}

} // namespace
