// the editor on a real (dummy-driver) window: keys, settings, editing, drawing
#include <gtest/gtest.h>
#include <SDL_image.h>

#include "base64.h"
#include "gfx.h"
#include "index.h"
#include "script.h"
#include "util.h"

using namespace idx;

// the modifiers pushed key presses carry, as SDL gives them at the press
static Uint16 held_mod = KMOD_NONE;

class Editor : public testing::Test {
protected:
  static void SetUpTestSuite() {
    ASSERT_EQ(started(), 0) << SDL_GetError();
  }
  void SetUp() override {
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    held_mod = KMOD_NONE;
    reset();
  }
  static void press(SDL_Keycode k, int repeat = 0) { press(k, SDL_GetScancodeFromKey(k), repeat); }
  // a press of the key at place sc that the layout reads as k
  static void press(SDL_Keycode k, SDL_Scancode sc, int repeat = 0) { input::press(k, sc, held_mod, repeat); }
  static void release(SDL_Keycode k) {
    SDL_Event e{};
    e.type = SDL_KEYUP;
    e.key.keysym.sym = k;
    SDL_PushEvent(&e);
  }
  static void quit() {
    SDL_Event e{};
    e.type = SDL_QUIT;
    SDL_PushEvent(&e);
  }
  // one whole frame with these keys pressed, as escf would see them
  static void keys_frame(std::initializer_list<SDL_Keycode> ks, int shift = 0) {
    held_mod = shift ? KMOD_LSHIFT : KMOD_NONE;
    for (auto k : ks) press(k);
    frame();
    held_mod = KMOD_NONE;
  }
  static std::string out_of(std::initializer_list<SDL_Keycode> ks, int shift) {
    testing::internal::CaptureStdout();
    keys_frame(ks, shift);
    return testing::internal::GetCapturedStdout();
  }
};

TEST_F(Editor, StartsWithItsStartValues) {
  EXPECT_EQ(screen->w, 1366);
  EXPECT_EQ(screen->h, 768);
  EXPECT_STREQ(SDL_GetWindowTitle(window.get()), "ミルテラ");
  ASSERT_TRUE(windowicon);
  EXPECT_EQ(windowicon->w, 32);
  EXPECT_EQ(windowicon->format->format, screen->format->format);
  EXPECT_EQ(senpx, 1);
  EXPECT_EQ(pxx, 1);
  EXPECT_EQ(mainloop, 1);
  EXPECT_EQ(editor_x, 4);
  EXPECT_EQ(editor_y, 6);
  EXPECT_EQ(pointer_x, 0);
  EXPECT_EQ(pointer_y, 0);
  EXPECT_EQ(temp_p, NONE);
  EXPECT_TRUE(p_list.empty());
  EXPECT_TRUE(outputfolder.empty());
}

// the built-in icon: 32x32 with alpha, black rings and line on white
TEST_F(Editor, IconPicture) {
#include "icon64.inc"
  std::vector<std::uint8_t> png;
  ASSERT_TRUE(b64::dec(ICON64, png));
  surf_ptr s(IMG_Load_RW(SDL_RWFromConstMem(png.data(), static_cast<int>(png.size())), 1));
  ASSERT_TRUE(s);
  EXPECT_EQ(s->w, 32);
  EXPECT_EQ(s->h, 32);
  EXPECT_TRUE(s->format->Amask != 0);
  rgba white{255, 255, 255, 255}, black{0, 0, 0, 255};
  EXPECT_EQ(px(s.get(), 0, 0), white);
  EXPECT_EQ(px(s.get(), 31, 0), white);
  EXPECT_EQ(px(s.get(), 0, 31), white);
  EXPECT_EQ(px(s.get(), 7, 7), white);   // ring centres are hollow
  EXPECT_EQ(px(s.get(), 12, 7), black);  // ring edge
  EXPECT_EQ(px(s.get(), 24, 19), black);
  EXPECT_EQ(px(s.get(), 16, 16), black); // the segment between them
  EXPECT_EQ(px(s.get(), 26, 6), white);
}

TEST_F(Editor, AtaiTable) {
  struct {
    int senpx, pxx, px, py;                  // before
    int w, s, u, d, l, r;                    // flags
    int esenpx, epxx, epx, epy;              // after
  } cases[] = {
      {1, 1, 0, 0, 1, 0, 0, 0, 0, 0, 2, 1, 0, 0},   // W
      {9, 1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 1, 0, 0},   // W wraps 9 -> 1
      {1, 15, 0, 0, 0, 1, 0, 0, 0, 0, 1, 16, 0, 0}, // S
      {1, 16, 0, 0, 0, 1, 0, 0, 0, 0, 1, 1, 0, 0},  // S wraps 16 -> 1
      {1, 1, 3, 3, 0, 0, 1, 0, 0, 0, 1, 1, 3, 2},   // up
      {1, 1, 3, 0, 0, 0, 1, 0, 0, 0, 1, 1, 3, 0},   // up held at 0
      {1, 1, 3, 0, 0, 0, 1, 1, 0, 0, 1, 1, 3, 1},   // up then down at row 0
      {1, 1, 3, 4, 0, 0, 1, 1, 0, 0, 1, 1, 3, 4},   // up and down cancel
      {1, 1, 0, 5, 0, 0, 0, 0, 1, 1, 1, 1, 1, 5},   // left then right at column 0
      {1, 1, 4, 5, 0, 0, 0, 0, 1, 1, 1, 1, 4, 5},   // left and right cancel
      {1, 1, 7, 9, 0, 0, 0, 1, 0, 1, 1, 1, 8, 10},  // down and right unbounded
      {4, 7, 2, 2, 1, 1, 0, 0, 1, 0, 5, 8, 1, 2},   // all at once
  };
  for (auto& c : cases) {
    reset();
    senpx = c.senpx, pxx = c.pxx, pointer_x = c.px, pointer_y = c.py;
    keyw = c.w, keys = c.s, keyu = c.u, keyd = c.d, keyl = c.l, keyr = c.r;
    atai();
    EXPECT_EQ(senpx, c.esenpx);
    EXPECT_EQ(pxx, c.epxx);
    EXPECT_EQ(pointer_x, c.epx);
    EXPECT_EQ(pointer_y, c.epy);
  }
}

