// the B step: the image it composes, the file it writes, and what happens when
// writing fails. dialogs and the wall clock are the tests' own.
#include <gtest/gtest.h>
#include <SDL_image.h>
#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <set>

#include "fakedlg.h"
#include "index.h"
#include "pngw.h"
#include "util.h"

using namespace idx;

static const rgba BLUE{0, 0, 255, 255}, WHITE{255, 255, 255, 255}, CLEAR{0, 0, 255, 0};
static long long now_s = 1700000000;
static long long fake_clock() { return now_s; }

static std::set<std::string> ls(const std::string& d) {
  std::set<std::string> out;
  if (DIR* p = opendir(d.c_str())) {
    while (dirent* e = readdir(p))
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") out.insert(e->d_name);
    closedir(p);
  }
  return out;
}
// what an export could leave: its files and its temporaries
static std::set<std::string> ours(const std::string& d) {
  std::set<std::string> out;
  for (const auto& f : ls(d))
    if (f.rfind(".mirutera-", 0) == 0 || (f.size() > 4 && f.compare(f.size() - 4, 4, ".png") == 0)) out.insert(f);
  return out;
}
static std::string slurp(const std::string& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

class Export : public testing::Test {
protected:
  std::string dir;
  void SetUp() override {
    char t[] = "/tmp/mirutera-export-XXXXXX";
    ASSERT_TRUE(mkdtemp(t));
    dir = t;
    fake::clear();
    wallclock = fake_clock;
    now_s = 1700000000;
    reset();
  }
  void TearDown() override {
    for (auto& f : ls(dir)) unlink((dir + "/" + f).c_str());
    rmdir(dir.c_str());
  }
  // an "F" on the start grid: no mirror or turn maps it onto itself
  static void draw_f() {
    p_list = {seg{pt{0, 0}, pt{0, 5}}, seg{pt{0, 0}, pt{3, 0}}, seg{pt{0, 2}, pt{2, 2}}};
  }
  static surf_ptr made(int transparent = 0) {
    std::string err;
    surf_ptr s = compose(transparent, err);
    EXPECT_TRUE(s) << err;
    return s;
  }
  static void b(int shift = 0) {
    keysh = shift;
    exportpng();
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
    surf_ptr want = made();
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
  fake::answer = "";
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

// a failed write tells the user, leaves no file, keeps the drawing, and the
// next export still works
TEST_F(Export, WriteFailuresAreReportedAndLeaveNothing) {
  // root writes through permissions: that case runs as nobody
  const std::string ro = dir + "/ro";
  mkdir(ro.c_str(), 0555);
  chmod(dir.c_str(), 0755);
  enum how { plain, as_nobody, small_disk };
  struct { const char* what; std::string folder; how h; } cases[] = {
      {"a folder that vanished", dir + "/gone", plain},
      {"a read-only folder", ro, as_nobody},
      {"a disk that fills up", dir, small_disk},
  };
  pxx = 16; // big enough to pass the size limit below
  draw_f();
  const auto before = p_list;
  for (auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.h == as_nobody && geteuid() == 0 && !(seteuid(65534) == 0 && seteuid(0) == 0)) {
      std::printf("(left out: %s, since root cannot act as nobody here)\n", c.what);
      continue;
    }
    fake::clear();
    fake::answer = c.folder;
    const auto files = ours(c.folder);
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    auto oldsig = signal(SIGXFSZ, SIG_IGN);
    testing::internal::CaptureStderr();
    if (c.h == small_disk) {
      rlimit small = old;
      small.rlim_cur = 2000;
      setrlimit(RLIMIT_FSIZE, &small);
    }
    const bool dropped = c.h == as_nobody && geteuid() == 0 && seteuid(65534) == 0;
    b(0);
    if (dropped) {
      EXPECT_EQ(seteuid(0), 0);
    }
    setrlimit(RLIMIT_FSIZE, &old);
    signal(SIGXFSZ, oldsig);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(ours(c.folder), files); // no partial file, no temporary
    ASSERT_EQ(fake::errors.size(), 1u);
    EXPECT_NE(fake::errors[0].find("PNGを保存できませんでした"), std::string::npos) << fake::errors[0];
    EXPECT_NE(fake::errors[0].find("理由: "), std::string::npos);
    EXPECT_NE(err.find("mirutera: cannot save a PNG in " + c.folder + ": "), std::string::npos) << err;
    EXPECT_EQ(p_list, before);
  }
  rmdir(ro.c_str());
  fake::clear();
  fake::answer = dir;
  b(0);
  EXPECT_TRUE(fake::errors.empty());
  EXPECT_EQ(ls(dir).count("1700000000.png"), 1u);
}

TEST_F(Export, ImageTooLargeIsRefusedBeforeTheDialog) {
  struct { int ex, ey; } cases[] = {{3000, 3000}, {20000000, 6}}; // beyond memory; beyond one image
  for (auto c : cases) {
    fake::clear();
    fake::answer = dir;
    pxx = 16, editor_x = c.ex, editor_y = c.ey;
    draw_f();
    testing::internal::CaptureStderr();
    b(0);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(fake::titles.empty());
    ASSERT_EQ(fake::errors.size(), 1u);
    EXPECT_NE(fake::errors[0].find("出力画像を作れませんでした"), std::string::npos);
    EXPECT_NE(err.find("cannot make the export image"), std::string::npos) << err;
    EXPECT_EQ(p_list.size(), 3u);
    EXPECT_TRUE(ls(dir).empty());
  }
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
    std::string bytes, err;
    auto sink = [](void* ctx, const void* d, size_t n) {
      static_cast<std::string*>(ctx)->append(static_cast<const char*>(d), n);
      return true;
    };
    ASSERT_TRUE(pngw::write(s.get(), sink, &bytes, err)) << err;
    surf_ptr raw(IMG_Load_RW(SDL_RWFromConstMem(bytes.data(), int(bytes.size())), 1));
    ASSERT_TRUE(raw) << IMG_GetError();
    surf_ptr f(SDL_ConvertSurfaceFormat(raw.get(), SDL_PIXELFORMAT_RGBA32, 0));
    EXPECT_EQ(px(f.get(), 0, 0), WHITE);
    EXPECT_EQ(px(f.get(), 0, 1), WHITE);
    EXPECT_EQ(px(f.get(), 1, 0), (rgba{255, 0, 0, 255}));
    for (auto [x, y] : {std::pair{2, 0}, {1, 1}, {2, 1}}) EXPECT_EQ(px(f.get(), x, y), CLEAR) << fmt;
    // a sink that gives up stops the encoding with a reason
    auto full = [](void*, const void*, size_t) { return false; };
    EXPECT_FALSE(pngw::write(s.get(), full, nullptr, err));
    EXPECT_FALSE(err.empty());
  }
}
