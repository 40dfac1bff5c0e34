// the segments' pixels kept between frames (index/tiles.h): every frame
// equals the frame rasterised afresh, whatever was kept, mended or dropped
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "doc.h"
#include "index.h"
#include "internal.h"
#include "replay.h"
#include "segidx.h"
#include "tiles.h"
#include "util.h"

using namespace idx;

namespace {

class Tiles : public testing::Test {
protected:
  static void SetUpTestSuite() { ASSERT_EQ(started(), 0) << SDL_GetError(); }
  void SetUp() override {
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    reset();
  }
  void TearDown() override {
    tiles::budget(*core.kt, 4096);
    tiles::failin = 0;
    plaindraw = 0;
  }
  // the frame as drawn, against the same state rasterised afresh: the first
  // pixel that differs, or ""
  static std::string differs() {
    std::vector<Uint8> kept(std::size_t(screen->pitch) * screen->h);
    std::memcpy(kept.data(), screen->pixels, kept.size());
    const int was = lean;
    plaindraw = 1, lean = 0;
    paint();
    plaindraw = 0, lean = was;
    for (int y = 0; y < screen->h; y++)
      for (int x = 0; x < screen->w; x++)
        if (std::memcmp(kept.data() + std::size_t(y) * screen->pitch + 4 * x,
                        static_cast<Uint8*>(screen->pixels) + std::size_t(y) * screen->pitch + 4 * x, 4))
          return std::to_string(x) + "," + std::to_string(y);
    return "";
  }
};

void key(SDL_Keycode k, bool shift = false, bool ctrl = false) {
  input::press(k, SDL_SCANCODE_UNKNOWN, Uint16((shift ? KMOD_LSHIFT : KMOD_NONE) | (ctrl ? KMOD_LCTRL : KMOD_NONE)));
}
// Ctrl+Z, and with Shift its redo: shown from the frame after
void ctrlz(bool redo = false) { key(SDLK_z, redo, true), frame(), frame(); }

unsigned rs;
int rnd(int n) {
  rs = rs * 1103515245u + 12345u;
  return int((rs >> 8 & 0xffffffu) % unsigned(n));
}

struct drawing {
  const char* what;
  int px, py, sen;
  std::function<void()> make; // fills p_list
};

// n short strokes around (cx, cy), their ends up to 4 apart
void strokes(int n, int cx, int cy, int spread) {
  for (int i = 0; i < n; i++) {
    pt a{cx + rnd(spread) - spread / 2, cy + rnd(spread / 2) - spread / 4};
    pt b{std::max(a.x + rnd(9) - 4, 0), std::max(a.y + rnd(9) - 4, 0)};
    p_list.push_front(seg{a, b});
  }
}

const drawing drawings[] = {
    {"short strokes over tile edges", 60, 40, 9, [] { strokes(400, 60, 40, 70); }},
    // a removal's pixels mostly covered again by others, a few not
    {"dense strokes, dozens ending at each point", 50, 50, 9, [] { strokes(3000, 50, 50, 16); }},
    // more removed over a tile at once than it lists
    {"a star of 1,100 at one point", 40, 30, 4,
     [] {
       for (int i = 0; i < 1100; i++) p_list.push_front(seg{pt{40, 30}, pt{40 + rnd(9) - 4, 30 + rnd(9) - 4}});
       strokes(100, 40, 30, 20);
     }},
    {"long ones at many slopes", 200, 150, 5,
     [] {
       const int sl[][2] = {{3, 4}, {4, 3}, {5, 12}, {12, 5}, {1, 1}, {1, 0}, {0, 1}, {7, 1}, {1, 7}, {8, 15}, {-3, 4}, {-5, 12}};
       for (int i = 0; i < 60; i++) {
         const int* d = sl[i % 12];
         const int k = 4 + rnd(12), cx = 200 + rnd(40) - 20, cy = 150 + rnd(24) - 12;
         p_list.push_front(seg{pt{cx - k * d[0], cy - k * d[1]}, pt{cx + k * d[0], cy + k * d[1]}});
       }
       strokes(50, 200, 150, 50);
     }},
    {"far ones beside near ones", 10000, 30, 3,
     [] {
       p_list.push_front(seg{pt{0, 0}, pt{20500, 61}});
       p_list.push_front(seg{pt{10003, 0}, pt{10003, 40000}});
       p_list.push_front(seg{pt{9990, 30}, pt{10010, 34}}); // near
       p_list.push_front(seg{pt{0, 31}, pt{10001, 31}});      // at the limit: kept
       strokes(80, 10000, 30, 60);
     }},
    // found through the coarser cells of the index: a few hundred to a
    // few thousand units long, and some beyond the far limit, many slopes
    {"long ones in coarse cells", 5000, 5000, 6,
     [] {
       for (int i = 0; i < 80; i++) {
         const int dx = rnd(6001) - 3000, dy = rnd(6001) - 3000, t = rnd(1000);
         const int cx = 5000 + rnd(60) - 30, cy = 5000 + rnd(30) - 15;
         p_list.push_front(seg{pt{cx - dx * t / 1000, cy - dy * t / 1000}, pt{cx + dx * (1000 - t) / 1000, cy + dy * (1000 - t) / 1000}});
       }
       for (int i = 0; i < 6; i++) p_list.push_front(seg{pt{rnd(100), 4990 + rnd(20)}, pt{15000 + rnd(100), 5010 - rnd(20)}});
       strokes(60, 5000, 5000, 40);
     }},
    {"far from the origin", 100000000, 90000000, 7,
     [] {
       p_list.push_front(seg{pt{0, 0}, pt{100000000, 90000000}});
       strokes(120, 100000000, 90000000, 60);
     }},
};

// a walk over the drawing: arrow keys across tile edges, jumps, segments
// added and removed, the width changed, and at last Escape; each change
// undone and done again
void walk(const drawing& d, const std::function<void(const std::string&)>& check) {
  auto frames = [&](SDL_Keycode k, int n, const char* what) {
    for (int i = 0; i < n; i++) {
      key(k);
      frame();
      check(std::string(what) + " " + std::to_string(i));
    }
  };
  frame();
  check("first frame");
  frames(SDLK_RIGHT, 13, "right");
  frames(SDLK_DOWN, 12, "down");
  key(SDLK_SPACE), frame(), frames(SDLK_LEFT, 5, "left");
  key(SDLK_SPACE), frame(); // shows from the next frame on
  frame(), check("a segment added");
  ctrlz(), check("its adding undone");
  ctrlz(true), check("and redone");
  for (int k = 0; k < 3 && !p_list.empty(); k++) { // removals where segments end
    const seg& s = p_list[std::size_t(rnd(int(p_list.size())))];
    if (s[0] == NONE) continue;
    pointer_x = s[k % 2].x, pointer_y = s[k % 2].y;
    frame(), check("jumped to an end");
    testing::internal::CaptureStdout();
    key(SDLK_SPACE, true), frame();
    testing::internal::GetCapturedStdout();
    frame(), check("removed there");
    ctrlz(), check("the removal undone");
    if (k == 1) ctrlz(true), check("and redone");
  }
  pointer_x = d.px + 300, pointer_y = d.py + 7;
  frame(), check("far jump");
  pointer_x = d.px, pointer_y = d.py;
  frame(), check("back");
  frames(SDLK_UP, 11, "up");
  key(SDLK_w), frame(), check("wider");
  // every width in turn, the narrowest after the widest included, the view
  // moving on and back between, so that tiles kept at older widths are
  // shown again; and segments added and removed over tiles while they hold
  // another width
  for (int i = 0; i < 9; i++) {
    const std::string at = " at width " + std::to_string(senpx % 9 + 1);
    key(SDLK_w), frame(), check("W" + at);
    const int px = pointer_x;
    pointer_x += 6 + 6 * (i % 3), frame(), check("moved on" + at);
    if (i % 3 == 1) {
      pointer_x += 300, key(SDLK_w), frame(), check("away, W again"); // those behind hold two widths back
      for (int k = 0; k < 2 && !p_list.empty(); k++) {
        const std::size_t j = std::size_t(rnd(int(p_list.size())));
        seg& g = p_list[j];
        if (g[0] == NONE) continue;
        const std::uint32_t id = std::uint32_t(p_list.size() - 1 - j);
        segidx::removed(*core.ix, id, g[0].x, g[0].y, g[1].x, g[1].y); // as Shift+Space does
        tiles::removed(*core.kt, id, g[0].x, g[0].y, g[1].x, g[1].y);
        if (k == 0) { // and drawn again in its place, as an undo would
          tiles::added(*core.kt, id, g[0].x, g[0].y, g[1].x, g[1].y);
          continue;
        }
        g[0] = NONE;
      }
      p_list.push_front(seg{pt{px - 2, d.py + 1}, pt{px + 5, d.py - 3}});
      frame(), check("edited away");
    }
    pointer_x = px, frame(), check("back" + at);
    // edits in view between two W's: a stroke added, the next time one
    // removed where it ends (each frame made ahead after its check, as the
    // editor does between presses, when the view holds still)
    if (i % 3 == 2) {
      p_list.push_front(seg{pt{pointer_x - 2, pointer_y + 1}, pt{pointer_x + 3, pointer_y - 2}});
      frame(), check("added in view" + at);
    } else if (i % 3 == 0 && i > 0) {
      pointer_x -= 2, pointer_y += 1, frame(), check("to its end" + at);
      testing::internal::CaptureStdout();
      key(SDLK_SPACE, true), frame();
      testing::internal::GetCapturedStdout();
      frame(), check("removed in view" + at);
      pointer_x += 2, pointer_y -= 1, frame(), check("back again" + at);
    }
  }
  frames(SDLK_RIGHT, 4, "right again");
  p_list.push_front(seg{pt{pointer_x - 3, pointer_y + 2}, pt{pointer_x + 40, pointer_y - 9}});
  frame(), check("added directly");
  key(SDLK_ESCAPE), frame(), frame(), check("after Escape");
  ctrlz(), check("Escape undone");
  ctrlz(true), check("Escape redone");
  ctrlz(), check("Escape undone again");
  // a file of another drawing opened over this one (at another width),
  // W there, and the opening undone and done again; where a file can hold it
  if (d.px + 60 >= doc::MAXGRID || d.py + 60 >= doc::MAXGRID) return;
  doc::state o;
  o.editor_x = d.px + 60, o.editor_y = d.py + 60, o.pointer_x = d.px + 3, o.pointer_y = d.py + 2;
  o.senpx = senpx % 9 + 1;
  for (int i = 0; i < 40; i++) o.list.push_back(seg{pt{d.px + rnd(40) - 20, d.py + rnd(20) - 10}, pt{d.px + rnd(40) - 20, d.py + rnd(20) - 10}});
  o.list[3][0] = NONE; // removed, as a file keeps it
  const std::string f = testing::TempDir() + "t_tiles_open.svg";
  {
    std::ofstream(f, std::ios::binary) << doc::write(o);
  }
  ASSERT_TRUE(openpath(f));
  frame(), check("opened");
  key(SDLK_w), frame(), check("W in the opened drawing");
  ctrlz(), check("the opening undone");
  key(SDLK_w), frame(), check("W after the opening undone");
  ctrlz(true), check("the opening done again");
  std::remove(f.c_str());
}

} // namespace