TEST_F(Editor, CyclesReturnToStart) {
  for (int i = 0; i < 9; i++) keys_frame({SDLK_w});
  EXPECT_EQ(senpx, 1);
  for (int i = 0; i < 16; i++) keys_frame({SDLK_s}, 1); // Shift+S acts like S
  EXPECT_EQ(pxx, 1);
  keys_frame({SDLK_w}, 1);
  EXPECT_EQ(senpx, 2);
}

TEST_F(Editor, EscfFlags) {
  press(SDLK_UP);
  press(SDLK_DOWN);
  press(SDLK_RIGHT);
  press(SDLK_LEFT);
  press(SDLK_ESCAPE);
  press(SDLK_SPACE);
  press(SDLK_w);
  press(SDLK_s);
  press(SDLK_b);
  escf();
  for (int* f : {&keyu, &keyd, &keyr, &keyl, &keyes, &keysp, &keyw, &keys, &keyb}) EXPECT_EQ(*f, 1);
  EXPECT_EQ(keysh, 0);
  EXPECT_EQ(mainloop, 1);
  // the next frame starts from nothing
  escf();
  for (int* f : {&keyu, &keyd, &keyr, &keyl, &keyes, &keysp, &keyw, &keys, &keyb, &keysh}) EXPECT_EQ(*f, 0);
}

TEST_F(Editor, EscfFreshPressesOnly) {
  press(SDLK_RIGHT, 1); // auto-repeat
  press(SDLK_w, 1);
  press(SDLK_a);        // not a key of ours
  release(SDLK_SPACE);
  escf();
  for (int* f : {&keyu, &keyd, &keyr, &keyl, &keyes, &keysp, &keyw, &keys, &keyb}) EXPECT_EQ(*f, 0);
  // holding Right: one press then repeats moves one step
  press(SDLK_RIGHT);
  frame();
  for (int i = 0; i < 5; i++) {
    press(SDLK_RIGHT, 1);
    frame();
  }
  EXPECT_EQ(pointer_x, 1);
  // several presses in one frame count once
  press(SDLK_DOWN);
  press(SDLK_DOWN);
  press(SDLK_DOWN);
  frame();
  EXPECT_EQ(pointer_y, 1);
}

TEST_F(Editor, EscfShift) {
  // left Shift is read from each handled press: here from the second one
  press(SDLK_UP);
  escf();
  EXPECT_EQ(keysh, 0);
  press(SDLK_UP);
  held_mod = KMOD_LSHIFT;
  press(SDLK_SPACE);
  escf();
  EXPECT_EQ(keysh, 1);
  EXPECT_EQ(keysp, 1);
  EXPECT_EQ(keyu, 1);
  // Shift alone sets keysh and nothing else; its own press may or may not
  // carry its modifier yet
  for (Uint16 m : {KMOD_LSHIFT, KMOD_NONE}) {
    held_mod = m;
    press(SDLK_LSHIFT);
    escf();
    EXPECT_EQ(keysh, 1);
    for (int* f : {&keyu, &keyd, &keyr, &keyl, &keyes, &keysp, &keyw, &keys, &keyb}) EXPECT_EQ(*f, 0);
  }
  // a repeat is not handled, so Shift is not read from it
  held_mod = KMOD_LSHIFT;
  press(SDLK_SPACE, 1);
  escf();
  EXPECT_EQ(keysh, 0);
  // a quick tap: Shift already up in SDL's state when the queue is read,
  // but held at the press
  SDL_SetModState(KMOD_NONE);
  press(SDLK_SPACE);
  escf();
  EXPECT_EQ(keysh, 1);
  // right Shift is not left Shift, whatever SDL's state says
  held_mod = KMOD_RSHIFT;
  SDL_SetModState(KMOD_LSHIFT);
  press(SDLK_RSHIFT);
  press(SDLK_SPACE);
  escf();
  SDL_SetModState(KMOD_NONE);
  EXPECT_EQ(keysh, 0);
  EXPECT_EQ(keysp, 1);
}

