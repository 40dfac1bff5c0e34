// the editor: one window and a loop of frames, all on the thread that
// started it (only the export's encoder has workers of its own, and the
// memory of an emptied drawing is given back on a thread of its own, bin.h).
//
// start() opens the window and readies the font and the band's tables, and
// loop() runs passes until the window is closed. a pass is one frame:
//
//   escf()    the waiting events become the ten key flags (index.h); window
//             events mark the picture stale, a close request ends mainloop
//   atai()    W, S and the arrows change the settings and the cursor
//   editor()  the grid and the drawing into the window's surface, as the
//             frame found them (scene, draw.cpp); then Space, Escape, the
//             Ctrl commands (undo.cpp, file.cpp), and B with its dialog and
//             file (export.cpp) change the state; the journal takes note
//             (journal.cpp)
//   status()  the band and its texts over the top rows (band.cpp)
//   drawnote() a short note over the window's foot, while one is up (note.cpp)
//   present() the surface shown in the window (draw.cpp)
//
// a pass with no key, no window event and nothing changed since the picture
// was drawn draws nothing, and the loop sleeps until an event comes. the
// state a user sees is index.h's; what the implementation keeps to draw it
// is corestate (internal.h). start reading at loop(), at the end of this file
#include "index.h"

#include <SDL_image.h>
#include <SDL_mixer.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "../nmlib/nmlib.h"
#include "../platform/base64.h"
#include "../platform/desk.h"
#include "../platform/hush.h"
#include "../platform/lost.h"
#include "../platform/zoom.h"
#include "bin.h"
#include "internal.h"
#include "journal.h"
#include "keytab.h"
#include "segidx.h"
#include "tiles.h"
#include "tr.h"