// and with the view made at the other widths after every frame, as while
// the editor waits for a key: W then shows those, kept through the edits
TEST_F(Tiles, FramesEqualTheFramesDrawnAfresh) {
  for (bool ahead : {false, true})
    for (std::size_t b : {std::size_t(4096), tiles::MIN}) // and with tiles dropped as the view moves on
      for (const drawing& d : drawings) {
        reset();
        tiles::budget(*core.kt, b);
        rs = 7;
        pointer_x = d.px, pointer_y = d.py, senpx = d.sen;
        editor_x = d.px + 30, editor_y = d.py + 30;
        d.make();
        int bad = 0;
        walk(d, [&](const std::string& step) {
          const std::string at = differs();
          if (!at.empty() && bad++ < 3)
            ADD_FAILURE() << d.what << ", budget " << b << (ahead ? ", made ahead, " : ", ") << step << ": " << at;
          EXPECT_LE(tiles::kept(*core.kt), std::max<std::size_t>(b, tiles::MIN));
          if (!ahead) return;
          tiles::ahead(*core.kt);
          EXPECT_TRUE(tiles::wait(*core.kt, 600000)) << step;
        });
      }
}

// the index against every segment: each live one whose path crosses a box
// is among what near() gives for it, through removals (which may drop
// segments from the cells) and restorations, at every length the index
// keeps apart: buckets, the coarser levels, the far ones' own
TEST(Segidx, NearGivesEveryLiveSegmentCrossingTheBox) {
  const segidx::own own = segidx::make(); // an index of its own, not the editor's
  segidx::state& ix = *own;
  rs = 11;
  struct s4 {
    int x0, y0, x1, y1;
    bool live;
  };
  std::vector<s4> all;
  const int lens[] = {4, 60, 900, 3000, 20000, 300000};
  for (int i = 0; i < 3000; i++) {
    const int L = lens[i % 6];
    const int x0 = 400000 + rnd(200000), y0 = 400000 + rnd(200000);
    const s4 g{x0, y0, x0 + rnd(2 * L + 1) - L, y0 + rnd(2 * L + 1) - L, true};
    segidx::add(ix, g.x0, g.y0, g.x1, g.y1);
    all.push_back(g);
  }
  for (std::uint32_t id = 0; id < all.size(); id++)
    if (rnd(3)) segidx::removed(ix, id, all[id].x0, all[id].y0, all[id].x1, all[id].y1), all[id].live = false;
  std::vector<const segidx::ent*> out;
  segidx::tidy(ix); // some restored after their cells were made compact, some before
  for (std::uint32_t id = 0; id < all.size(); id += 2)
    if (rnd(3)) segidx::removed(ix, id, all[id].x0, all[id].y0, all[id].x1, all[id].y1), all[id].live = false;
  for (std::uint32_t id = 0; id < all.size(); id++)
    if (!all[id].live && !rnd(4)) segidx::restored(ix, id, all[id].x0, all[id].y0, all[id].x1, all[id].y1), all[id].live = true;
  int met = 0;
  for (int q = 0; q < 400; q++) {
    const long long c0 = 400000 + rnd(200000), r0 = 400000 + rnd(200000), c1 = c0 + rnd(q % 2 ? 3 : 3000), r1 = r0 + rnd(q % 2 ? 3 : 3000);
    segidx::near(ix, c0, c1, r0, r1, out);
    std::vector<char> got(all.size(), 0);
    for (const segidx::ent* e : out) got[e->id]++;
    for (std::uint32_t id = 0; id < all.size(); id++) {
      const s4& g = all[id];
      if (!g.live) continue;
      // the path clipped to the box (Liang-Barsky)
      double t0 = 0, t1 = 1;
      const double dx = g.x1 - g.x0, dy = g.y1 - g.y0;
      auto clip = [&](double p, double v) { // p t <= v
        if (p == 0) return v >= 0;
        const double t = v / p;
        if (p < 0) t0 = std::max(t0, t);
        else t1 = std::min(t1, t);
        return t0 <= t1;
      };
      const bool crosses = clip(-dx, g.x0 - double(c0)) && clip(dx, double(c1) - g.x0) && clip(-dy, g.y0 - double(r0)) &&
                           clip(dy, double(r1) - g.y0);
      if (!crosses) continue;
      met++;
      EXPECT_EQ(got[id], 1) << "segment " << id << " (" << g.x0 << "," << g.y0 << ")-(" << g.x1 << "," << g.y1
                            << ") over columns " << c0 << "-" << c1 << ", rows " << r0 << "-" << r1;
    }
  }
  EXPECT_GT(met, 100); // the boxes met something
}

