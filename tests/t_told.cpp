// what an export tells when it is done or dropped: the note in the window
// and the line on stderr, with scripted dialogs (tests/fakedlg.h)
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <libintl.h>
#include <set>
#include <string>

#include "exportdir.h"
#include "fakedlg.h"
#include "internal.h"
#include "save.h"
#include "util.h"

using namespace idx;

class Told : public ExportDir {
protected:
  void SetUp() override {
    ExportDir::SetUp();
    dialogs = fake::dialogs;
    ASSERT_EQ(started(), 0) << SDL_GetError();
    reset();
    draw_f();
  }
};

// an export says what it wrote without a box: the file's name and folder in
// the window's note, and the whole path on stderr; stdout keeps only its own
// lines. a folder the font cannot draw is not named in the note, a long one
// only by its end
TEST_F(Told, SaysWhatItWrote) {
  const std::string odd = dir + "/Imágenes", deep = dir + "/" + std::string(70, 'd'), blank = dir + "/my 画像";
  ASSERT_EQ(mkdir(odd.c_str(), 0700), 0);
  ASSERT_EQ(mkdir(deep.c_str(), 0700), 0);
  ASSERT_EQ(mkdir(blank.c_str(), 0700), 0);
  struct {
    std::string folder, note;
  } cases[] = {
      {dir, "1700000000.png を " + dir + " に書き出しました"},
      {odd, "1700000000.png を選んだフォルダに書き出しました"},
      {blank, "1700000000.png を " + blank + " に書き出しました"},
      {deep, "1700000000.png を ..." + deep.substr(deep.size() - 59) + " に書き出しました"},
  };
  for (const auto& c : cases) {
    fake::clear();
    fake::answer = c.folder;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    b(0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "mirutera: exported " + c.folder + "/1700000000.png\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(fake::errors.empty());
    EXPECT_EQ(core.note.text, c.note);
    EXPECT_LE(nm::u8dec(core.note.text).size(), 88u) << "wider than the note's strip";
    for (char32_t ch : nm::u8dec(core.note.text)) {
      if (ch == U' ') continue;
      EXPECT_GE(nm::tsearch(nm::u8enc(std::u32string(1, ch))), 0) << "not in the font: " << c.note;
    }
  }
  unlink((odd + "/1700000000.png").c_str());
  unlink((deep + "/1700000000.png").c_str());
  unlink((blank + "/1700000000.png").c_str());
  rmdir(blank.c_str());
  rmdir(odd.c_str());
  rmdir(deep.c_str());
}

// Escape while the progress panel shows drops the export: nothing in the
// folder, the drawing as it was, no box, and the note and stderr say so.
// before the panel shows an Escape is a key dropped like the others
TEST_F(Told, EscapeAtTheProgressCancels) {
  static int calls, slow;
  static auto escape = [] {
    SDL_Event k{};
    k.type = SDL_KEYDOWN;
    k.key.keysym.sym = SDLK_ESCAPE;
    SDL_PushEvent(&k);
  };
  save::writefn = [](int fd, const void* d, size_t n) {
    if (calls++ == 0) {
      if (slow) SDL_Delay(400); // the signature, slowly: the panel shows from the next band on
      else escape();            // Escape with the first bytes, before any panel
    }
    return long(::write(fd, d, n));
  };
  // each time the panel is shown an Escape waits, and the encoder is slowed
  // enough that it looks at the queue again
  const auto shown = show;
  show = [](SDL_Window* w) {
    if (slow && calls) {
      if (!SDL_HasEvent(SDL_KEYDOWN)) escape();
      SDL_Delay(20);
    }
    return SDL_UpdateWindowSurface(w);
  };
  // 8040 x 8040 pixels on one worker (some 80 ms on a quick machine): the
  // writer waits for its pieces, and looks at the queue as it waits
  exportthreads = 1;
  pxx = 4;
  editor_x = editor_y = 200;
  for (slow = 0; slow < 2; slow++) {
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    calls = 0;
    fake::clear();
    fake::answer = dir;
    core.note.text.clear();
    testing::internal::CaptureStderr();
    b(0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(fake::errors.empty());
    EXPECT_EQ(p_list.size(), 3u);
    EXPECT_EQ(mainloop, 1);
    if (!slow) {
      EXPECT_EQ(ours(dir), (std::set<std::string>{"1700000000.png"}));
      EXPECT_EQ(err.rfind("mirutera: exported ", 0), 0u) << err;
      unlink((dir + "/1700000000.png").c_str());
    } else {
      EXPECT_GT(calls, 2);
      EXPECT_TRUE(ours(dir).empty());
      EXPECT_EQ(err, "mirutera: export cancelled; nothing was written\n");
      EXPECT_EQ(core.note.text, "書き出しをキャンセルしました。ファイルは作られていません");
      for (char32_t ch : nm::u8dec(core.note.text))
        EXPECT_GE(nm::tsearch(nm::u8enc(std::u32string(1, ch))), 0) << "not in the font";
    }
  }
  show = shown;
  SDL_Event left;
  EXPECT_EQ(SDL_PollEvent(&left), 0) << "the Escape reached the editor";
}


// in a Japanese locale, with the build's catalogue, stderr speaks Japanese:
// the written file's line from the catalogue, a failure's in the box's words
TEST_F(Told, StderrInTheMessagesLanguage) {
  struct back { // the C locale and the caller's LANGUAGE again, however the test ends
    std::string lang = std::getenv("LANGUAGE") ? std::getenv("LANGUAGE") : "";
    bool had = std::getenv("LANGUAGE") != nullptr;
    ~back() {
      std::setlocale(LC_ALL, "C");
      if (had) setenv("LANGUAGE", lang.c_str(), 1);
    }
  } restore;
  unsetenv("LANGUAGE");
  if (!std::setlocale(LC_ALL, "ja_JP.UTF-8")) {
    if (std::getenv("MIRUTERA_NO_SKIP")) FAIL() << "no ja_JP.UTF-8 locale (scripts/deps.sh test makes it)";
    GTEST_SKIP() << "no ja_JP.UTF-8 locale";
  }
  bindtextdomain("mirutera", MIRUTERA_LOCALE_BUILT);
  textdomain("mirutera");
  fake::answer = dir;
  testing::internal::CaptureStderr();
  b(0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "mirutera: " + dir + "/1700000000.png に書き出しました\n");
  fake::answer = "/proc";
  testing::internal::CaptureStderr();
  b(0);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.rfind("mirutera: PNGを保存できませんでした。 保存先: /proc 理由: ", 0), 0u) << err;
  EXPECT_EQ(err.find('\n'), err.size() - 1) << "one line: " << err;
  ASSERT_EQ(fake::errors.size(), 1u);
  std::setlocale(LC_ALL, "C");
  testing::internal::CaptureStderr();
  b(0);
  EXPECT_EQ(testing::internal::GetCapturedStderr().rfind("mirutera: cannot save a PNG in /proc: ", 0), 0u);
}