// W, S and B by the letter the layout gives, else by the key's place
TEST_F(Editor, EscfLayouts) {
  struct {
    SDL_Keycode sym;
    SDL_Scancode sc;
    int w, s, b;
    const char* what;
  } cases[] = {
      {SDLK_w, SDL_SCANCODE_W, 1, 0, 0, "QWERTY W"},
      {SDLK_w, SDL_SCANCODE_Z, 1, 0, 0, "AZERTY: W is where QWERTY has Z"},
      {SDLK_z, SDL_SCANCODE_W, 0, 0, 0, "AZERTY: Z is where QWERTY has W"},
      {SDLK_b, SDL_SCANCODE_N, 0, 0, 1, "B elsewhere"},
      {0x446, SDL_SCANCODE_W, 1, 0, 0, "Russian: ц on W's place"},
      {0x44b, SDL_SCANCODE_S, 0, 1, 0, "Russian: ы on S's place"},
      {0x438, SDL_SCANCODE_B, 0, 0, 1, "Russian: и on B's place"},
      {0x3c2, SDL_SCANCODE_W, 1, 0, 0, "Greek: ς on W's place"},
      {0x3c3, SDL_SCANCODE_S, 0, 1, 0, "Greek: σ on S's place"},
      {0x3b2, SDL_SCANCODE_B, 0, 0, 1, "Greek: β on B's place"},
      {0x446, SDL_SCANCODE_Q, 0, 0, 0, "Cyrillic elsewhere"},
      {SDLK_COMMA, SDL_SCANCODE_W, 0, 0, 0, "Dvorak: comma on W's place"},
      {SDLK_o, SDL_SCANCODE_S, 0, 0, 0, "Dvorak: o on S's place"},
  };
  for (auto& c : cases) {
    press(c.sym, c.sc);
    escf();
    EXPECT_EQ(keyw, c.w) << c.what;
    EXPECT_EQ(keys, c.s) << c.what;
    EXPECT_EQ(keyb, c.b) << c.what;
    for (int* f : {&keyu, &keyd, &keyr, &keyl, &keyes, &keysp}) EXPECT_EQ(*f, 0) << c.what;
  }
  // the settings follow: W on a Russian layout thickens the line
  press(0x446, SDL_SCANCODE_W);
  frame();
  EXPECT_EQ(senpx, 2);
}

TEST_F(Editor, TextInputOff) {
  EXPECT_FALSE(SDL_IsTextInputActive()) << "after start-up";
}

TEST_F(Editor, CloseAndKeyInOneFrame) {
  press(SDLK_RIGHT);
  quit();
  press(SDLK_SPACE);
  loop(); // returns after this one frame
  EXPECT_EQ(mainloop, 0);
  EXPECT_EQ(pointer_x, 1);
  EXPECT_EQ(temp_p, (pt{1, 0}));
}

TEST_F(Editor, WindowCloseEventEnds) {
  SDL_Event e{};
  e.type = SDL_WINDOWEVENT;
  e.window.event = SDL_WINDOWEVENT_CLOSE;
  e.window.windowID = SDL_GetWindowID(window.get());
  SDL_PushEvent(&e);
  escf();
  EXPECT_EQ(mainloop, 0);
}

TEST_F(Editor, GridGrowsAndNeverShrinks) {
  typed("right *9");
  EXPECT_EQ(pointer_x, 9);
  EXPECT_EQ(editor_x, 10);
  typed("left *9");
  EXPECT_EQ(editor_x, 10);
  typed("down *7");
  EXPECT_EQ(editor_y, 8);
  typed("down right"); // a column and a row in one frame
  EXPECT_EQ(editor_x, 10);
  EXPECT_EQ(editor_y, 9);
}

TEST_F(Editor, SpaceMakesSegments) {
  typed("space");
  EXPECT_EQ(temp_p, (pt{0, 0}));
  typed("right\n"
       "down\n"
       "space");
  EXPECT_EQ(temp_p, NONE);
  ASSERT_EQ(p_list.size(), 1u);
  EXPECT_EQ(p_list[0], (seg{pt{0, 0}, pt{1, 1}}));
  // Space, Space in place: a segment from the cursor to itself, in front
  typed("space *2");
  ASSERT_EQ(p_list.size(), 2u);
  EXPECT_EQ(p_list[0], (seg{pt{1, 1}, pt{1, 1}}));
  EXPECT_EQ(p_list[1], (seg{pt{0, 0}, pt{1, 1}}));
}

TEST_F(Editor, ShiftSpaceCancelsPendingOnly) {
  p_list.push_front(seg{pt{0, 0}, pt{2, 0}});
  keys_frame({SDLK_SPACE});
  EXPECT_EQ(out_of({SDLK_SPACE}, 1), "");
  EXPECT_EQ(temp_p, NONE);
  EXPECT_EQ(p_list[0][0], (pt{0, 0}));
}

