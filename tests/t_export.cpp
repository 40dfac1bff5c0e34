// the B step: the image it composes, the file it writes, and what happens when
// writing fails. dialogs and the wall clock are the tests' own.
#include <gtest/gtest.h>
#include <SDL_image.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>

#include <png.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>

#include "exportdir.h"
#include "fakedlg.h"
#include "index.h"
#include "pngband.h"
#include "pngw.h"
#include "refimg.h"
#include "save.h"
#include "util.h"

using namespace idx;

static const rgba BLUE{0, 0, 255, 255}, WHITE{255, 255, 255, 255}, CLEAR{0, 0, 255, 0};
// the steady clock the progress panel reads: still unless a test moves it
static unsigned long long now_ms = 1000;
static unsigned long long fake_ms() { return now_ms; }

static std::string slurp(const std::string& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

class Export : public ExportDir {
protected:
  // a test that cuts the image small gets the usual pieces back however it
  // ends, so that its failure changes no later test
  size_t piece_was = pngband::piece;
  void SetUp() override {
    ExportDir::SetUp();
    ms_was = events.ms;
    events.ms = fake_ms;
    now_ms = 1000;
    reset();
  }
  unsigned long long (*ms_was)() = nullptr;
  void TearDown() override {
    if (ms_was) events.ms = ms_was;
    pngband::piece = piece_was;
    ExportDir::TearDown();
  }
  // what B writes for the drawing now, decoded
  static surf_ptr made(int transparent = 0) {
    std::string bytes;
    const auto err = writepng(snapshot(transparent), tostr, &bytes, nullptr);
    EXPECT_FALSE(err) << *err;
    surf_ptr raw(IMG_Load_RW(SDL_RWFromConstMem(bytes.data(), int(bytes.size())), 1));
    EXPECT_TRUE(raw) << IMG_GetError();
    if (!raw) return nullptr;
    return surf_ptr(SDL_ConvertSurfaceFormat(raw.get(), SDL_PIXELFORMAT_RGBA32, 0));
  }
  static bool tostr(void* ctx, const void* d, size_t n) {
    static_cast<std::string*>(ctx)->append(static_cast<const char*>(d), n);
    return true;
  }
};

TEST_F(Export, ImageSizeAndPlacement) {
  struct { int pxx, ex, ey, w, h; } cases[] = {{1, 4, 6, 50, 70}, {16, 4, 6, 800, 1120}, {16, 40, 30, 6560, 4960}};
  for (auto c : cases) {
    pxx = c.pxx, editor_x = c.ex, editor_y = c.ey;
    surf_ptr s = made();
    EXPECT_EQ(s->w, c.w);
    EXPECT_EQ(s->h, c.h);
  }
  // point (0,0) one grid unit in; (3,5), the last of the start grid, one unit from the far edges
  pxx = 1, editor_x = 4, editor_y = 6;
  p_list = {seg{pt{0, 0}, pt{0, 0}}, seg{pt{3, 5}, pt{3, 5}}};
  surf_ptr s = made();
  EXPECT_EQ(px(s.get(), 10, 10), WHITE);
  EXPECT_EQ(px(s.get(), 40, 60), WHITE);
  for (auto [x, y] : {std::pair{9, 10}, {11, 10}, {10, 9}, {10, 11}, {39, 60}, {41, 60}}) EXPECT_EQ(px(s.get(), x, y), BLUE);
}

TEST_F(Export, LineWidthIsThicknessTimesMultiplier) {
  pxx = 16, senpx = 3;
  p_list = {seg{pt{0, 0}, pt{3, 0}}, seg{pt{1, 1}, pt{1, 5}}};
  surf_ptr s = made();
  EXPECT_EQ(count_col(s.get(), 400, WHITE), 48); // across the horizontal line
  EXPECT_EQ(count_row(s.get(), 600, WHITE), 48); // across the vertical one
  for (int y = 0; y < s->h; y++)
    for (int x = 0; x < s->w; x += 7) {
      rgba c = px(s.get(), x, y);
      ASSERT_TRUE(c == BLUE || c == WHITE) << x << "," << y; // no blending, no smoothing
    }
}

TEST_F(Export, WidestLineStaysInsideTheMargin) {
  pxx = 16, senpx = 9; // 144 px wide against a 160 px margin
  p_list = {seg{pt{0, 0}, pt{3, 0}}, seg{pt{3, 0}, pt{3, 5}}, seg{pt{3, 5}, pt{0, 5}}, seg{pt{0, 5}, pt{0, 0}}};
  surf_ptr s = made();
  // an even width runs through pixel corners: 72 px on each side of 160
  for (int i = 0; i < 88; i++) {
    EXPECT_EQ(count_row(s.get(), i, BLUE), s->w);
    EXPECT_EQ(count_row(s.get(), s->h - 1 - i, BLUE), s->w);
    EXPECT_EQ(count_col(s.get(), i, BLUE), s->h);
    EXPECT_EQ(count_col(s.get(), s->w - 1 - i, BLUE), s->h);
  }
  EXPECT_EQ(px(s.get(), 400, 88), WHITE);
  EXPECT_EQ(px(s.get(), 88, 400), WHITE);
}

TEST_F(Export, FilesDecodeToTheComposedImage) {
  pxx = 2, senpx = 2;
  draw_f();
  p_list.push_back(seg{NONE, pt{3, 5}}); // removed: not drawn
  for (int shift : {0, 1}) {
    fake::clear();
    fake::answer = dir;
    now_s = 1700000000 + shift;
    b(shift);
    const std::string path = dir + "/" + std::to_string(now_s) + ".png";
    std::string bytes = slurp(path);
    ASSERT_GT(bytes.size(), 26u) << path;
    EXPECT_EQ(bytes[24], 8);  // bit depth
    EXPECT_EQ(bytes[25], 6);  // RGBA
    surf_ptr raw(IMG_Load(path.c_str()));
    ASSERT_TRUE(raw) << IMG_GetError();
    surf_ptr f(SDL_ConvertSurfaceFormat(raw.get(), SDL_PIXELFORMAT_RGBA32, 0));
    surf_ptr want = refimage(snapshot(0));
    ASSERT_EQ(f->w, want->w);
    ASSERT_EQ(f->h, want->h);
    int whites = 0;
    for (int y = 0; y < f->h; y++)
      for (int x = 0; x < f->w; x++) {
        rgba w = px(want.get(), x, y), g = px(f.get(), x, y);
        whites += w == WHITE;
        ASSERT_EQ(g, w == WHITE ? WHITE : shift ? CLEAR : BLUE) << x << "," << y << " shift " << shift;
      }
    EXPECT_GT(whites, 0);
  }
  EXPECT_EQ(fake::titles, (std::vector<std::string>{"透過PNGモード：出力先を選択してください"}));
}

TEST_F(Export, EmptyDrawingIsPlainGround) {
  fake::answer = dir;
  b(0);
  now_s++;
  b(1);
  const rgba want[2] = {BLUE, CLEAR};
  for (int i = 0; i < 2; i++) {
    surf_ptr raw(IMG_Load((dir + "/" + std::to_string(1700000000 + i) + ".png").c_str()));
    ASSERT_TRUE(raw) << IMG_GetError();
    surf_ptr f(SDL_ConvertSurfaceFormat(raw.get(), SDL_PIXELFORMAT_RGBA32, 0));
    EXPECT_EQ(f->w, 50);
    for (int y = 0; y < f->h; y++) ASSERT_EQ(count_row(f.get(), y, want[i]), f->w);
  }
}

TEST_F(Export, CancelWritesNothingAndKeepsTheDrawing) {
  draw_f();
  const auto before = p_list;
  fake::answer = dir;
  b(0);
  EXPECT_EQ(outputfolder, dir);
  fake::answer.reset();
  now_s++;
  b(0);
  EXPECT_EQ(outputfolder, "");
  EXPECT_EQ(ls(dir), (std::set<std::string>{"1700000000.png"}));
  EXPECT_EQ(p_list, before);
  EXPECT_EQ(fake::titles, (std::vector<std::string>(2, "BB_PNGモード：出力先を選択してください")));
  // the chooser opens where the last folder was chosen, a cancel between or not
  b(0);
  EXPECT_EQ(fake::froms.back(), dir);
  EXPECT_TRUE(fake::errors.empty());
}

TEST_F(Export, SameSecondTakesTheNextFreeName) {
  EXPECT_EQ(outname(1700000000, 1), "1700000000.png");
  EXPECT_EQ(outname(1700000000, 3), "1700000000-3.png");
  std::ofstream(dir + "/1700000000.png") << "an older file";
  fake::answer = dir;
  b(0);
  draw_f();
  b(1);
  EXPECT_EQ(ls(dir), (std::set<std::string>{"1700000000.png", "1700000000-2.png", "1700000000-3.png"}));
  EXPECT_EQ(slurp(dir + "/1700000000.png"), "an older file"); // never replaced
  EXPECT_NE(slurp(dir + "/1700000000-2.png"), slurp(dir + "/1700000000-3.png"));
  struct stat st;
  ASSERT_EQ(stat((dir + "/1700000000-2.png").c_str(), &st), 0);
  mode_t mask = umask(0);
  umask(mask);
  EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask); // an ordinary file, not the temporary's 0600
}