namespace idx {

#include "icon64.inc" // ICON64: made by tools/mkicon

// --- the state (index.h) and its start values ---

win_ptr window;
SDL_Surface* screen = nullptr;
surf_ptr windowicon;
surf_ptr menubg;
pace::fclock clock;

int senpx, pxx;
int keyu, keyd, keyr, keyl, keyes, keysp, keyw, keys, keyb, keysh;
int mainloop;
int editor_x, editor_y;
int pointer_x, pointer_y;
std::string outputfolder;
pt temp_p;
std::deque<seg> p_list;
static_assert(tiles::PITCH == PITCH, "the kept tiles draw at the window's pitch");
static constexpr bool widths() { // thickness k (1..9) draws lines k * 5 / 2 wide (draw.cpp)
  for (int k = 1; k <= tiles::NW; k++)
    if (tiles::WIDTHS[k - 1] != k * 5 / 2) return false;
  return true;
}
static_assert(widths(), "the kept tiles make ahead the widths W goes through");
static std::size_t segcount() { return p_list.size(); }
static bool segends(std::uint32_t id, int e[4]) {
  const seg& s = byid(id);
  if (s[0] == NONE) return false;
  e[0] = s[0].x, e[1] = s[0].y, e[2] = s[1].x, e[3] = s[1].y;
  return true;
}
tiles::segs segments() { return {segcount, segends}; }

corestate core;

dlg::ops dialogs = dlg::gtk;
input::ops events = input::sdl;
int (*show)(SDL_Window*) = SDL_UpdateWindowSurface;

static void clearkeys() {
  for (std::size_t i = 0; i < keytab::COUNT; i++)
    if (keytab::TABLE[i].flag) *keytab::TABLE[i].flag = 0;
  keysh = 0;
  core.cmds.clear();
}

// a key of ours was pressed in this frame
static bool anykey() {
  for (std::size_t i = 0; i < keytab::COUNT; i++)
    if (keytab::TABLE[i].flag && *keytab::TABLE[i].flag) return true;
  return keysh || !core.cmds.empty();
}

static void blank() { // the drawing's start: what Escape goes back to
  bin::toss(p_list); // a million segments freed away from the frame
  lean = 0; // the start: the caches in use
  segidx::clear(*core.ix);
  tiles::clear(*core.kt);
  core.ver++;
  temp_p = NONE;
  editor_x = 4;
  editor_y = 6;
  pointer_x = pointer_y = 0;
}

void touched() { tiles::reread(*core.kt); }

look now() {
  return {pointer_x, pointer_y, editor_x, editor_y, senpx, pxx, temp_p.x, temp_p.y, p_list.size(), core.ver,
          core.note.id};
}

void reset() {
  hclear();
  core.path.clear();
  core.savedat = 0; // the empty drawing needs no file
  senpx = 1;
  pxx = 1;
  clearkeys();
  mainloop = 1;
  outputfolder.clear();
  core.toldlean = 0;
  core.note.text.clear();
  blank();
}

// --- start-up ---

// SDL leaves its error empty at some failures (a driver with no plain
// surface when acceleration is turned off): the line still says something
static int fail(const char* what, const char* why, const char* drv = nullptr) {
  if (why && *why)
    std::fprintf(stderr, "mirutera: %s: %s\n", what, why);
  else
    std::fprintf(stderr, _("mirutera: %s: SDL's %s video driver gave no reason%s\n"), what, drv ? drv : "current",
                 SDL_GetHintBoolean(SDL_HINT_FRAMEBUFFER_ACCELERATION, SDL_TRUE)
                     ? ""
                     : _(" (SDL_FRAMEBUFFER_ACCELERATION is off; this driver may need it on)"));
  return 1;
}

// with no display to reach SDL quietly falls back to its offscreen driver, and
// the editor would run with no window: unless the user names a driver, try
// the ones that show something
static void real_drivers_only() {
  const char* env = SDL_getenv("SDL_VIDEODRIVER");
  if (env && *env) return;
  std::string list;
  for (int i = 0; i < SDL_GetNumVideoDrivers(); i++) {
    std::string d = SDL_GetVideoDriver(i);
    if (d == "offscreen" || d == "dummy" || d == "evdev") continue;
    list += (list.empty() ? "" : ",") + d;
  }
  SDL_SetHint(SDL_HINT_VIDEODRIVER, list.c_str());
}

static void whiledialog();

// a Wayland display named by WAYLAND_DISPLAY (with no X11 display beside
// it and no other driver named, or asked for with SDL_VIDEODRIVER=wayland)
// is a socket in XDG_RUNTIME_DIR, unless its name is a whole path: without
// that variable it cannot be reached, and the Wayland library would only
// say so in words of its own
static const char* nowaylanddir() {
  const char* x = SDL_getenv("DISPLAY");
  const char* w = SDL_getenv("WAYLAND_DISPLAY");
  const char* v = SDL_getenv("SDL_VIDEODRIVER");
  const char* r = SDL_getenv("XDG_RUNTIME_DIR");
  const bool wl = v && *v ? std::strcmp(v, "wayland") == 0 : w && *w && !(x && *x);
  if (!wl || (r && *r) || (w && *w == '/')) return nullptr;
  if (w && *w) return _("WAYLAND_DISPLAY is set but XDG_RUNTIME_DIR is not, so the Wayland display cannot be found");
  return _("XDG_RUNTIME_DIR is not set, so SDL's Wayland driver cannot find a display");
}

// room a Wayland title bar takes above the window; SDL 2.26 cannot ask it
// (libdecor's is about 37 pixels, GNOME's 46 with its shadow)
constexpr int WLTITLE = 48;

// the window sized for the screen it opens on, before it is shown: the
// picture at the desktop's scale (X11; Wayland scales by itself) when the
// work area holds it with the window's frame, else the largest that fits,
// placed inside the work area. other drivers keep 1366x768
static void fitscreen(const char* drv) {
  const bool x11 = drv && std::strcmp(drv, "x11") == 0, wl = drv && std::strcmp(drv, "wayland") == 0;
  if (!x11 && !wl) return;
  SDL_Window* w = window.get();
  const int d = std::max(SDL_GetWindowDisplayIndex(w), 0);
  SDL_Rect u;
  if (SDL_GetDisplayUsableBounds(d, &u) != 0 || u.w <= 0 || u.h <= 0) return;
  const int k = x11 ? desk::scale(w) : 1;
  desk::frame f;
  if (x11)
    f = desk::borders(w, 32 * k);
  else
    f.top = WLTITLE;
  const int aw = u.w - f.left - f.right, ah = u.h - f.top - f.bottom;
  if (aw < 1 || ah < 1) return; // a frame as large as the screen: nothing fits
  // SDL places the window's inside, less the frame it knows of (none, while
  // the manager's answer waits in its queue): the inside's corner at (x, y)
  auto move = [&](int x, int y) {
    SDL_PumpEvents();
    int st = 0, sl = 0;
    if (SDL_GetWindowBordersSize(w, &st, &sl, nullptr, nullptr) != 0) st = sl = 0;
    SDL_SetWindowPosition(w, x - f.left + sl, y - f.top + st);
  };
  const int nw = SCREENSIZE[0] * k, nh = SCREENSIZE[1] * k;
  if (nw <= aw && nh <= ah) {
    if (k == 1) return; // as it always was
    SDL_SetWindowSize(w, nw, nh);
    move(u.x + f.left + (aw - nw) / 2, u.y + f.top + (ah - nh) / 2);
    viewmode(k, false);
    return;
  }
  const SDL_Rect r = zoom::fit(SCREENSIZE[0], SCREENSIZE[1], aw, ah);
  SDL_SetWindowSize(w, r.w, r.h);
  // the frame's corner on the screen: the close button and the key list in reach
  move(u.x + f.left + r.x, u.y + f.top + r.y);
  viewmode(1, true);
}

int start() {
  gfx::vector(); // MIRUTERA_VECTOR read now: a wrong one is said before anything else
  if (const char* why = nowaylanddir()) return fail(_("no display"), why);
  // the dialog's toolkit first; it opens no window until B is pressed
  if (const auto why = dialogs.prep()) return fail(_("no display"), why->c_str());
  real_drivers_only();
  // on Wayland the window's app id ties it to the desktop entry, its name
  // and its icon (X11 has the entry's StartupWMClass instead)
  SDL_setenv("SDL_VIDEO_WAYLAND_WMCLASS", MIRUTERA_ID, 0);
  if (SDL_Init(SDL_INIT_VIDEO) != 0) return fail(_("no display"), SDL_GetError());
  // SDL's default puts the window's surface through a GL texture; with no GPU
  // that is a software GL costing a core while keys come in, where a plain
  // X11 image costs a tenth (docs/DEVELOPING.md). only X11 has that plain
  // image: Wayland's driver then has no surface at all. SDL reads the hint at
  // the first surface, so the driver is known by then. a user's own setting wins
  const char* drv = SDL_GetCurrentVideoDriver();
  if (drv && std::strcmp(drv, "x11") == 0)
    SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_DEFAULT);
  input::hangup(); // after SDL's own handlers, which it hands on to
  // the mixer is open for the library's music and sound; the editor itself
  // plays none, so a machine without a sound device is nothing to tell of
  // (and the sound library's own complaints are kept out)
  hush::alsa();
  Mix_OpenAudio(MIX_DEFAULT_FREQUENCY, MIX_DEFAULT_FORMAT, MIX_DEFAULT_CHANNELS, 2048);