TEST_F(Editor, ShiftSpaceRemovesAndReports) {
  // newest first: the row of each first point, in list order
  p_list = {seg{pt{1, 3}, pt{0, 0}}, seg{pt{2, 2}, pt{3, 3}}, seg{pt{0, 0}, pt{0, 0}},
            seg{pt{0, 0}, pt{2, 5}}};
  EXPECT_EQ(out_of({SDLK_SPACE}, 1), "3\n0\n0\n");
  EXPECT_EQ(p_list[0][0], NONE);
  EXPECT_EQ(p_list[0][1], (pt{0, 0}));
  EXPECT_EQ(p_list[1][0], (pt{2, 2}));
  EXPECT_EQ(p_list[2][0], NONE);
  EXPECT_EQ(p_list[3][0], NONE);
  // removed segments whose second point is here are found again, row -1
  EXPECT_EQ(out_of({SDLK_SPACE}, 1), "-1\n-1\n");
  // nothing touches (1, 0)
  EXPECT_EQ(out_of({SDLK_RIGHT, SDLK_SPACE}, 1), "");
  EXPECT_EQ(p_list.size(), 4u);
}

TEST_F(Editor, EscapeResets) {
  senpx = 5, pxx = 3, outputfolder = "/tmp";
  typed("right down *6\n"
       "space\n"
       "left\n"
       "space\n"
       "space\n"
       "esc space"); // Space first, then wiped out
  EXPECT_TRUE(p_list.empty());
  EXPECT_EQ(temp_p, NONE);
  EXPECT_EQ(editor_x, 4);
  EXPECT_EQ(editor_y, 6);
  EXPECT_EQ(pointer_x, 0);
  EXPECT_EQ(pointer_y, 0);
  EXPECT_EQ(senpx, 5);
  EXPECT_EQ(pxx, 3);
  EXPECT_EQ(outputfolder, "/tmp");
}

// --- drawing ---

static const rgba RED{255, 0, 0, 255}, WHITE{255, 255, 255, 255}, BLUE{0, 0, 255, 255},
    GREEN{0, 255, 0, 255}, BLACK{0, 0, 0, 255};

// what colour c looks like under the status band
static rgba banded(rgba c) {
  surf_ptr s(SDL_CreateRGBSurfaceWithFormat(0, 1, 1, 32, screen->format->format));
  SDL_FillRect(s.get(), nullptr, SDL_MapRGB(s->format, c.r, c.g, c.b));
  SDL_BlitSurface(menubg.get(), nullptr, s.get(), nullptr);
  return px(s.get(), 0, 0);
}

TEST_F(Editor, CursorRingAtItsPlace) {
  frame();
  // outer radius 7, thickness 3, centred on (700, 500), drawn over grid point (0, 0)
  for (auto [dx, dy] : {std::pair{7, 0}, {-7, 0}, {0, 7}, {0, -7}, {5, 0}, {-5, 0}, {0, 5}})
    EXPECT_EQ(px(screen, 700 + dx, 500 + dy), RED) << dx << "," << dy;
  for (auto [dx, dy] : {std::pair{8, 0}, {-8, 0}, {0, 8}, {0, -8}})
    EXPECT_EQ(px(screen, 700 + dx, 500 + dy), BLACK) << dx << "," << dy;
  // inside it the grid point's ring, 3 to 4 from the centre
  EXPECT_EQ(px(screen, 704, 500), WHITE);
  EXPECT_EQ(px(screen, 703, 500), WHITE);
  EXPECT_EQ(px(screen, 702, 500), BLACK);
  EXPECT_EQ(px(screen, 700, 500), BLACK);
}

TEST_F(Editor, GridPointsAndView) {
  keys_frame({SDLK_RIGHT});
  keys_frame({SDLK_DOWN});
  // cursor at (1, 1): point (0, 0) is at (675, 475), (3, 5) at (750, 600)
  for (auto [x, y] : {std::pair{675, 475}, {750, 600}, {725, 475}}) {
    EXPECT_EQ(px(screen, x + 4, y), WHITE);
    EXPECT_EQ(px(screen, x - 3, y), WHITE);
    EXPECT_EQ(px(screen, x + 2, y), BLACK);
    EXPECT_EQ(px(screen, x + 5, y), BLACK);
    EXPECT_EQ(px(screen, x, y), BLACK);
  }
  EXPECT_EQ(px(screen, 775 + 4, 600), BLACK); // no column 4
  EXPECT_EQ(px(screen, 750 + 4, 625), BLACK); // no row 6
  EXPECT_EQ(px(screen, 650 + 4, 475), BLACK); // no column -1
}

TEST_F(Editor, PendingRing) {
  keys_frame({SDLK_SPACE});
  keys_frame({SDLK_RIGHT});
  // pending point (0, 0) at (675, 500): blue ring of outer radius 9, thickness 5
  EXPECT_EQ(px(screen, 675 - 9, 500), BLUE);
  EXPECT_EQ(px(screen, 675 - 5, 500), BLUE);
  EXPECT_EQ(px(screen, 675 - 10, 500), BLACK);
  EXPECT_EQ(px(screen, 675, 500 + 9), BLUE);
  EXPECT_EQ(px(screen, 675 - 4, 500), WHITE); // the grid ring on top
  // shown from the frame after the Space, not in it
  reset();
  keys_frame({SDLK_RIGHT});
  keys_frame({SDLK_SPACE});
  EXPECT_EQ(px(screen, 700 - 9, 500), BLACK);
  frame();
  EXPECT_EQ(px(screen, 700 - 9, 500), BLUE);
}