// a failed write tells the user, leaves no file and keeps the drawing
class ExportFails : public Export {
protected:
  enum how { plain, as_nobody, small_disk };
  void fails(const char* what, const std::string& folder, how h) {
    SCOPED_TRACE(what);
    pxx = 16; // big enough to pass the size limit below
    draw_f();
    const auto before = p_list;
    fake::clear();
    fake::answer = folder;
    const auto files = ours(folder);
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    auto oldsig = signal(SIGXFSZ, SIG_IGN);
    testing::internal::CaptureStderr();
    if (h == small_disk) {
      rlimit small = old;
      small.rlim_cur = 2000;
      setrlimit(RLIMIT_FSIZE, &small);
    }
    const bool dropped = h == as_nobody && geteuid() == 0 && seteuid(65534) == 0;
    b(0);
    if (dropped) {
      EXPECT_EQ(seteuid(0), 0);
    }
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, oldsig);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(ours(folder), files); // no partial file, no temporary
    ASSERT_EQ(fake::errors.size(), 1u);
    EXPECT_NE(fake::errors[0].find("PNGを保存できませんでした"), std::string::npos) << fake::errors[0];
    EXPECT_NE(fake::errors[0].find("理由: "), std::string::npos);
    EXPECT_NE(err.find("mirutera: cannot save a PNG in " + folder + ": "), std::string::npos) << err;
    EXPECT_EQ(p_list, before);
  }
};