  // Wayland's driver makes the window's pixels the output's (2x2 for one
  // at scale 2) and scales the surface up; nearest keeps each pixel a block
  SDL_SetHintWithPriority(SDL_HINT_RENDER_SCALE_QUALITY, "nearest", SDL_HINT_DEFAULT);
  window.reset(SDL_CreateWindow("ミルテラ", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                SCREENSIZE[0], SCREENSIZE[1], SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_HIDDEN));
  if (!window) return fail(_("cannot open the window"), SDL_GetError());
  fitscreen(drv);
  SDL_ShowWindow(window.get());
  nm::window(window.get());
  lost::watch(); // after SDL and GTK have set their handlers
  // the drawing outlives its display: the journal written out first
  lost::before = [] {
    try {
      journal::flush();
    } catch (...) { // the line and the status still come
    }
  };
  if (!refetch()) return fail(_("cannot get the window's surface"), SDL_GetError(), drv);
  core.stale = 1;

  std::vector<std::uint8_t> png;
  if (!b64::dec(ICON64, png)) return fail(_("cannot decode the icon"), _("bad base64"));
  surf_ptr raw(IMG_Load_RW(SDL_RWFromConstMem(png.data(), static_cast<int>(png.size())), 1));
  if (!raw) return fail(_("cannot decode the icon"), IMG_GetError());
  windowicon.reset(SDL_ConvertSurface(raw.get(), screen->format, 0));
  if (!windowicon) return fail(_("cannot convert the icon"), SDL_GetError());
  SDL_SetWindowTitle(window.get(), "ミルテラ");
  SDL_SetWindowIcon(window.get(), windowicon.get());
  dlg::meanwhile = whiledialog;
  // SDL starts with text input on, and with an input method switched on its
  // X11 backend then drops the key presses the method takes: W, S, B, Space.
  // the editor reads keys, never text
  SDL_StopTextInput();