TEST_F(Editor, SegmentWidths) {
  // a horizontal segment from (0, 1) to (3, 1) seen with the cursor at (0, 0)
  int want[] = {0, 2, 5, 7, 10, 12, 15, 17, 20, 22};
  for (int s : {1, 2, 5, 9}) {
    reset();
    senpx = s;
    p_list.push_front(seg{pt{0, 1}, pt{3, 1}});
    frame();
    EXPECT_EQ(count_col(screen, 740, GREEN), want[s]) << s; // between points 1 and 2
  }
  // vertical, and a dot for a segment from a point to itself; rows 540 and
  // 583 lie between the grid rows' rings
  reset();
  senpx = 9;
  p_list.push_front(seg{pt{2, 0}, pt{2, 4}});
  p_list.push_front(seg{pt{0, 3}, pt{0, 3}});
  frame();
  EXPECT_EQ(count_row(screen, 540, GREEN), 22);
  EXPECT_EQ(count_row(screen, 583, GREEN), 22 + 14); // the dot 8.5 below its centre
  EXPECT_EQ(px(screen, 693, 583), GREEN);
  EXPECT_EQ(px(screen, 692, 583), BLACK);
  // removed segments are not drawn
  p_list.front()[0] = NONE;
  touched();
  frame();
  EXPECT_EQ(count_row(screen, 583, GREEN), 22);
  EXPECT_EQ(px(screen, 693, 583), BLACK);
}

TEST_F(Editor, ClippedAtTheWindowEdges) {
  // cursor far down and right: the view scrolls, segments cross the edges
  for (int i = 0; i < 40; i++) keys_frame({SDLK_RIGHT, SDLK_DOWN});
  senpx = 9;
  p_list.push_front(seg{pt{0, 40}, pt{40, 40}});  // from off the left edge
  p_list.push_front(seg{pt{40, 0}, pt{40, 40}});  // from off the top
  p_list.push_front(seg{pt{40, 40}, pt{80, 40}}); // past the right edge
  p_list.push_front(seg{pt{40, 40}, pt{40, 60}}); // past the bottom
  frame();
  EXPECT_EQ(px(screen, 0, 500), GREEN);
  EXPECT_EQ(px(screen, 1365, 500), GREEN);
  EXPECT_EQ(px(screen, 700, 0), banded(GREEN)); // seen through the band
  EXPECT_EQ(px(screen, 700, BANDH), GREEN);
  EXPECT_EQ(px(screen, 700, 767), GREEN);
  EXPECT_EQ(count_col(screen, 10, GREEN), 22); // clear of the rings at x = 0 and 25
  EXPECT_EQ(count_row(screen, 767, GREEN), 22);
  // grid points cut by the edges: column 12 at x = 0 and row 20 at y = 0
  EXPECT_EQ(px(screen, 4, 500 - 25), WHITE);
  EXPECT_EQ(px(screen, 675, 4), banded(WHITE));
}

// --- drawing through the index, removal, presenting ---

// what the frame shows when every segment and every grid point is drawn
static surf_ptr everything() {
  surf_ptr ref(SDL_CreateRGBSurfaceWithFormat(0, 1366, 768, 32, screen->format->format));
  SDL_FillRect(ref.get(), nullptr, 0);
  const long long ox = 700 - 25LL * pointer_x, oy = 500 - 25LL * pointer_y;
  const int w = senpx * 5 / 2;
  for (auto& s : p_list)
    if (s[0] != NONE)
      gfx::line(ref.get(), ox + 25LL * s[0].x, oy + 25LL * s[0].y, ox + 25LL * s[1].x, oy + 25LL * s[1].y, w,
               SDL_Color{0, 255, 0, 255});
  // the grid points near the window only: the rest cannot reach it
  for (long long y = std::max(0, pointer_y - 25); y < std::min(editor_y, pointer_y + 25); y++)
    for (long long x = std::max(0, pointer_x - 30); x < std::min(editor_x, pointer_x + 30); x++)
      gfx::ring(ref.get(), int(ox + 25 * x), int(oy + 25 * y), 4, 2, SDL_Color{255, 255, 255, 255});
  if (temp_p != NONE)
    gfx::ring(ref.get(), int(ox + 25LL * temp_p.x), int(oy + 25LL * temp_p.y), 9, 5, SDL_Color{0, 0, 255, 255});
  gfx::ring(ref.get(), 700, 500, 7, 3, SDL_Color{255, 0, 0, 255});
  SDL_Surface* keep = screen; // and the band over it all
  screen = ref.get();
  status();
  screen = keep;
  return ref;
}

// a big drawing: ten thousand short segments round the cursor at
// (1000, 1000), every fiftieth with a far end anywhere on a 2000 x 2000 grid
static std::vector<seg> big() {
  unsigned r = 12345;
  auto rnd = [&](unsigned n) {
    r = r * 1103515245u + 12345u;
    return (r >> 8 & 0xffffffu) % n;
  };
  std::vector<seg> v;
  for (int i = 0; i < 10000; i++) {
    pt a{static_cast<int>(960 + rnd(80)), static_cast<int>(970 + rnd(60))};
    pt b{static_cast<int>(a.x + rnd(9)) - 4, static_cast<int>(a.y + rnd(9)) - 4};
    if (i % 50 == 0) b = pt{static_cast<int>(rnd(2000)), static_cast<int>(rnd(2000))}; // long ones
    v.push_back(seg{a, b});
  }
  return v;
}