// and the next export still works
TEST_F(ExportFails, VanishedFolderOrFullDisk) {
  fails("a folder that vanished", dir + "/gone", plain);
  fails("a disk that fills up", dir, small_disk);
  fake::clear();
  fake::answer = dir;
  b(0);
  EXPECT_TRUE(fake::errors.empty());
  EXPECT_EQ(ls(dir).count("1700000000.png"), 1u);
}

// root writes through permissions: then the export runs as nobody
TEST_F(ExportFails, ReadOnlyFolder) {
  if (geteuid() == 0 && !(seteuid(65534) == 0 && seteuid(0) == 0))
    GTEST_SKIP() << "root cannot act as nobody here, and root writes into a read-only folder";
  const std::string ro = dir + "/ro";
  mkdir(ro.c_str(), 0555);
  chmod(dir.c_str(), 0755);
  fails("a read-only folder", ro, as_nobody);
  rmdir(ro.c_str());
}

// PNG's own limit of 2^31 - 1 pixels a side is the only size refused, and
// before the dialog; anything below it opens the dialog at once
TEST_F(Export, ImageTooLargeIsRefusedBeforeTheDialog) {
  // 160 * (13421771 + 1) is the widest side below the limit
  struct { int ex, ey; bool refused; } cases[] = {
      {20000000, 6, true}, {6, 20000000, true}, {13421772, 6, true}, {13421771, 13421771, false}, {3000, 3000, false}};
  for (auto c : cases) {
    SCOPED_TRACE(std::to_string(c.ex) + "x" + std::to_string(c.ey));
    fake::clear();
    fake::answer.reset(); // cancel the dialogs that open
    pxx = 16, editor_x = c.ex, editor_y = c.ey;
    draw_f();
    testing::internal::CaptureStderr();
    b(0);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(fake::titles.size(), c.refused ? 0u : 1u);
    EXPECT_EQ(fake::errors.size(), c.refused ? 1u : 0u);
    if (c.refused) {
      EXPECT_NE(fake::errors[0].find("出力画像を作れませんでした"), std::string::npos);
      EXPECT_NE(err.find("cannot make the export image"), std::string::npos) << err;
    }
    EXPECT_EQ(p_list.size(), 3u);
    EXPECT_TRUE(ls(dir).empty());
  }
}

// a file no disk could hold is refused before a byte is written
TEST_F(Export, NoRoomIsRefusedBeforeWriting) {
  pxx = 16, editor_x = editor_y = 13421771;
  draw_f();
  fake::answer = dir;
  testing::internal::CaptureStderr();
  b(0);
  std::string err = testing::internal::GetCapturedStderr();
  ASSERT_EQ(fake::errors.size(), 1u);
  EXPECT_NE(fake::errors[0].find("PNGを保存できませんでした"), std::string::npos);
  EXPECT_NE(fake::errors[0].find(std::strerror(ENOSPC)), std::string::npos) << fake::errors[0];
  EXPECT_NE(err.find("MiB is free"), std::string::npos) << err;
  EXPECT_TRUE(ours(dir).empty());
  EXPECT_EQ(p_list.size(), 3u);
}