// memory running out in a frame (a tile that cannot be made): the frame is
// drawn all the same, without the caches, and so is every frame after it,
// each as drawn afresh, Escape and its undo included; the stroke of that
// frame is kept; said once, on stderr
TEST_F(Tiles, MemoryRunningOutMidFrame) {
  const std::string line =
      "mirutera: out of memory: the picture is drawn without its caches from now on; the drawing is kept\n";
  for (int failin : {1, 9})
    for (const drawing& d : drawings) {
      SCOPED_TRACE(std::string(d.what) + ", the tile " + std::to_string(failin));
      reset();
      rs = 7;
      pointer_x = d.px, pointer_y = d.py, senpx = d.sen;
      editor_x = d.px + 30, editor_y = d.py + 30;
      d.make();
      frame();
      // a stroke in the frame that fails
      key(SDLK_SPACE), frame(), key(SDLK_RIGHT), frame(), key(SDLK_DOWN), frame();
      const std::size_t n = p_list.size();
      testing::internal::CaptureStderr();
      tiles::failin = failin;
      touched(); // every tile shown is made again
      key(SDLK_SPACE), frame();
      for (int i = 0; i < 40 && !lean; i++) key(SDLK_RIGHT), frame();
      ASSERT_TRUE(lean) << "no tile was made";
      EXPECT_EQ(p_list.size(), n + 1);
      frame(); // what the frame did after drawing shows in the next
      EXPECT_EQ(differs(), "");
      int bad = 0;
      walk(d, [&](const std::string& step) {
        const std::string at = differs();
        if (!at.empty() && bad++ < 3) ADD_FAILURE() << step << ": " << at;
      });
      EXPECT_TRUE(lean) << "the caches stay gone for the run";
      EXPECT_EQ(testing::internal::GetCapturedStderr(), line);
    }
}