TEST_F(Editor, IndexedFramesMatchDrawingEverything) {
  struct drawing {
    const char* what;
    int px, py, sen;
    std::vector<seg> segs;
    int ex = 0, ey = 0; // the grid's size; 0: px + 40 by py + 20
    pt pending = NONE;
  } table[] = {
      {"on bucket edges", 32, 16, 9,
       {seg{pt{16, 16}, pt{32, 16}}, seg{pt{32, 0}, pt{32, 32}}, seg{pt{15, 15}, pt{16, 16}}, seg{pt{47, 31}, pt{48, 32}},
        seg{pt{31, 17}, pt{33, 15}}, seg{pt{48, 16}, pt{48, 16}}, seg{pt{16, 31}, pt{47, 0}}}},
      {"across many buckets", 500, 300, 5,
       {seg{pt{0, 300}, pt{1000, 300}}, seg{pt{500, 0}, pt{500, 900}}, seg{pt{0, 0}, pt{1000, 600}},
        seg{pt{100, 290}, pt{900, 310}}, seg{pt{480, 200}, pt{520, 400}}, seg{pt{400, 300}, pt{600, 290}},
        seg{pt{500, 300}, pt{0, 0}}}},
      {"huge, ending far outside", 3000, 2000, 9,
       {seg{pt{0, 0}, pt{3000000, 2000000}}, seg{pt{0, 2000}, pt{2000000000, 2000}},
        seg{pt{3000, 0}, pt{3000, 2000000000}}, seg{pt{1, 1}, pt{4500, 3000}}, seg{pt{2990, 1990}, pt{1000000, 5}},
        seg{pt{2000000000, 1}, pt{3000, 2000}}}},
      {"big, a point pending", 1000, 1000, 9, big(), 2000, 2000, pt{1003, 996}},
      // a thousand units and more: kept in the index's coarser cells, one
      // of them beyond the far limit
      {"through coarse cells", 5000, 5000, 7,
       {seg{pt{3900, 4400}, pt{6100, 5600}}, seg{pt{5000, 2000}, pt{5010, 8000}}, seg{pt{2000, 5000}, pt{4990, 5001}},
        seg{pt{4995, 4990}, pt{7000, 5020}}, seg{pt{0, 5000}, pt{30000, 5005}}, seg{pt{5000, 5000}, pt{5003, 4999}}, seg{pt{5000, 5000}, pt{6500, 5000}}}},
  };
  for (auto& d : table) {
    reset();
    pointer_x = d.px, pointer_y = d.py, senpx = d.sen;
    editor_x = d.ex ? d.ex : d.px + 40, editor_y = d.ey ? d.ey : d.py + 20;
    temp_p = d.pending;
    for (auto& s : d.segs) p_list.push_front(s);
    frame();
    EXPECT_TRUE(same(screen, everything().get())) << d.what;
    if (d.pending != NONE) { // the first Shift+Space lets the point go, and removes nothing
      EXPECT_EQ(out_of({SDLK_SPACE}, 1), "") << d.what;
      EXPECT_EQ(temp_p, NONE) << d.what;
    }
    // removals at the cursor and at a segment's first end, then new ones
    EXPECT_NE(out_of({SDLK_SPACE}, 1), "") << d.what;
    p_list.back()[0] = NONE;
    touched();
    p_list.push_front(seg{pt{d.px, d.py}, pt{d.px + 3, d.py + 1}});
    frame();
    EXPECT_TRUE(same(screen, everything().get())) << d.what << ", after removals";
    for (int i = 0; i < 9; i++) { // every width in turn: the kept pixels made again from what they hold
      keys_frame({SDLK_w});
      EXPECT_TRUE(same(screen, everything().get())) << d.what << ", W to " << senpx;
    }
    keys_frame({SDLK_ESCAPE});
    frame();
    EXPECT_TRUE(same(screen, everything().get())) << d.what << ", after Escape";
  }
}

// far down and right the view's origin leaves the int range
TEST_F(Editor, HugeCursorPosition) {
  pointer_x = 100000000, pointer_y = 90000000;
  editor_x = pointer_x + 1, editor_y = pointer_y + 1;
  senpx = 9;
  p_list.push_front(seg{pt{0, 0}, pt{pointer_x, pointer_y}});
  p_list.push_front(seg{pt{pointer_x - 2, pointer_y}, pt{pointer_x, pointer_y}});
  temp_p = pt{pointer_x - 1, pointer_y - 1};
  keys_frame({SDLK_RIGHT});
  EXPECT_EQ(pointer_x, 100000001);
  EXPECT_TRUE(same(screen, everything().get()));
  frame();
  EXPECT_EQ(px(screen, 705, 500), RED);
  EXPECT_EQ(px(screen, 650, 500), GREEN); // the short segment, left of the cursor
  EXPECT_EQ(px(screen, 650 - 9, 475), BLUE);
  EXPECT_EQ(px(screen, 679, 475), WHITE);
  EXPECT_EQ(px(screen, 665, 491), GREEN); // the long one, ending at the old cursor
  EXPECT_EQ(kaizodo_zero, "100000002x90000001");
}