// a small tmpfs of its own (root only): skipped where mounting is refused,
// unless every tool was meant to be there (MIRUTERA_NO_SKIP)
struct tmpfs {
  std::string at;
  bool up = false;
  std::string why;
  tmpfs() {
    char t[] = "/tmp/mirutera-tmpfs-XXXXXX";
    if (!mkdtemp(t)) return;
    at = t;
    if (mount("tmpfs", t, "tmpfs", MS_NOSUID | MS_NODEV, "size=1m") == 0)
      up = true;
    else
      why = std::string("cannot mount a tmpfs here: ") + std::strerror(errno);
  }
  ~tmpfs() {
    if (up) umount(at.c_str());
    if (!at.empty()) rmdir(at.c_str());
  }
  // writes until the disk is full
  void fill() {
    std::ofstream f(at + "/filler", std::ios::binary);
    const std::string mb(1 << 16, 'x');
    for (int i = 0; i < 64 && f; i++) f.write(mb.data(), long(mb.size())), f.flush();
  }
};
#define NEED_TMPFS(fs)                                                                 \
  if (!(fs).up) {                                                                      \
    if (std::getenv("MIRUTERA_NO_SKIP")) FAIL() << (fs).why << " (MIRUTERA_NO_SKIP)"; \
    GTEST_SKIP() << (fs).why;                                                          \
  }

// what the user reads when a folder takes no file or a disk is full: the
// system's reason, in the box in the user's language and on stderr in
// English, and the numbers it gives agree with it
TEST_F(Export, TrueReasons) {
  tmpfs full, small;
  NEED_TMPFS(full);
  full.fill();
  // what the system says to a new file in /proc
  const int fd = open("/proc/mirutera-probe", O_CREAT | O_EXCL | O_WRONLY, 0600);
  ASSERT_LT(fd, 0) << "/proc took a file";
  const int proc = errno;
  ASSERT_NE(proc, ENOSPC);
  struct {
    const char* what;
    std::string folder;
    int ex, ey, pxx;
    std::string box, line;
  } cases[] = {
      {"/proc", "/proc", 4, 6, 1, "このフォルダーにはファイルを作れません（" + std::string(std::strerror(proc)) + "）",
       save::english(proc)},
      {"a full tmpfs", full.at, 4, 6, 1,
       "空き容量が足りません。50x70 ピクセルの画像には少なくとも 1 KiB 必要ですが、空きは 0 KiB です（" +
           std::string(std::strerror(ENOSPC)) + "）",
       "No space left on device: 50x70 pixels needs at least 1 KiB, 0 KiB is free"},
      // PNG's tallest image but 7 rows: refused before anything is made for it
      {"a 1 MiB tmpfs, a 50x2147483640 image", small.at, 4, 214748363, 1,
       "空き容量が足りません。50x2147483640 ピクセルの画像には少なくとも 399 MiB 必要ですが、空きは 1 MiB です（" +
           std::string(std::strerror(ENOSPC)) + "）",
       "No space left on device: 50x2147483640 pixels needs at least 399 MiB, 1 MiB is free"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fake::clear();
    fake::answer = c.folder;
    editor_x = c.ex, editor_y = c.ey, pxx = c.pxx;
    const auto files = ours(c.folder);
    testing::internal::CaptureStderr();
    b(0);
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_EQ(fake::errors.size(), 1u);
    EXPECT_NE(fake::errors[0].find("PNGを保存できませんでした。\n保存先: " + c.folder + "\n理由: " + c.box + "\n"),
              std::string::npos)
        << fake::errors[0];
    EXPECT_EQ(err, "mirutera: cannot save a PNG in " + c.folder + ": " + c.line + "\n");
    EXPECT_EQ(ours(c.folder), files);
  }
}

// heights whose piece count passed 32 bits (a 4 x 214,748,363 grid at x1,
// 4 x 13,421,771 at x16): a reason, never a throw, and nothing left
TEST_F(Export, TallestImagesFailCleanly) {
  save::writefn = [](int, const void*, size_t) -> long {
    errno = EIO;
    return -1;
  };
  struct { int ey, pxx; } cases[] = {{214748363, 1}, {13421771, 16}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ey);
    editor_y = c.ey, pxx = c.pxx;
    const auto full = [](void*, const void*, size_t) { return false; };
    const auto why = writepng(snapshot(0), full, nullptr, nullptr);
    ASSERT_TRUE(why);
    EXPECT_EQ(*why, "the bytes could not be written");
    fake::clear();
    fake::answer = dir;
    testing::internal::CaptureStderr();
    b(0);
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_EQ(fake::errors.size(), 1u);
    EXPECT_NE(fake::errors[0].find("理由: 書き込めませんでした（" + std::string(std::strerror(EIO)) + "）"),
              std::string::npos)
        << fake::errors[0];
    EXPECT_NE(err.find(": " + save::english(EIO)), std::string::npos) << err;
    EXPECT_TRUE(ls(dir).empty());
  }
}