  // the font's glyphs take the window's pixel format, so only now
  try {
    nm::init();
  } catch (const std::exception& e) {
    return fail(_("cannot load the font"), e.what());
  }
  try {
    menubg = nm::alphasurface({0, 0, 128, 128}, {SCREENSIZE[0], BANDH});
  } catch (const std::exception& e) {
    return fail(_("cannot make the status band"), e.what());
  }
  bandtables();

  clock = pace::make();
  reset();
  return 0;
}

// --- the events: key flags and window events ---

// left Shift held at this press, from the event itself: the keyboard state
// read after the queue has lost a quick tap already. right Shift never counts
static int lshift(const SDL_Keysym& k) {
  return (k.mod & KMOD_LSHIFT) || k.scancode == SDL_SCANCODE_LSHIFT;
}

// window events after which the window must be drawn again
void winevent(Uint8 ev) {
  switch (ev) {
  case SDL_WINDOWEVENT_RESIZED:
  case SDL_WINDOWEVENT_SIZE_CHANGED: core.resized = 1; core.stale = 1; break;
  case SDL_WINDOWEVENT_EXPOSED:
  case SDL_WINDOWEVENT_SHOWN:
  case SDL_WINDOWEVENT_RESTORED:
  case SDL_WINDOWEVENT_MAXIMIZED:
  case SDL_WINDOWEVENT_FOCUS_GAINED:
  case SDL_WINDOWEVENT_FOCUS_LOST: core.stale = 1; break;
  default: break;
  }
}

// while a dialog is open its toolkit runs the loop: the window is drawn
// again when the desktop uncovers it (a dialog moved over it) or resizes it.
// only window events are taken from the queue, and a close request goes back
static void whiledialog() {
  events.pump();
  SDL_Event e[16];
  int n, closed = 0;
  while ((n = events.windows(e, 16)) > 0)
    for (int i = 0; i < n; i++) {
      if (e[i].window.event == SDL_WINDOWEVENT_CLOSE) closed = 1;
      winevent(e[i].window.event);
    }
  if (closed) {
    SDL_Event c{};
    c.type = SDL_WINDOWEVENT;
    c.window.event = SDL_WINDOWEVENT_CLOSE;
    c.window.windowID = window ? SDL_GetWindowID(window.get()) : 0;
    events.push(&c);
  }
  if (core.stale && window) paint(), present();
}

// after a modal dialog, the keyboard as it really is: keys that reached the
// editor's window while the dialog was up are not fresh presses now, and a
// Shift released over the dialog is not held (SDL may never hear of it, and
// its own mending waits for the focus to come back). keys still down come
// back from the X server's state as the window gets the focus again. text
// input stays off
void settle() {
  events.forget();
  SDL_StopTextInput();
  if (window) {
    SDL_RaiseWindow(window.get()); // keys go to the drawing again
    SDL_SetWindowInputFocus(window.get());
  }
}