// the rows Shift+Space prints and what it removes, against a plain walk over
// the list, for random drawings on a small grid
TEST_F(Editor, RemovalMatchesThePlainWalk) {
  unsigned r = 99;
  auto rnd = [&](unsigned n) {
    r = r * 1103515245u + 12345u;
    return static_cast<int>((r >> 8 & 0xffffffu) % n);
  };
  for (int round = 0; round < 60; round++) {
    reset();
    editor_x = editor_y = 6;
    const int n = rnd(40);
    for (int i = 0; i < n; i++) {
      pt a{rnd(5), rnd(5)}, b{rnd(5), rnd(5)};
      if (rnd(6) == 0) b = a;
      p_list.push_front(seg{a, b});
      if (rnd(8) == 0) p_list.front()[0] = NONE; // removed before
    }
    for (int k = 0; k < 6; k++) {
      pointer_x = rnd(5), pointer_y = rnd(5);
      std::deque<seg> want = p_list;
      std::string rows;
      const pt cur{pointer_x, pointer_y};
      for (seg& s : want)
        if (s[0] == cur || s[1] == cur) {
          rows += std::to_string(s[0].y) + "\n";
          s[0] = NONE;
        }
      EXPECT_EQ(out_of({SDLK_SPACE}, 1), rows) << round << "," << k;
      EXPECT_TRUE(p_list == want) << round << "," << k;
      if (rnd(3) == 0) p_list.push_front(seg{cur, pt{rnd(5), rnd(5)}}); // new ones join the index
    }
  }
}

static int shows_n = 0, shows_fail = 0;
static int count_show(SDL_Window* w) {
  shows_n++;
  if (shows_fail > 0) {
    shows_fail--;
    SDL_SetError("made to fail");
    return -1;
  }
  return SDL_UpdateWindowSurface(w);
}

class Present : public Editor {
protected:
  void SetUp() override {
    Editor::SetUp();
    show = count_show;
    frame(); // the picture of the start state is up
    shows_n = shows_fail = 0;
  }
  void TearDown() override { show = SDL_UpdateWindowSurface; }
  static int passes(int n = 1) { // presents over n passes
    const int before = shows_n;
    for (int i = 0; i < n; i++) pass();
    return shows_n - before;
  }
};

TEST_F(Present, IdleShowsNothing) {
  EXPECT_EQ(passes(5), 0);
  // events that change nothing: key releases, a key of no use, repeats
  release(SDLK_RIGHT);
  press(SDLK_a);
  press(SDLK_RIGHT, 1);
  SDL_Event m{};
  m.type = SDL_MOUSEMOTION;
  SDL_PushEvent(&m);
  EXPECT_EQ(passes(), 0);
  EXPECT_EQ(pointer_x, 0);
}

TEST_F(Present, KeyShowsInItsOwnPass) {
  press(SDLK_RIGHT);
  EXPECT_EQ(passes(), 1);
  EXPECT_EQ(pointer_x, 1);
  EXPECT_EQ(px(screen, 675 + 4, 500), WHITE); // the view has moved in this frame
  EXPECT_EQ(passes(3), 0);
  // Space: its pass, then the next one shows the pending ring, then rest
  press(SDLK_SPACE);
  EXPECT_EQ(passes(), 1);
  EXPECT_EQ(px(screen, 700 - 9, 500), BLACK);
  EXPECT_EQ(passes(), 1);
  EXPECT_EQ(px(screen, 700 - 9, 500), BLUE);
  EXPECT_EQ(passes(3), 0);
  // Escape and Space in one pass: Space first, wiped out by the reset
  press(SDLK_ESCAPE);
  press(SDLK_SPACE);
  EXPECT_EQ(passes(), 1);
  EXPECT_EQ(temp_p, NONE);
  EXPECT_EQ(passes(), 1);
  EXPECT_EQ(px(screen, 700 - 9, 500), BLACK);
  EXPECT_EQ(pointer_x, 0);
  EXPECT_EQ(passes(2), 0);
}

// a note shows in the pass that made it, stays while its time runs and goes
// by itself, drawn over the picture's foot; keys act meanwhile
static unsigned long long fake_ms = 0;
static unsigned long long get_fake_ms() { return fake_ms; }
TEST_F(Present, NoteComesAndGoes) {
  const auto was = events.ms;
  events.ms = get_fake_ms;
  fake_ms = 1000;
  const int foot = SCREENSIZE[1] - NOTEH / 2;
  EXPECT_EQ(px(screen, 2, foot), BLACK);
  note("保存しました");
  EXPECT_EQ(passes(), 1);
  const rgba navy{0, 0, 128, 255};
  EXPECT_EQ(px(screen, 2, foot), navy);
  EXPECT_EQ(passes(3), 0);
  press(SDLK_RIGHT); // the keys go on under it
  EXPECT_EQ(passes(), 1);
  EXPECT_EQ(pointer_x, 1);
  EXPECT_EQ(px(screen, 2, foot), navy);
  fake_ms += NOTEMS - 1;
  EXPECT_EQ(passes(), 0);
  fake_ms += 1;
  EXPECT_EQ(passes(), 1);
  EXPECT_EQ(px(screen, 2, foot), BLACK);
  EXPECT_EQ(passes(2), 0);
  events.ms = was;
}