// a close request while the chooser is up: the folder the user then
// confirms gets its file and the program ends; a cancel ends it at once
TEST_F(Export, CloseWhileTheChooserIsUp) {
  ASSERT_EQ(started(), 0) << SDL_GetError();
  for (bool open : {true, false}) {
    SCOPED_TRACE(open ? "Open" : "Cancel");
    for (auto& f : ls(dir)) unlink((dir + "/" + f).c_str());
    reset();
    draw_f();
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    fake::clear();
    if (open) fake::answer = dir;
    // as SDL has it: the window's close, then the quit
    fake::during = [] {
      SDL_Event c{};
      c.type = SDL_WINDOWEVENT;
      c.window.event = SDL_WINDOWEVENT_CLOSE;
      c.window.windowID = SDL_GetWindowID(window.get());
      SDL_PushEvent(&c);
      SDL_Event q{};
      q.type = SDL_QUIT;
      SDL_PushEvent(&q);
    };
    SDL_Event key{};
    key.type = SDL_KEYDOWN;
    key.key.keysym.sym = SDLK_b;
    SDL_PushEvent(&key);
    pass(); // the frame of B
    EXPECT_EQ(ours(dir), open ? std::set<std::string>{"1700000000.png"} : std::set<std::string>{});
    EXPECT_TRUE(fake::errors.empty());
    if (!open) pass(); // the close, read at once
    EXPECT_EQ(mainloop, 0);
    EXPECT_EQ(p_list.size(), 3u);
  }
  mainloop = 1;
}

// the library failing in the progress panel (here a locked window surface,
// which SDL refuses to blit onto) stops the export like any failure
TEST_F(Export, ProgressThatCannotBeDrawn) {
  ASSERT_EQ(started(), 0) << SDL_GetError();
  reset();
  draw_f();
  SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  save::writefn = [](int fd, const void* d, size_t n) {
    if (!screen->locked) {
      SDL_LockSurface(screen);
      now_ms += PANELMS; // long enough for the panel
    }
    return long(::write(fd, d, n));
  };
  fake::answer = dir;
  testing::internal::CaptureStderr();
  b(0);
  const std::string err = testing::internal::GetCapturedStderr();
  SDL_UnlockSurface(screen);
  ASSERT_EQ(fake::errors.size(), 1u);
  EXPECT_NE(fake::errors[0].find("理由: 書き出しの進み具合を表示できませんでした（nmlib: "), std::string::npos)
      << fake::errors[0];
  EXPECT_NE(err.find("mirutera: cannot save a PNG in " + dir + ": cannot show the export's progress: nmlib: "),
            std::string::npos)
      << err;
  EXPECT_TRUE(ours(dir).empty());
  EXPECT_EQ(p_list.size(), 3u);
  paint(); // the band draws again
}

// a disk that fills after part of the file: the message, no file, no temporary
TEST_F(Export, DiskFullMidStream) {
  static long left;
  save::writefn = [](int fd, const void* d, size_t n) -> long {
    if (left <= 0) {
      errno = ENOSPC;
      return -1;
    }
    n = std::min<size_t>(n, size_t(left));
    long k = long(::write(fd, d, n));
    if (k > 0) left -= k;
    return k;
  };
  pngband::piece = 4096; // many small pieces, so the failure lands mid-stream
  pxx = 16, senpx = 9;
  draw_f();
  const auto before = p_list;
  for (long at : {0L, 8L, 40L, 3000L}) {
    SCOPED_TRACE(at);
    left = at;
    fake::clear();
    fake::answer = dir;
    testing::internal::CaptureStderr();
    b(0);
    std::string err = testing::internal::GetCapturedStderr();
    ASSERT_EQ(fake::errors.size(), 1u);
    EXPECT_NE(fake::errors[0].find(std::strerror(ENOSPC)), std::string::npos) << fake::errors[0];
    EXPECT_NE(err.find("cannot save a PNG in " + dir + ": " + std::strerror(ENOSPC)), std::string::npos) << err;
    EXPECT_TRUE(ours(dir).empty());
    EXPECT_EQ(p_list, before);
  }
}