// a request to end the program: the window closed, a signal, the session
bool closing(const SDL_Event& e) {
  // SDL says a lost compositor as a quit: it is no request of the user's
  if (e.type == SDL_QUIT && lost::gone(window.get())) lost::fail(lost::compositor);
  return e.type == SDL_QUIT || (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE);
}

void escf() {
  clearkeys();
  SDL_Event e;
  while (events.poll(&e)) {
    if (closing(e)) {
      mainloop = 0;
      continue;
    }
    if (e.type == SDL_WINDOWEVENT) winevent(e.window.event);
    if (e.type != SDL_KEYDOWN || e.key.repeat) continue; // held keys act once
    const keytab::key* k = keytab::of(e.key.keysym);
    if (e.key.keysym.mod & KMOD_CTRL) { // the command's alone, Shift included
      if (k && k->c != keytab::NOCMD) core.cmds.push_back(k->c);
      continue;
    }
    if (k && k->flag) *k->flag = 1;
    if (lshift(e.key.keysym)) keysh = 1;
  }
}

// --- the edits ---

void atai() {
  if (keyw) senpx = senpx % 9 + 1;
  if (keys) pxx = pxx % 16 + 1;
  if (keyu) pointer_y = std::max(pointer_y - 1, 0);
  if (keyd) pointer_y++;
  if (keyl) pointer_x = std::max(pointer_x - 1, 0);
  if (keyr) pointer_x++;
}

// the index holds what p_list holds: segments added at the front since the
// last look are added to it; a shorter list means it was emptied
void sync() {
  const std::size_t n = p_list.size();
  std::size_t k = segidx::count(*core.ix);
  if (n < k) segidx::clear(*core.ix), tiles::clear(*core.kt), k = 0;
  for (; k < n; k++) {
    const seg& s = byid(std::uint32_t(k));
    segidx::add(*core.ix, s[0].x, s[0].y, s[1].x, s[1].y);
    tiles::added(*core.kt, std::uint32_t(k), s[0].x, s[0].y, s[1].x, s[1].y);
  }
  assert(segidx::count(*core.ix) == n); // the index's ids are p_list's
}

static void space() {
  const pt cur{pointer_x, pointer_y};
  core.ver++;
  if (keysh) {
    if (temp_p != NONE) {
      temp_p = NONE;
      return;
    }
    // only the segments with an end here, in list order (newest first)
    const std::size_t n = p_list.size();
    std::vector<std::pair<std::uint32_t, pt>> firsts; // what an undo gives back
    // the rows in one write, however many segments end here: room for
    // them all made first, so that a row never runs out of memory midway;
    // when memory ran out, each row printed as it goes
    std::string& out = core.rows;
    out.clear();
    bool direct = false;
    auto row = [&](int y) { // the first point's row, -1 once removed, as printf's %d
      if (journal::quieted()) return;
      if (direct) return void(std::printf("%d\n", y));
      char b[16], *e = b + sizeof b, *p = e;
      *--p = '\n';
      unsigned v = y < 0 ? 0u - unsigned(y) : unsigned(y);
      do *--p = char('0' + v % 10); while (v /= 10);
      if (y < 0) *--p = '-';
      out.append(p, std::size_t(e - p));
    };
    // what may run out of memory first, then what cannot
    auto cut = [&](std::uint32_t id) {
      seg& s = byid(id);
      if (s[0] != cur && s[1] != cur) return;
      if (s[0] != NONE) {
        tiles::removed(*core.kt, id, s[0].x, s[0].y, s[1].x, s[1].y), firsts.push_back({id, s[0]});
        segidx::removed(*core.ix, id, s[0].x, s[0].y, s[1].x, s[1].y);
      }
      row(s[0].y);
      s[0] = NONE;
    };
    std::size_t i = 0;
    bool listed = false;
    try {
      sync();
      segidx::at(*core.ix, cur.x, cur.y, core.ends);
      listed = true;
      out.reserve(core.ends.size() * 12); // "-2147483648\n" the longest
      for (; i < core.ends.size(); i++) cut(core.ends[i]);
    } catch (const std::bad_alloc&) {
      lowmem(); // the kept tiles go; the rest are cut without them, by the list itself if need be
      if (!out.empty()) std::fwrite(out.data(), 1, out.size(), stdout);
      out.clear(), direct = true;
      if (listed)
        for (; i < core.ends.size(); i++) cut(core.ends[i]);
      else
        for (std::size_t k = 0; k < n; k++) cut(std::uint32_t(n - 1 - k));
    }
    if (!out.empty()) std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
    hcut(std::move(firsts));
  } else if (temp_p == NONE) {
    temp_p = cur;
  } else {
    // the drawing's own memory: when it runs out the caches make room
    try {
      p_list.push_front(seg{temp_p, cur});
    } catch (const std::bad_alloc&) {
      lowmem();
      try {
        p_list.push_front(seg{temp_p, cur});
      } catch (const std::bad_alloc&) {
        std::fputs(_("mirutera: out of memory: the line is not added; the first point stays set\n"), stderr);
        return;
      }
    }
    temp_p = NONE;
    hadd();
  }
}