TEST_F(Present, WindowEventsShow) {
  for (Uint8 ev : {SDL_WINDOWEVENT_EXPOSED, SDL_WINDOWEVENT_SHOWN, SDL_WINDOWEVENT_RESTORED,
                   SDL_WINDOWEVENT_FOCUS_GAINED, SDL_WINDOWEVENT_FOCUS_LOST}) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = ev;
    e.window.windowID = SDL_GetWindowID(window.get());
    SDL_PushEvent(&e);
    EXPECT_EQ(passes(), 1) << int(ev);
    EXPECT_EQ(passes(), 0) << int(ev);
  }
}

// while a dialog is open the toolkit's loop calls dlg::meanwhile: the window
// is drawn again when uncovered, keys are left for settle() to drop when the
// dialog closes, and a close request stays for the frame loop
TEST_F(Present, DrawnAgainWhileADialogIsOpen) {
  ASSERT_TRUE(dlg::meanwhile);
  dlg::meanwhile();
  const int before = shows_n;
  dlg::meanwhile(); // nothing happened: nothing drawn
  EXPECT_EQ(shows_n, before);
  SDL_FillRect(screen, nullptr, SDL_MapRGB(screen->format, 255, 0, 255)); // what a moved dialog leaves
  SDL_Event e{};
  e.type = SDL_WINDOWEVENT;
  e.window.event = SDL_WINDOWEVENT_EXPOSED;
  e.window.windowID = SDL_GetWindowID(window.get());
  SDL_PushEvent(&e);
  press(SDLK_RIGHT);
  e.window.event = SDL_WINDOWEVENT_CLOSE;
  SDL_PushEvent(&e);
  dlg::meanwhile();
  EXPECT_EQ(shows_n, before + 1);
  EXPECT_EQ(px(screen, 705, 500), RED);                          // the cursor ring
  EXPECT_EQ(px(screen, 1000, 700), BLACK);                       // the ground
  EXPECT_EQ(px(screen, 1365, 0), (rgba{0, 0, 64, 255}));          // the band, navy at half over black
  EXPECT_EQ(pointer_x, 0);
  EXPECT_EQ(SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_KEYDOWN, SDL_KEYDOWN), 1);
  settle(); // the dialog has closed
  pass();
  EXPECT_EQ(pointer_x, 0);
  EXPECT_EQ(mainloop, 0);
  mainloop = 1;
}

TEST_F(Present, CloseAndKeyInOnePass) {
  press(SDLK_RIGHT);
  quit();
  press(SDLK_SPACE);
  loop(); // this one pass, drawn, and no other
  EXPECT_EQ(mainloop, 0);
  EXPECT_EQ(shows_n, 1);
  EXPECT_EQ(pointer_x, 1);
  EXPECT_EQ(temp_p, (pt{1, 0}));
}

// the loop waits for events; a close arriving later ends it, showing nothing
TEST_F(Present, IdleLoopWaits) {
  SDL_TimerID t = SDL_AddTimer(
      200,
      [](Uint32, void*) -> Uint32 {
        SDL_Event e{};
        e.type = SDL_QUIT;
        SDL_PushEvent(&e);
        return 0;
      },
      nullptr);
  ASSERT_NE(t, 0) << SDL_GetError();
  loop();
  EXPECT_EQ(mainloop, 0);
  EXPECT_EQ(shows_n, 0);
}

// a present that fails is tried again on a fetched surface, and said once
TEST_F(Present, FailedPresentTriedAgain) {
  shows_fail = 1;
  press(SDLK_RIGHT);
  testing::internal::CaptureStderr();
  EXPECT_EQ(passes(), 2);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(passes(), 0);
  shows_fail = 2;
  press(SDLK_DOWN);
  testing::internal::CaptureStderr();
  EXPECT_EQ(passes(), 2); // both failed: said, and tried on the next pass
  EXPECT_EQ(passes(), 1);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("made to fail"), std::string::npos) << err;
  EXPECT_EQ(err.find('\n'), err.size() - 1) << err;
  EXPECT_EQ(passes(), 0);
}

// resized from outside: the picture at the top-left of the new surface,
// clipped when smaller, black beyond it when larger
TEST_F(Present, ResizedWindow) {
  for (auto [w, h] : {std::pair{1000, 600}, {1600, 900}, {1366, 768}}) {
    SDL_SetWindowSize(window.get(), w, h);
    SDL_PumpEvents();
    press(SDLK_RIGHT);
    EXPECT_EQ(passes(), 1) << w;
    EXPECT_EQ(screen->w, w);
    EXPECT_EQ(screen->h, h);
    EXPECT_EQ(px(screen, 705, 500), RED) << w;
    EXPECT_EQ(px(screen, 675 + 4, 500), WHITE) << w;
    if (w > 1366) {
      EXPECT_EQ(px(screen, 1366, 500), BLACK);
      EXPECT_EQ(px(screen, 1500, 5), BLACK); // no band out there
      EXPECT_EQ(px(screen, 700, 800), BLACK);
    }
    press(SDLK_LEFT);
    EXPECT_EQ(passes(), 1);
    EXPECT_EQ(passes(), 0);
  }
  EXPECT_EQ(screen->w, 1366);
}