// a close request while the file is written: it stops, leaves nothing, and
// the loop ends as after any close
TEST_F(Export, CloseDuringTheWriteLeavesNothing) {
  ASSERT_EQ(started(), 0) << SDL_GetError();
  reset();
  draw_f();
  static int how;
  for (how = 0; how < 2; how++) {
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    // the request comes with the file's first bytes
    save::writefn = [](int fd, const void* d, size_t n) {
      if (!SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT)) {
        SDL_Event e{};
        if (how == 0) {
          e.type = SDL_QUIT;
        } else {
          e.type = SDL_WINDOWEVENT;
          e.window.event = SDL_WINDOWEVENT_CLOSE;
          e.window.windowID = SDL_GetWindowID(window.get());
        }
        SDL_Event key{};
        key.type = SDL_KEYDOWN;
        key.key.keysym.sym = SDLK_SPACE;
        SDL_PushEvent(&key); // keys during the write are dropped
        SDL_PushEvent(&e);
      }
      return long(::write(fd, d, n));
    };
    fake::clear();
    fake::answer = dir;
    mainloop = 1;
    b(0);
    EXPECT_EQ(mainloop, 0);
    EXPECT_TRUE(fake::errors.empty());
    EXPECT_TRUE(ours(dir).empty());
    EXPECT_EQ(p_list.size(), 3u);
    SDL_Event left;
    EXPECT_EQ(SDL_PollEvent(&left), 0);
  }
  mainloop = 1;
}

// while an error box is up, or the file is being written, the window holds a
// whole frame: the drawing and the status band, not what the chooser left
TEST_F(Export, WholeFrameBehindTheErrorBoxAndTheProgress) {
  ASSERT_EQ(started(), 0) << SDL_GetError();
  reset();
  draw_f();
  SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
  static int checked;
  checked = 0;
  // a whole frame, with the cursor's ring at (700, 500) and the band
  static auto whole = [] {
    EXPECT_EQ(px(screen, 705, 500), (rgba{255, 0, 0, 255}));
    EXPECT_EQ(px(screen, 1000, 700), (rgba{0, 0, 0, 255}));
    rgba n = px(screen, 1365, 0);
    EXPECT_TRUE(n.r == 0 && n.g == 0 && std::abs(n.b - 64) <= 1) << n; // navy at half over black
    int strokes = 0; // of the band's first text, "Esc   リセット" at (10, 10)
    for (int y = 10; y < 30; y++)
      for (int x = 10; x < 200; x++) strokes += px(screen, x, y) == (rgba{255, 255, 255, 255});
    EXPECT_GT(strokes, 20);
    checked++;
  };
  fake::during = [] { if (!fake::errors.empty()) whole(); }; // the error box, not the chooser
  SDL_FillRect(screen, nullptr, SDL_MapRGB(screen->format, 255, 0, 255)); // what a chooser leaves
  fake::answer = dir + "/gone";
  testing::internal::CaptureStderr();
  b(0);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(checked, 1);
  EXPECT_EQ(fake::errors.size(), 1u);

  // a write that takes its time shows the progress over the whole frame
  static int calls;
  static bool seen;
  seen = false;
  calls = 0;
  save::writefn = [](int fd, const void* d, size_t n) {
    if (calls++ == 0) now_ms += PANELMS; // the signature, slowly: progress shows from the first band on
    else if (!seen && n == 8 && std::memcmp(static_cast<const char*>(d) + 4, "IDAT", 4) == 0) {
      seen = true;
      whole();
      // the panel: white frame, dark blue, the bar's trough
      EXPECT_EQ(px(screen, (1366 - 560) / 2 - 1, 384), (rgba{255, 255, 255, 255}));
      EXPECT_EQ(px(screen, (1366 - 560) / 2 + 5, 384 - 40), (rgba{0, 0, 96, 255}));
      EXPECT_EQ(px(screen, 1366 - (1366 - 560) / 2 - 22, 384 + 10), (rgba{0, 0, 0, 255}));
    }
    return long(::write(fd, d, n));
  };
  fake::clear();
  fake::answer = dir;
  SDL_FillRect(screen, nullptr, SDL_MapRGB(screen->format, 255, 0, 255));
  b(0);
  EXPECT_TRUE(seen);
  EXPECT_TRUE(fake::errors.empty());
  EXPECT_EQ(ours(dir).size(), 1u);
}

