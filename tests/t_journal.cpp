// the recovery journal: a run left as a crash leaves it comes back whole at
// the next start (its undo history too); a journal cut in the middle of a
// record comes back up to it; a damaged one or a newer version's is set
// aside with a message; two editors keep two; a clean end and a saved
// drawing leave nothing
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "fakedlg.h"
#include "index.h"
#include "internal.h"
#include "journal.h"
#include "replay.h"
#include "script.h"
#include "util.h"

using namespace idx;
namespace fs = std::filesystem;

namespace {

std::string slurp(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}


class Journal : public testing::Test {
protected:
  static void SetUpTestSuite() { ASSERT_EQ(started(), 0) << SDL_GetError(); }
  fs::path home;
  void SetUp() override {
    home = fs::temp_directory_path() / ("mirutera-journal-" + std::to_string(getpid()));
    fs::remove_all(home);
    fs::create_directories(home);
    setenv("XDG_STATE_HOME", home.c_str(), 1);
    dialogs = fake::dialogs;
    fake::clear();
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    reset();
    frame();
  }
  void TearDown() override {
    journal::end();
    dialogs = fake::dialogs;
    fake::clear();
    mainloop = 1;
    unsetenv("XDG_STATE_HOME");
    fs::remove_all(home);
  }
  fs::path dir() const { return home / "mirutera"; }
  // a start as the program makes it, with what it said on stderr
  std::string start() {
    testing::internal::CaptureStderr();
    reset();
    journal::start();
    frame();
    return testing::internal::GetCapturedStderr();
  }
  std::vector<std::string> files() const {
    std::vector<std::string> v;
    for (const auto& e : fs::directory_iterator(dir())) v.push_back(e.path().filename().string());
    std::sort(v.begin(), v.end());
    return v;
  }
};

const char* const DRAWING = "space|right|space|down|space|right|right|space|w|lshift+space|down|space|space|s|lctrl+z";

TEST_F(Journal, AKilledRunComesBack) {
  EXPECT_EQ(start(), "");
  passed(DRAWING);
  const std::string want = stateline();
  journal::flush();
  journal::abandon(); // as kill -9 leaves it: no clean end
  reset();
  const std::string err = start();
  EXPECT_NE(err.find("brought back the drawing an earlier run left unsaved"), std::string::npos) << err;
  EXPECT_EQ(stateline(), want);
  EXPECT_EQ(core.note.text, "前回の線画を元どおりにしました");
  // its history came back too, and the run goes on writing the same journal
  passed("lctrl+y");
  const std::string redone = stateline();
  EXPECT_NE(redone, want);
  passed("lctrl+z");
  EXPECT_EQ(stateline(), want);
  passed("lctrl+y|up|space|left|space");
  const std::string later = stateline();
  journal::flush();
  journal::abandon();
  reset();
  start();
  EXPECT_EQ(stateline(), later);
  // a clean end leaves nothing
  journal::end();
  EXPECT_TRUE(files().empty()) << files().size();
}

TEST_F(Journal, NothingKeptWithoutChangesOrOnceSaved) {
  start();
  passed("right|down|w|s"); // no change to the drawing
  journal::flush();
  journal::abandon();
  start();
  EXPECT_EQ(stateline(), "cursor=0,0 pending=-1,-1 senpx=1 pxx=1 grid=4x6 segs=0:");
  passed(DRAWING);
  const fs::path f = home / "a.svg";
  fake::fileanswer = f.string();
  passed("lctrl+s");
  ASSERT_TRUE(fs::exists(f));
  journal::flush();
  const std::string j = journal::file();
  EXPECT_TRUE(!fs::exists(j) || fs::file_size(j) == 0) << "a saved drawing needs no journal";
  // changed after saving: kept again, from the saved drawing on
  passed("up|space|right|space");
  const std::string want = stateline();
  journal::flush();
  EXPECT_GT(fs::file_size(j), 0u);
  journal::abandon();
  start();
  EXPECT_EQ(stateline(), want);
  EXPECT_EQ(core.path, f.string()) << "the drawing's file came back with it";
}

TEST_F(Journal, ACutLastRecordIsPassedOver) {
  start();
  passed("space|right|space|down");
  const std::string want = stateline();
  passed("space");
  journal::flush();
  const std::string j = journal::file();
  journal::abandon();
  // the last frame's line half written, as a power cut may leave it
  const std::string t = slurp(j);
  ASSERT_GT(t.size(), 3u);
  fs::resize_file(j, t.size() - 2);
  start();
  EXPECT_EQ(stateline(), want);
  passed("space");
  journal::flush();
  journal::abandon();
  start();
  EXPECT_EQ(stateline().substr(0, 30), "cursor=1,1 pending=1,1 senpx=1");
}

TEST_F(Journal, DamagedOrNewerSetAside) {
  struct {
    const char* what;
    std::string text;
    const char* why, *ending;
  } cases[] = {
      {"a line not understood", "mirutera-journal 1\nf space\nzzz\n", "line 3: not understood", ".damaged"},
      {"an unknown key", "mirutera-journal 1\nf space nokey\n", "line 2: not understood", ".damaged"},
      {"a base that is no drawing", "mirutera-journal 1\nb 0 5\nhello\n", "line 2: ", ".damaged"},
      {"a base longer than said", "mirutera-journal 1\nb 0 2\nhello\nf space\n", "line 2: a base of the wrong length",
       ".damaged"},
      {"not a journal", std::string("\x89PNG\r\n\x1a\n", 8), "not a recovery journal", ".damaged"},
      {"a newer version", "mirutera-journal 9\nsomething new\n", "from a newer version (format 9", ".newer"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir());
    fs::create_directories(dir());
    std::ofstream(dir() / "0.journal", std::ios::binary) << c.text;
    const std::string err = start();
    EXPECT_NE(err.find("the recovery journal " + (dir() / "0.journal").string() + " cannot be read ("), std::string::npos)
        << err;
    EXPECT_NE(err.find(c.why), std::string::npos) << err;
    EXPECT_NE(err.find("set aside as"), std::string::npos) << err;
    EXPECT_EQ(stateline(), "cursor=0,0 pending=-1,-1 senpx=1 pxx=1 grid=4x6 segs=0:");
    EXPECT_EQ(core.note.text, "前回の線画は開けませんでした");
    bool aside = false;
    for (const std::string& f : files())
      if (f.size() > std::strlen(c.ending) && f.compare(f.size() - std::strlen(c.ending), std::string::npos, c.ending) == 0)
        aside = slurp(dir() / f) == c.text;
    EXPECT_TRUE(aside) << "the journal kept as it was, under a name of its own";
    // and this run keeps its own journal in the slot
    passed("space|right|space");
    const std::string want = stateline();
    journal::flush();
    journal::abandon();
    start();
    EXPECT_EQ(stateline(), want);
    journal::end();
  }
}

// an editor running holds its slot: another takes the next one, and a
// start never takes a running editor's drawing
TEST_F(Journal, TwoEditorsKeepTwo) {
  fs::create_directories(dir());
  const int other = open((dir() / "0.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(other, 0);
  struct flock fl {};
  fl.l_type = F_WRLCK;
  ASSERT_EQ(fcntl(other, F_OFD_SETLK, &fl), 0);
  std::ofstream(dir() / "0.journal") << "mirutera-journal 1\nf space\n"; // the other's, running
  start();
  EXPECT_EQ(stateline(), "cursor=0,0 pending=-1,-1 senpx=1 pxx=1 grid=4x6 segs=0:") << "not the running one's";
  EXPECT_EQ(journal::file(), (dir() / "1.journal").string());
  passed("space|right|space");
  journal::flush();
  EXPECT_EQ(slurp(dir() / "0.journal"), "mirutera-journal 1\nf space\n");
  journal::end();
  // once the other is gone, its drawing is the next start's
  close(other);
  start();
  EXPECT_EQ(stateline(), "cursor=0,0 pending=0,0 senpx=1 pxx=1 grid=4x6 segs=0:");
}

// two runs killed: each later start brings back one, the oldest slot
// first; a start with a file to open leaves them for a start without
TEST_F(Journal, EveryKilledRunComesBackInTurn) {
  start();
  passed("space|right|space");
  const std::string first = stateline();
  journal::flush();
  const int other = open((dir() / "0.lock").c_str(), O_RDWR | O_CLOEXEC); // as if that editor still ran
  struct flock fl {};
  fl.l_type = F_WRLCK;
  journal::abandon();
  ASSERT_EQ(fcntl(other, F_OFD_SETLK, &fl), 0);
  start();
  EXPECT_EQ(journal::file(), (dir() / "1.journal").string());
  passed("down|space|down|space");
  const std::string second = stateline();
  journal::flush();
  journal::abandon();
  close(other);
  testing::internal::CaptureStderr();
  reset();
  journal::start(false);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("an earlier run's unsaved drawing stays in " + (dir() / "0.journal").string()), std::string::npos)
      << err;
  EXPECT_EQ(journal::file(), (dir() / "2.journal").string());
  journal::end();
  err = start();
  EXPECT_EQ(stateline(), first);
  const int keep = open((dir() / "0.lock").c_str(), O_RDWR | O_CLOEXEC); // that one running on
  journal::abandon();
  ASSERT_EQ(fcntl(keep, F_OFD_SETLK, &fl), 0);
  start();
  EXPECT_EQ(stateline(), second);
  journal::end();
  close(keep);
  start();
  EXPECT_EQ(stateline(), first) << "the first again, still unsaved";
  journal::end();
  EXPECT_TRUE(files().empty());
}

// the notes the window shows for files and journals are in the editor's
// bitmap font, every character (a missing one is drawn as a box)
TEST_F(Journal, NotesAreInTheFont) {
  for (const char* t : {"前回の線画を元どおりにしました", "前回の線画は開けませんでした", "保存しました", "開きました"})
    for (char32_t c : nm::u8dec(t)) EXPECT_GE(nm::tsearch(nm::u8enc(std::u32string(1, c))), 0) << t;
}

// no folder for the journals: said once, and the editor goes on without one
TEST_F(Journal, NoFolderNoJournal) {
  std::ofstream(home / "file") << "x";
  setenv("XDG_STATE_HOME", (home / "file").c_str(), 1);
  const std::string err = start();
  EXPECT_EQ(err.rfind("mirutera: no recovery journal, going on without it: ", 0), 0u) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  passed("space|right|space");
  journal::flush();
  EXPECT_EQ(p_list.size(), 1u);
}

} // namespace