// the frame's Ctrl commands, in the order pressed
static void commands() {
  for (std::size_t i = 0; i < core.cmds.size(); i++) {
    switch (core.cmds[i]) {
    case keytab::UNDO: undo(); break;
    case keytab::REDO: redo(); break;
    case keytab::SAVE: savefile(false); break;
    case keytab::SAVEAS: savefile(true); break;
    case keytab::OPEN: openfile(); break;
    default: break;
    }
  }
}

void editor(bool draws) {
  if (pointer_x >= editor_x) editor_x++;
  if (pointer_y >= editor_y) editor_y++;
  if (draws) scene();
  // the picture is the state before the frame's commands, also while an
  // export's chooser is up and after it: their effect shows from the next frame
  bool chooser = keyb;
  for (int c : core.cmds) chooser |= c == keytab::SAVE || c == keytab::SAVEAS || c == keytab::OPEN;
  if (chooser && draws) hold();
  if (keysp) space();
  if (keyes) hwipe();
  commands();
  if (keyb) exportpng();
  if (chooser) {
    unhold();
    core.stale = 1; // whatever the dialog left on the window goes
  }
  journal::frame();
}

// --- the frame and the loop ---

// the rest of a frame once its events are read
static void rest(bool draws) {
  atai();
  editor(draws);
  if (!draws) return;
  status();
  drawnote();
  present();
}

void frame() {
  noteclock();
  escf();
  rest(true);
}

void pass() {
  noteclock();
  escf();
  // a key of ours, a window event or a change since the picture was drawn
  rest(core.stale || anykey() || !(now() == core.shown));
}

// whether the window shows everything: nothing to draw
static bool quiet() { return !core.stale && now() == core.shown; }

// until something happens: nothing to draw and no event waiting. started:
// the helpers already make the view at the other widths
static void idle(bool started) {
  if (!quiet()) return;
  if (!started) tiles::ahead(*core.kt);
  // the timeout only bounds how long a missed wake-up could keep us asleep
  const int woke = events.wait(notewait(1000));
  if (woke) clock.start = pace::steady::now();
}

void loop() {
  while (mainloop) { // a frame that closes the window runs to its end, then the loop ends
    try {
      pass();
    } catch (const std::bad_alloc&) {
      lowmem(); // anywhere else in a frame: the next one draws without caches
    }
    if (!mainloop) break;
    // the rest of the frame's 1/120 s and any wait for a key: meanwhile the
    // helpers make the view at the other widths, so that even a W on every
    // frame finds them made
    const bool q = quiet();
    if (q) tiles::ahead(*core.kt);
    pace::wait(clock); // at most 120 passes a second
    idle(q);
    tiles::halt(*core.kt); // before anything changes the index they read
  }
}

int run(const std::string& file) {
  if (start()) return 1;
  journal::start(file.empty()); // a file asked for is what the user wants to see
  if (!file.empty() && openpath(file) && !dirty()) {
    hclear(); // the file as the drawing to start from, not a change to undo
    core.savedat = hnow();
  }
  loop();
  journal::end();
  return 0;
}

} // namespace idx