// the file is the whole image drawn at once, for any cut into bands and any
// thread count: both modes, every line width, lines across band boundaries
// and along the margins
TEST_F(Export, BandsEqualTheWholeImage) {
  struct { size_t piece; int threads; } cuts[] = {{1 << 21, 0}, {3000, 1}, {3000, 3}, {700, 2}, {20000, 8}};
  int n = 0;
  for (int px_ = 1; px_ <= 16; px_++)
    for (int sp = 1; sp <= 9; sp++) {
      const auto& c = cuts[n++ % 5];
      pngband::piece = c.piece, exportthreads = c.threads;
      pxx = px_, senpx = sp, editor_x = 5, editor_y = 7;
      draw_f();
      // the outermost points, a diagonal, a dot, a point to itself at a corner
      p_list.push_back(seg{pt{0, 0}, pt{4, 0}});
      p_list.push_back(seg{pt{4, 0}, pt{4, 6}});
      p_list.push_back(seg{pt{4, 6}, pt{0, 6}});
      p_list.push_back(seg{pt{0, 6}, pt{4, 1}});
      p_list.push_back(seg{pt{2, 3}, pt{2, 3}});
      p_list.push_back(seg{pt{1, 5}, pt{3, 4}});
      const int t = (px_ + sp) % 2;
      const snap sn = snapshot(t);
      surf_ptr want = refimage(sn);
      std::string bytes;
      const auto err = writepng(sn, tostr, &bytes, nullptr);
      ASSERT_FALSE(err) << *err;
      // libpng's simplified reader
      png_image im{};
      im.version = PNG_IMAGE_VERSION;
      ASSERT_TRUE(png_image_begin_read_from_memory(&im, bytes.data(), bytes.size())) << im.message;
      im.format = PNG_FORMAT_RGBA;
      std::vector<Uint8> got(PNG_IMAGE_SIZE(im));
      ASSERT_TRUE(png_image_finish_read(&im, nullptr, got.data(), 0, nullptr)) << im.message;
      ASSERT_EQ(int(im.width), want->w);
      ASSERT_EQ(int(im.height), want->h);
      int bad = 0;
      for (int y = 0; y < want->h && bad < 5; y++)
        for (int x = 0; x < want->w && bad < 5; x++) {
          rgba w = px(want.get(), x, y);
          if (t && w == BLUE) w = CLEAR;
          const Uint8* g = &got[(size_t(y) * want->w + x) * 4];
          if (!(rgba{g[0], g[1], g[2], g[3]} == w)) {
            ADD_FAILURE() << "pxx " << px_ << " senpx " << sp << " at " << x << "," << y;
            bad++;
          }
        }
      if (bad) return;
    }
}

// one stream whatever the threads: the same bytes, SDL_image reads it, and
// zlib's own check of the joined IDAT data passes
TEST_F(Export, SameBytesForAnyThreadCountAndAValidStream) {
  pxx = 16, senpx = 7, editor_x = 12, editor_y = 9;
  draw_f();
  p_list.push_back(seg{pt{0, 0}, pt{11, 8}});
  pngband::piece = 5000;
  std::string first;
  for (int t : {1, 2, 3, 4, 16}) {
    exportthreads = t;
    std::string bytes;
    const auto err = writepng(snapshot(1), tostr, &bytes, nullptr);
    ASSERT_FALSE(err) << *err;
    if (first.empty()) first = bytes;
    EXPECT_EQ(bytes, first) << t << " threads";
  }
  surf_ptr raw(IMG_Load_RW(SDL_RWFromConstMem(first.data(), int(first.size())), 1));
  ASSERT_TRUE(raw) << IMG_GetError();
  EXPECT_EQ(raw->w, 160 * 13);
  // walk the chunks: every CRC right, the IDATs inflate to filtered rows
  std::string z;
  size_t at = 8, chunks = 0;
  auto be = [&](size_t i) {
    return Uint32(Uint8(first[i])) << 24 | Uint32(Uint8(first[i + 1])) << 16 | Uint32(Uint8(first[i + 2])) << 8 |
           Uint8(first[i + 3]);
  };
  std::string last;
  while (at + 12 <= first.size()) {
    const Uint32 n = be(at);
    last = first.substr(at + 4, 4);
    ASSERT_LE(at + 12 + n, first.size());
    EXPECT_EQ(crc32(0, reinterpret_cast<const Bytef*>(&first[at + 4]), n + 4), be(at + 8 + n)) << last;
    if (last == "IDAT") z += first.substr(at + 8, n);
    at += 12 + n;
    chunks++;
  }
  EXPECT_EQ(last, "IEND");
  EXPECT_EQ(at, first.size());
  std::vector<Bytef> rows(size_t(160 * 10) * (4 * 160 * 13 + 1) + 1);
  uLongf len = uLongf(rows.size());
  ASSERT_EQ(uncompress(rows.data(), &len, reinterpret_cast<const Bytef*>(z.data()), uLong(z.size())), Z_OK);
  EXPECT_EQ(len, rows.size() - 1);
}

// the encoder on other pixel layouts: what a key colour and alpha become
TEST(Pngw, WritesAnyLayoutAsRGBA) {
  for (Uint32 fmt : {SDL_PIXELFORMAT_RGBA32, SDL_PIXELFORMAT_RGB888, SDL_PIXELFORMAT_RGB565, SDL_PIXELFORMAT_RGB24}) {
    surf_ptr s(SDL_CreateRGBSurfaceWithFormat(0, 3, 2, 32, fmt));
    SDL_FillRect(s.get(), nullptr, SDL_MapRGB(s->format, 0, 0, 255));
    SDL_Rect r{0, 0, 1, 2}, t{1, 0, 1, 1};
    SDL_FillRect(s.get(), &r, SDL_MapRGB(s->format, 255, 255, 255));
    SDL_FillRect(s.get(), &t, SDL_MapRGB(s->format, 255, 0, 0));
    SDL_SetColorKey(s.get(), SDL_TRUE, SDL_MapRGB(s->format, 0, 0, 255));
    std::string bytes;
    auto append = [](void* ctx, const void* d, size_t n) {
      static_cast<std::string*>(ctx)->append(static_cast<const char*>(d), n);
      return true;
    };
    const auto err = pngw::write(s.get(), append, &bytes);
    ASSERT_FALSE(err) << *err;
    surf_ptr raw(IMG_Load_RW(SDL_RWFromConstMem(bytes.data(), int(bytes.size())), 1));
    ASSERT_TRUE(raw) << IMG_GetError();
    surf_ptr f(SDL_ConvertSurfaceFormat(raw.get(), SDL_PIXELFORMAT_RGBA32, 0));
    EXPECT_EQ(px(f.get(), 0, 0), WHITE);
    EXPECT_EQ(px(f.get(), 0, 1), WHITE);
    EXPECT_EQ(px(f.get(), 1, 0), (rgba{255, 0, 0, 255}));
    for (auto [x, y] : {std::pair{2, 0}, {1, 1}, {2, 1}}) EXPECT_EQ(px(f.get(), x, y), CLEAR) << fmt;
    // a sink that gives up stops the encoding with a reason
    auto full = [](void*, const void*, size_t) { return false; };
    const auto why = pngw::write(s.get(), full, nullptr);
    ASSERT_TRUE(why);
    EXPECT_EQ(*why, "the bytes could not be written");
  }
}

// a folder whose name holds a newline: the line for logs stays one line,
// the newline written as \n
TEST_F(Export, ControlCharactersInTheFolderStayOnOneLine) {
  const std::string folder = dir + "/a\nmirutera: b\x1b";
  fake::answer = folder; // not there: the export fails
  testing::internal::CaptureStderr();
  b(0);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "mirutera: cannot save a PNG in " + dir + "/a\\nmirutera: b\\x1B: " + save::english(ENOENT) + "\n");
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
}

// in a locale whose charset is EUC-JP the box's reason is the system's
// Japanese as UTF-8, as the box needs, not EUC-JP's bytes
TEST_F(Export, ReasonInAnEucJpLocale) {
  const char* was = setlocale(LC_ALL, nullptr);
  const std::string old = was ? was : "C";
  if (!setlocale(LC_ALL, "ja_JP.UTF-8") && !setlocale(LC_ALL, "ja_JP.utf8")) GTEST_SKIP() << "no ja_JP.UTF-8";
  const std::string want = std::strerror(ENOENT);
  if (!setlocale(LC_ALL, "ja_JP.EUC-JP") && !setlocale(LC_ALL, "ja_JP.eucjp")) {
    setlocale(LC_ALL, old.c_str());
    if (std::getenv("MIRUTERA_NO_SKIP")) FAIL() << "the locale ja_JP.EUC-JP is not there (MIRUTERA_NO_SKIP)";
    GTEST_SKIP() << "the locale ja_JP.EUC-JP is not there (localedef -i ja_JP -f EUC-JP ja_JP.EUC-JP)";
  }
  fake::answer = dir + "/gone";
  testing::internal::CaptureStderr();
  b(0);
  const std::string err = testing::internal::GetCapturedStderr();
  setlocale(LC_ALL, old.c_str());
  ASSERT_EQ(fake::errors.size(), 1u);
  EXPECT_NE(fake::errors[0].find("このフォルダーにはファイルを作れません（" + want + "）"), std::string::npos)
      << fake::errors[0];
  EXPECT_EQ(want, "そのようなファイルやディレクトリはありません");
  // the log stays in English
  EXPECT_EQ(err, "mirutera: cannot save a PNG in " + dir + "/gone: " + save::english(ENOENT) + "\n");
}
