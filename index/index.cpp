#include "index.h"

#include <SDL_image.h>
#include <SDL_mixer.h>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <vector>

#include "../nmlib/nmlib.h"
#include "../platform/base64.h"
#include "../platform/gfx.h"
#include "../platform/hush.h"
#include "../platform/pngband.h"
#include "../platform/px.h"
#include "../platform/rast.h"
#include "../platform/save.h"
#include "segidx.h"
#include "tiles.h"

namespace idx {

#include "icon64.inc" // ICON64: made by tools/mkicon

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

dlg::ops dialogs = dlg::gtk;
input::ops events = input::sdl;
int (*show)(SDL_Window*) = SDL_UpdateWindowSurface;
// where the chooser opens: the last folder chosen, kept across cancels
static std::string lastfolder;

static const SDL_Color GREEN{0, 255, 0, 255}, WHITE{255, 255, 255, 255}, BLUE{0, 0, 255, 255},
    RED{255, 0, 0, 255}, BLACK{0, 0, 0, 255}, BAR{0, 192, 255, 255};

// a ring's outer radius and its thickness, in pixels
struct ringsize {
  int r, t;
};
constexpr ringsize GRIDRING{4, 2}, PENDINGRING{9, 5}, CURSORRING{7, 3};

static void clearkeys() { keyu = keyd = keyr = keyl = keyes = keysp = keyw = keys = keyb = keysh = 0; }

// what the window shows was drawn from this state; a pass whose state is the
// same, with no key and no window event, has nothing to draw
struct look {
  int px, py, ex, ey, sen, mul, tx, ty;
  std::size_t n;
  unsigned long long ver;
  bool operator==(const look& o) const {
    return px == o.px && py == o.py && ex == o.ex && ey == o.ey && sen == o.sen && mul == o.mul && tx == o.tx &&
           ty == o.ty && n == o.n && ver == o.ver;
  }
};
static unsigned long long ver; // bumped by every edit of p_list
static look now() {
  return {pointer_x, pointer_y, editor_x, editor_y, senpx, pxx, temp_p.x, temp_p.y, p_list.size(), ver};
}
static look shown;
static int stale = 1;   // the window needs the picture again (exposed, resized, a dialog)
static int resized = 0; // the window's surface is to be fetched again
static int dead = 0;    // presenting failed; said once on stderr

static void blank() { // the drawing's start: what Escape goes back to
  p_list.clear();
  segidx::clear();
  tiles::clear();
  ver++;
  temp_p = NONE;
  editor_x = 4;
  editor_y = 6;
  pointer_x = pointer_y = 0;
}

void touched() { tiles::forget(); }

void reset() {
  senpx = 1;
  pxx = 1;
  clearkeys();
  mainloop = 1;
  outputfolder.clear();
  blank();
}

// SDL leaves its error empty at some failures (a driver with no plain
// surface when acceleration is turned off): the line still says something
static int fail(const char* what, const char* why, const char* drv = nullptr) {
  if (why && *why)
    std::fprintf(stderr, "mirutera: %s: %s\n", what, why);
  else
    std::fprintf(stderr, "mirutera: %s: SDL's %s video driver gave no reason%s\n", what, drv ? drv : "current",
                 SDL_GetHintBoolean(SDL_HINT_FRAMEBUFFER_ACCELERATION, SDL_TRUE)
                     ? ""
                     : " (SDL_FRAMEBUFFER_ACCELERATION is off; this driver may need it on)");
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

// menubg is one colour at one alpha, so what its blend makes of each value
// of each channel fits in a table: the same pixels as blitting it, at a
// fraction of the cost. kept only when the tables reproduce the blit over
// every value of every channel; otherwise the band is blitted
static Uint32 flat; // the window format the tables were made for, or 0
static Uint32 tab[4][256]; // per byte of the window's format: value -> blended, in place
static Uint8 sh[4];         // where each byte sits: red, green, blue, the unused one

static Uint32 flatband() {
  const SDL_PixelFormat* f = screen->format;
  if (f->BytesPerPixel != 4 || f->Rloss || f->Gloss || f->Bloss || f->Rmask != 0xffu << f->Rshift ||
      f->Gmask != 0xffu << f->Gshift || f->Bmask != 0xffu << f->Bshift)
    return 0;
  surf_ptr t1(SDL_CreateRGBSurfaceWithFormat(0, 256, BANDH, 32, f->format));
  surf_ptr t2(SDL_CreateRGBSurfaceWithFormat(0, 256, BANDH, 32, f->format));
  if (!t1 || !t2 || SDL_MUSTLOCK(t1.get())) return 0;
  auto at = [](SDL_Surface* s, int x, int y) -> Uint32& {
    return reinterpret_cast<Uint32*>(px::row(s, y))[x];
  };
  sh[0] = f->Rshift, sh[1] = f->Gshift, sh[2] = f->Bshift, sh[3] = 0;
  while ((0xffu << sh[3]) & (f->Rmask | f->Gmask | f->Bmask)) sh[3] += 8;
  // a ramp of every byte, blended by SDL, read back into the tables
  for (int x = 0; x < 256; x++) at(t1.get(), x, 0) = Uint32(x) * 0x01010101u;
  SDL_BlitSurface(menubg.get(), nullptr, t1.get(), nullptr);
  for (int c = 0; c < 4; c++)
    for (int x = 0; x < 256; x++) tab[c][x] = at(t1.get(), x, 0) & (0xffu << sh[c]);
  // every value of every byte: the tables against the blit
  for (int y = 0; y < BANDH; y++)
    for (int x = 0; x < 256; x++)
      at(t1.get(), x, y) = Uint32(x) << sh[0] | Uint32(y) << sh[1] | Uint32(x ^ (y + 116)) << sh[2] |
                           Uint32((x + y) & 255) << sh[3];
  SDL_BlitSurface(t1.get(), nullptr, t2.get(), nullptr);
  SDL_BlitSurface(menubg.get(), nullptr, t1.get(), nullptr);
  for (int y = 0; y < BANDH; y++)
    for (int x = 0; x < 256; x++) {
      const Uint32 v = at(t2.get(), x, y);
      Uint32 o = 0;
      for (int c = 0; c < 4; c++) o |= tab[c][(v >> sh[c]) & 255];
      if (o != at(t1.get(), x, y)) return 0;
    }
  return f->format;
}

// the blit's pixel for v, through the tables
static inline Uint32 blended(Uint32 v) {
  return tab[0][(v >> sh[0]) & 255] | tab[1][(v >> sh[1]) & 255] | tab[2][(v >> sh[2]) & 255] |
         tab[3][(v >> sh[3]) & 255];
}

int plainband = 0, plaindraw = 0;

// each table as (v * m + k) >> 8, checked over every value: the blend of
// sixteen-bit lanes, four pixels an instruction. 0 when a table is not one
static int linear;
static Uint16 lm[4], lk[4]; // per byte of the pixel, in memory order

static int fitband() {
  for (int c = 0; c < 4; c++) {
    const int byte = sh[c] / 8;
    bool found = false;
    for (int m = 0; m <= 256 && !found; m++) {
      long long klo = 0, khi = 65535;
      for (int v = 0; v < 256; v++) {
        const long long o = (tab[c][v] >> sh[c]) & 255;
        klo = std::max(klo, o * 256 - 1LL * v * m);
        khi = std::min(khi, o * 256 + 255 - 1LL * v * m);
      }
      if (klo <= khi && 255LL * m + klo <= 65535) lm[byte] = Uint16(m), lk[byte] = Uint16(klo), found = true;
    }
    if (!found) return 0;
  }
  for (int c = 0; c < 4; c++) // the fit, read back
    for (int v = 0; v < 256; v++) {
      const int byte = sh[c] / 8;
      if (((v * lm[byte] + lk[byte]) >> 8) != int((tab[c][v] >> sh[c]) & 255)) return 0;
    }
  return 1;
}

// the band over what the frame drew: the blit's pixels, through the tables.
// under the band lie long runs of one colour (the black ground, a grid
// ring's white, a segment's green), so a pixel equal to the one before takes
// the blend found for that one: sixteen at a time while the run lasts; a
// block of mixed colours through the tables' fit when they have one, else
// the tables one pixel at a time
static void blendband() {
  const SDL_Rect& cr = screen->clip_rect;
  const int w = std::min(cr.x + cr.w, SCREENSIZE[0]), h = std::min(cr.y + cr.h, BANDH);
  if (cr.x != 0 || cr.y != 0 || SDL_MUSTLOCK(screen)) {
    SDL_BlitSurface(menubg.get(), nullptr, screen, nullptr);
    return;
  }
  const px::rows rows(screen);
  if (plainband) {
    for (int y = 0; y < h; y++) {
      Uint32* p = reinterpret_cast<Uint32*>(rows[y]);
      for (int x = 0; x < w; x++) p[x] = blended(p[x]);
    }
    return;
  }
  for (int y = 0; y < h; y++) {
    Uint32* p = reinterpret_cast<Uint32*>(rows[y]);
    Uint32 v = p[0], o = blended(v);
    int x = 0;
    while (x < w) {
      // the run of v from x, sixteen at a time
#ifdef __SSE2__
      __m128i vv = _mm_set1_epi32(int(v)), oo = _mm_set1_epi32(int(o));
      for (; x + 16 <= w; x += 16) {
        __m128i* q = reinterpret_cast<__m128i*>(p + x);
        const __m128i a = _mm_loadu_si128(q), b = _mm_loadu_si128(q + 1), c = _mm_loadu_si128(q + 2),
                      d = _mm_loadu_si128(q + 3);
        const __m128i e = _mm_and_si128(_mm_and_si128(_mm_cmpeq_epi32(a, vv), _mm_cmpeq_epi32(b, vv)),
                                        _mm_and_si128(_mm_cmpeq_epi32(c, vv), _mm_cmpeq_epi32(d, vv)));
        if (_mm_movemask_epi8(e) == 0xffff) {
          _mm_storeu_si128(q, oo), _mm_storeu_si128(q + 1, oo), _mm_storeu_si128(q + 2, oo), _mm_storeu_si128(q + 3, oo);
          continue;
        }
        if (!linear) break;
        // not one colour: the sixteen blended by the fit
        const __m128i z = _mm_setzero_si128(), mv = _mm_setr_epi16(lm[0], lm[1], lm[2], lm[3], lm[0], lm[1], lm[2], lm[3]),
                      kv = _mm_setr_epi16(lk[0], lk[1], lk[2], lk[3], lk[0], lk[1], lk[2], lk[3]);
        auto mix = [&](__m128i u) {
          const __m128i l = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(u, z), mv), kv), 8);
          const __m128i h = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(u, z), mv), kv), 8);
          return _mm_packus_epi16(l, h);
        };
        const Uint32 u = p[x + 15]; // the run goes on from the last of them
        _mm_storeu_si128(q, mix(a)), _mm_storeu_si128(q + 1, mix(b)), _mm_storeu_si128(q + 2, mix(c)),
            _mm_storeu_si128(q + 3, mix(d));
        if (u != v) v = u, o = blended(u);
        vv = _mm_set1_epi32(int(v)), oo = _mm_set1_epi32(int(o));
      }
#else
      const std::uint64_t v2 = std::uint64_t(v) << 32 | v, o2 = std::uint64_t(o) << 32 | o;
      for (; x + 16 <= w; x += 16) {
        std::uint64_t q[8];
        std::memcpy(q, p + x, 64);
        std::uint64_t d = 0;
        for (int i = 0; i < 8; i++) d |= q[i] ^ v2;
        if (d) break;
        for (int i = 0; i < 8; i++) q[i] = o2;
        std::memcpy(p + x, q, 64);
      }
#endif
      // up to the next sixteen, one by one
      for (const int e = std::min(x + 16, w); x < e; x++) {
        const Uint32 u = p[x];
        if (u != v) v = u, o = blended(u);
        p[x] = o;
      }
    }
  }
}

static void whiledialog();

int start() {
  // the dialog's toolkit first; it opens no window until B is pressed
  if (const auto why = dialogs.prep()) return fail("no display", why->c_str());
  real_drivers_only();
  // on Wayland the window's app id ties it to the desktop entry, its name
  // and its icon (X11 has the entry's StartupWMClass instead)
  SDL_setenv("SDL_VIDEO_WAYLAND_WMCLASS", MIRUTERA_ID, 0);
  if (SDL_Init(SDL_INIT_VIDEO) != 0) return fail("no display", SDL_GetError());
  // SDL's default puts the window's surface through a GL texture; with no GPU
  // that is a software GL costing a core while keys come in, where a plain
  // X11 image costs a tenth (docs/DEVELOPING.md). only X11 has that plain
  // image: Wayland's driver then has no surface at all. SDL reads the hint at
  // the first surface, so the driver is known by then. a user's own setting wins
  const char* drv = SDL_GetCurrentVideoDriver();
  if (drv && std::strcmp(drv, "x11") == 0)
    SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_DEFAULT);
  input::hangup(); // after SDL's own handlers, which it hands on to
  // nothing in the editor plays sound, so drawing goes on without a device,
  // and says so in one line of its own, not the sound library's
  hush::alsa();
  if (Mix_OpenAudio(MIX_DEFAULT_FREQUENCY, MIX_DEFAULT_FORMAT, MIX_DEFAULT_CHANNELS, 2048) != 0)
    std::fprintf(stderr, "mirutera: no sound, going on without it: %s\n", Mix_GetError());

  window.reset(SDL_CreateWindow("ミルテラ", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                SCREENSIZE[0], SCREENSIZE[1], 0));
  if (!window) return fail("cannot open the window", SDL_GetError());
  nm::window(window.get());
  screen = SDL_GetWindowSurface(window.get());
  if (!screen) return fail("cannot get the window's surface", SDL_GetError(), drv);
  stale = 1;

  std::vector<std::uint8_t> png;
  if (!b64::dec(ICON64, png)) return fail("cannot decode the icon", "bad base64");
  surf_ptr raw(IMG_Load_RW(SDL_RWFromConstMem(png.data(), static_cast<int>(png.size())), 1));
  if (!raw) return fail("cannot decode the icon", IMG_GetError());
  windowicon.reset(SDL_ConvertSurface(raw.get(), screen->format, 0));
  if (!windowicon) return fail("cannot convert the icon", SDL_GetError());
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
    return fail("cannot load the font", e.what());
  }
  try {
    menubg = nm::alphasurface({0, 0, 128, 128}, {SCREENSIZE[0], BANDH});
  } catch (const std::exception& e) {
    return fail("cannot make the status band", e.what());
  }
  flat = flatband();
  linear = flat ? fitband() : 0;

  clock = pace::make();
  reset();
  return 0;
}

// the flag a key press sets, or null. W, S and B by the letter the layout
// gives (AZERTY's W is where QWERTY has Z); where the key gives no Latin
// character (Cyrillic, Greek…), by its place on the keyboard
static int* flagof(const SDL_Keysym& k) {
  switch (k.sym) {
  case SDLK_UP: return &keyu;
  case SDLK_DOWN: return &keyd;
  case SDLK_RIGHT: return &keyr;
  case SDLK_LEFT: return &keyl;
  case SDLK_ESCAPE: return &keyes;
  case SDLK_SPACE: return &keysp;
  case SDLK_w: return &keyw; // key codes ignore Caps Lock and Shift
  case SDLK_s: return &keys;
  case SDLK_b: return &keyb;
  default: break;
  }
  if (k.sym > 0x20 && k.sym < 0x7f) return nullptr; // some other character of ASCII
  switch (k.scancode) {
  case SDL_SCANCODE_W: return &keyw;
  case SDL_SCANCODE_S: return &keys;
  case SDL_SCANCODE_B: return &keyb;
  default: return nullptr;
  }
}

// left Shift held at this press, from the event itself: the keyboard state
// read after the queue has lost a quick tap already. right Shift never counts
static int lshift(const SDL_Keysym& k) {
  return (k.mod & KMOD_LSHIFT) || k.scancode == SDL_SCANCODE_LSHIFT;
}

// window events after which the window must be drawn again
static void winevent(Uint8 ev) {
  switch (ev) {
  case SDL_WINDOWEVENT_RESIZED:
  case SDL_WINDOWEVENT_SIZE_CHANGED: resized = 1; stale = 1; break;
  case SDL_WINDOWEVENT_EXPOSED:
  case SDL_WINDOWEVENT_SHOWN:
  case SDL_WINDOWEVENT_RESTORED:
  case SDL_WINDOWEVENT_MAXIMIZED:
  case SDL_WINDOWEVENT_FOCUS_GAINED:
  case SDL_WINDOWEVENT_FOCUS_LOST: stale = 1; break;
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
  if (stale && window) paint(), present();
}

// a request to end the program: the window closed, a signal, the session
static bool closing(const SDL_Event& e) {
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
    if (int* f = flagof(e.key.keysym)) *f = 1;
    if (lshift(e.key.keysym)) keysh = 1;
  }
}

void atai() {
  if (keyw) senpx = senpx % 9 + 1;
  if (keys) pxx = pxx % 16 + 1;
  if (keyu) pointer_y = std::max(pointer_y - 1, 0);
  if (keyd) pointer_y++;
  if (keyl) pointer_x = std::max(pointer_x - 1, 0);
  if (keyr) pointer_x++;
}

// floor and ceiling of a / b for b > 0
static long long fdiv(long long a, long long b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
static long long cdiv(long long a, long long b) { return -fdiv(-a, b); }

// the index holds what p_list holds: segments added at the front since the
// last look are added to it; a shorter list means it was emptied
static void sync() {
  const std::size_t n = p_list.size();
  std::size_t k = segidx::count();
  if (n < k) segidx::clear(), tiles::clear(), k = 0;
  for (; k < n; k++) {
    const seg& s = p_list[n - 1 - k];
    segidx::add(s[0].x, s[0].y, s[1].x, s[1].y);
    tiles::added(std::uint32_t(k), s[0].x, s[0].y, s[1].x, s[1].y);
  }
}

// the picture is 1366x768 at the window's top-left, whatever the window's size
static const SDL_Rect PICTURE{0, 0, SCREENSIZE[0], SCREENSIZE[1]};

// the window's surface again, after SDL dropped the old one (a resize).
// when that fails SDL has freed the old one too: no surface until it works
static int refetch() {
  if (!window) return screen != nullptr;
  screen = SDL_GetWindowSurface(window.get());
  resized = !screen;
  return screen != nullptr;
}

static std::vector<const segidx::ent*> vis;
static std::vector<seg> todo;
static gfx::cover greens; // the segments' pixels, each written once
constexpr int ROWS = 16;  // rows laid at a time: 87 KB of the window

// every live segment within grid columns [c0, c1] and rows [r0, r1] into
// greens, afresh: the path before the kept tiles
static void rasterise(const SDL_Rect& cr, long long ox, long long oy, int w, long long c0, long long c1,
                      long long r0, long long r1) {
  const long long P = PITCH;
  segidx::near(c0, c1, r0, r1, vis);
  greens.start(cr);
  // first the segments to draw, then their lines: in a loop this small the
  // reads of a big p_list, scattered over memory, wait for it side by side
  const std::size_t n = p_list.size();
  todo.clear();
  for (const segidx::ent* e : vis) {
    if (std::max(e->x0, e->x1) < c0 || std::min(e->x0, e->x1) > c1 || std::max(e->y0, e->y1) < r0 ||
        std::min(e->y0, e->y1) > r1)
      continue; // its box misses the window
    const seg& s = p_list[n - 1 - e->id];
    if (s[0] != NONE) todo.push_back(s); // else removed
  }
  for (const seg& s : todo) greens.line(ox + P * s[0].x, oy + P * s[0].y, ox + P * s[1].x, oy + P * s[1].y, w);
}

// what the drawing primitives return is not looked at here or in the
// export's panel: they fail only on a surface that must be locked, and the
// window's never must
static void draw() {
  // 64 bits: the view's origin passes the int range once the cursor is past
  // column or row 85,899,345
  const long long ox = CURX - 1LL * PITCH * pointer_x, oy = CURY - 1LL * PITCH * pointer_y;
  const long long P = PITCH;
  const int pre_senpx = senpx * 5 / 2; // senpx * 2.5, truncated
  const SDL_Rect& cr = screen->clip_rect;
  // grid columns and rows within m pixels of the window: a frame's cost stays
  // that of the view, however large the drawing grows
  auto cols = [&](int m, long long& lo, long long& hi) {
    lo = cdiv(cr.x - m - ox, PITCH);
    hi = fdiv(cr.x + cr.w - 1 + m - ox, PITCH);
  };
  auto rows = [&](int m, long long& lo, long long& hi) {
    lo = cdiv(cr.y - m - oy, PITCH);
    hi = fdiv(cr.y + cr.h - 1 + m - oy, PITCH);
  };
  long long c0, c1, r0, r1;
  cols(pre_senpx / 2 + 1, c0, c1);
  rows(pre_senpx / 2 + 1, r0, r1);
  // every segment is the same green, written without blending: the order in
  // which they are drawn makes no difference to the picture, and a pixel
  // that many of them cover needs writing once
  sync();
  if (plaindraw) {
    rasterise(cr, ox, oy, pre_senpx, c0, c1, r0, r1);
  } else {
    tiles::draw(greens, cr, ox, oy, pre_senpx); // what was kept of them, mended
  }
  cols(GRIDRING.r, c0, c1);
  rows(GRIDRING.r, r0, r1);
  c0 = std::max(c0, 0LL), c1 = std::min<long long>(c1, editor_x - 1);
  r0 = std::max(r0, 0LL), r1 = std::min<long long>(r1, editor_y - 1);
  const long long tx = ox + P * temp_p.x, ty = oy + P * temp_p.y;
  const int pr = PENDINGRING.r; // a ring touching the window is drawn
  const bool pending = temp_p.x != -1 && temp_p.y != -1 && tx >= cr.x - pr && tx < cr.x + cr.w + pr &&
                       ty >= cr.y - pr && ty < cr.y + cr.h + pr;
  // the black ground with the segments, then the rings over them
  auto over = [&](SDL_Surface* to, long long dy) {
    if (plaindraw)
      for (long long r = r0; r <= r1; r++)
        for (long long c = c0; c <= c1; c++)
          gfx::ring(to, int(ox + P * c), int(oy + P * r - dy), GRIDRING.r, GRIDRING.t, WHITE);
    else
      gfx::rings(to, ox + P * c0, oy + P * r0 - dy, PITCH, c1 - c0 + 1, r1 - r0 + 1, GRIDRING.r, GRIDRING.t, WHITE);
    if (pending) gfx::ring(to, int(tx), int(ty - dy), PENDINGRING.r, PENDINGRING.t, BLUE);
    gfx::ring(to, CURX, int(CURY - dy), CURSORRING.r, CURSORRING.t, RED);
  };
  if (plaindraw) {
    greens.paint(screen, BLACK, GREEN);
    over(screen, 0);
    return;
  }
  // a few rows at a time, each laid whole while it is in the cache, the
  // band's rows last so that they still are when the band is laid over them
  const SDL_Rect keep = cr;
  const int split = std::min(std::max(BANDH - keep.y, 0), keep.h);
  for (int part = 0; part < 2; part++)
    for (int y = part ? 0 : split, e = part ? split : keep.h; y < e; y += ROWS) {
      const SDL_Rect in{keep.x, keep.y + y, keep.w, std::min(ROWS, e - y)};
      SDL_SetClipRect(screen, &in);
      greens.paint(screen, BLACK, GREEN, y, y + in.h);
      over(screen, 0);
    }
  SDL_SetClipRect(screen, &keep);
}

// black, then the drawing; what the frame shows under the band
static void scene() {
  if ((resized || !screen) && !refetch()) return;
  if (screen->w > PICTURE.w || screen->h > PICTURE.h) { // black beyond the picture too
    SDL_SetClipRect(screen, nullptr);
    SDL_FillRect(screen, nullptr, SDL_MapRGB(screen->format, 0, 0, 0));
  }
  SDL_SetClipRect(screen, &PICTURE);
  draw();
  shown = now();
  stale = 0;
}

static std::vector<std::uint32_t> ends;

static void space() {
  const pt cur{pointer_x, pointer_y};
  ver++;
  if (keysh) {
    if (temp_p != NONE) {
      temp_p = NONE;
      return;
    }
    // only the segments with an end here, in list order (newest first)
    sync();
    segidx::at(cur.x, cur.y, ends);
    const std::size_t n = p_list.size();
    for (std::uint32_t id : ends) {
      seg& s = p_list[n - 1 - id];
      if (s[0] == cur || s[1] == cur) {
        std::printf("%d\n", s[0].y); // the first point's row, -1 once removed
        if (s[0] != NONE) tiles::removed(id, s[0].x, s[0].y, s[1].x, s[1].y);
        s[0] = NONE;
      }
    }
    std::fflush(stdout);
  } else if (temp_p == NONE) {
    temp_p = cur;
  } else {
    p_list.push_front(seg{temp_p, cur});
    temp_p = NONE;
  }
}

static int drawing = 1; // this frame draws

void editor() {
  if (pointer_x >= editor_x) editor_x++;
  if (pointer_y >= editor_y) editor_y++;
  if (drawing) scene();
  if (keysp) space();
  if (keyes) blank();
  if (keyb) {
    exportpng();
    stale = 1; // whatever the dialog left on the window goes
  }
}

static const char* const TITLE_BB = "BB_PNGモード：出力先を選択してください";
static const char* const TITLE_T = "透過PNGモード：出力先を選択してください";

// the export image: 10 * pxx pixels per grid unit, and a unit of margin
// round the outermost points. the band shows the same numbers
static long long unit() { return 10LL * pxx; }
static long long exportw() { return unit() * (editor_x + 1); }
static long long exporth() { return unit() * (editor_y + 1); }

int exportthreads = 0;

snap snapshot(int transparent) {
  snap s{{}, senpx, pxx, editor_x, editor_y, transparent, exportw(), exporth()};
  for (const seg& g : p_list)
    if (g[0] != NONE) s.segs.push_back(g);
  return s;
}

std::optional<std::string> writepng(const snap& s, bool (*out)(void*, const void*, size_t), void* ctx,
                                    const std::function<bool(double)>& tick) {
  if (s.w > pngband::MAXSIDE || s.h > pngband::MAXSIDE) return "too large for a PNG";
  const long long u = 10LL * s.pxx;
  std::vector<rast::line> lines;
  lines.reserve(s.segs.size());
  for (const seg& g : s.segs)
    lines.push_back({int(u * (g[0].x + 1)), int(u * (g[0].y + 1)), int(u * (g[1].x + 1)), int(u * (g[1].y + 1)),
                     s.senpx * s.pxx});
  // the key colour of the transparent mode is blue made clear
  const std::uint8_t ground[4] = {0, 0, 255, std::uint8_t(s.transparent ? 0 : 255)}, ink[4] = {255, 255, 255, 255};
  const rast::scene sc = rast::make(int(s.w), int(s.h), lines, ground, ink);
  return pngband::write(
      int(s.w), int(s.h), [&](int y, int x0, int x1, std::uint8_t* px) { rast::row(sc, y, x0, x1, px); }, out, ctx,
      tick, exportthreads);
}

std::string outname(long long secs, int n) {
  return std::to_string(secs) + (n > 1 ? "-" + std::to_string(n) : "") + ".png";
}

// an export that fails says so and leaves the drawing as it is: in English
// on stderr, for logs, and in Japanese in the box, as the rest of what the
// user reads. the window shows a whole frame behind the box, not what a
// dialog left there
static void tell(const std::string& line, const std::string& ja) {
  std::fprintf(stderr, "mirutera: %s\n", line.c_str());
  if (window) paint(), present();
  dialogs.error("ミルテラ", ja + "\n描画はそのまま残っています。");
  settle();
}

static std::string bandwhy; // the library's reason when the band's texts failed
static bool inpanel = false; // the band is drawn for the panel: its failure is the export's

// the export's progress over the drawing: a panel with a bar and the share
// written. nothing when it is shown, else the library's reason
static std::optional<std::string> progress(double f) {
  inpanel = true;
  paint();
  inpanel = false;
  if (!bandwhy.empty()) return bandwhy;
  const int pw = 560, ph = 96, x = (SCREENSIZE[0] - pw) / 2, y = (SCREENSIZE[1] - ph) / 2;
  const int pct = std::min(99, int(f * 100)); // 100 only once the file is whole
  gfx::rect(screen, x - 2, y - 2, pw + 4, ph + 4, WHITE);
  gfx::rect(screen, x, y, pw, ph, SDL_Color{0, 0, 96, 255});
  try {
    nm::mojihyo("PNGを書き出しています  " + std::to_string(pct) + "%", screen, nm::col{255, 255, 255}, 20, x + 20,
                y + 14);
  } catch (const std::exception& e) {
    return std::string(e.what());
  }
  const int bx = x + 20, by = y + 50, bw = pw - 40, bh = 26;
  gfx::rect(screen, bx, by, bw, bh, SDL_Color{0, 0, 0, 255});
  gfx::rect(screen, bx, by, int(bw * std::min(f, 1.0)), bh, BAR);
  present();
  return std::nullopt;
}

// the export after the dialog: written in bands while the window stays
// alive. a close request stops it and ends the program; keys are dropped.
// a panel that cannot be drawn stops it too, with the library's reason in
// panel. a file that cannot fit (need bytes at least) is refused before a
// byte is written
static save::saved ship(const snap& sn, const std::string& path, long long secs, long long need, bool& stopped,
                        std::string& panel) {
  const Uint32 t0 = SDL_GetTicks();
  Uint32 drawn = 0;
  auto tick = [&](double f) {
    SDL_Event e;
    while (events.poll(&e))
      if (closing(e)) stopped = true;
    if (stopped) {
      mainloop = 0;
      return false;
    }
    const Uint32 now = SDL_GetTicks();
    // a quick export shows nothing; a long one its progress, some 30 times a second
    if (window && now - t0 >= 330 && now - drawn >= 33) {
      if (const auto why = progress(f)) {
        panel = *why;
        return false;
      }
      drawn = now;
    }
    return true;
  };
  return save::put(
      path, [&](int n) { return outname(secs, n); },
      [&](save::sink out, void* ctx) { return writepng(sn, out, ctx, tick); }, need);
}

// the system's text for an error number in the user's language, as the
// system gives it
static std::string local(int eno) { return std::strerror(eno); }

// why a save failed, in the log's words and in the box's
static void worded(const save::saved& r, const std::string& size, const std::string& panel, std::string& en,
                   std::string& ja) {
  if (!panel.empty()) {
    en = "cannot show the export's progress: " + panel;
    ja = "書き出しの進み具合を表示できませんでした（" + panel + "）";
    return;
  }
  en = r.why;
  switch (r.at) {
  case save::create: ja = "このフォルダーにはファイルを作れません（" + local(r.eno) + "）"; break;
  case save::room:
    en = save::english(r.eno) + ": " + size + " pixels needs at least " + save::amount(r.need, true) + ", " +
         save::amount(r.have, false) + " is free";
    ja = "空き容量が足りません。" + size + " ピクセルの画像には少なくとも " + save::amount(r.need, true) +
         " 必要ですが、空きは " + save::amount(r.have, false) + " です（" + local(r.eno) + "）";
    break;
  case save::name:
    ja = r.eno ? "ファイルに名前を付けられませんでした（" + local(r.eno) + "）" : "空いているファイル名がありません";
    break;
  default:
    ja = r.eno ? "書き込めませんでした（" + local(r.eno) + "）" : "PNGを作れませんでした（" + r.why + "）";
    break;
  }
}

void exportpng() {
  const int transparent = keysh;
  const long long w = exportw(), h = exporth();
  const std::string size = std::to_string(w) + "x" + std::to_string(h);
  if (w > pngband::MAXSIDE || h > pngband::MAXSIDE) {
    tell("cannot make the export image: " + size + " pixels is beyond what a PNG can hold",
         "出力画像を作れませんでした。\n理由: " + size + " ピクセルはPNGに収まりません（一辺は " +
             std::to_string(pngband::MAXSIDE) + " ピクセルまで）");
    return;
  }
  // taken before the dialog: the file shows the drawing as B found it
  const snap sn = snapshot(transparent);
  // the editor's state keeps a cancel as no folder, ""
  outputfolder = dialogs.folder(transparent ? TITLE_T : TITLE_BB, lastfolder).value_or("");
  settle();
  if (!outputfolder.empty()) {
    // a close request while the chooser was up: the frame runs to its end,
    // the export the user confirmed included, and then the program ends
    SDL_Event e;
    while (events.poll(&e))
      if (closing(e))
        mainloop = 0;
      else if (e.type == SDL_WINDOWEVENT)
        winevent(e.window.event);
  }
  if (window) {
    paint(), present(); // the drawing, not what the chooser left on the screen
  }
  const long long secs = events.secs(); // after the dialog, as the user waited
  if (!outputfolder.empty()) {
    lastfolder = outputfolder;
    bool stopped = false;
    std::string panel;
    const save::saved r = ship(sn, outputfolder, secs, pngband::minsize(w, h), stopped, panel);
    if (!r.ok && !stopped) {
      std::string en, ja;
      worded(r, size, panel, en, ja);
      tell("cannot save a PNG in " + outputfolder + ": " + en,
           "PNGを保存できませんでした。\n保存先: " + outputfolder + "\n理由: " + ja);
    }
  }
  // the frame goes on to draw its band over the drawing, as without an export
  if (window) scene();
}

// the status band
std::string kaizodo_zero, kaizodo_t; // kaizodo (resolution): grid and export sizes

// the shortest text that reads back as v, with a decimal point: 1.0, 2.5
static std::string numtext(double v) {
  char b[32];
  for (int p = 1; p <= 17; p++) {
    std::snprintf(b, sizeof b, "%.*g", p, v);
    if (std::strtod(b, nullptr) == v) break;
  }
  std::string s = b;
  if (s.find_first_of(".en") == std::string::npos) s += ".0";
  return s;
}

const std::array<btext, 14>& bandtexts() {
  // at size 20 a cell is 15 px: the runs of spaces line the columns up.
  // made once; each frame only the values are written in, into their own
  // strings, so drawing the band allocates nothing
  static std::array<btext, 14> t{{
      {"Esc   リセット", 20, 10, 10},
      {"Space 制御点追加 / Space+Shift 削除", 20, 10, 30},
      {"B       PNGとして保存する(BB)", 20, 10, 50},
      {"B+Shift PNGとして保存する(透過)", 20, 10, 70},
      {"W     線太さ調整", 20, 10, 90},
      {"S     出力画像解像度倍率変更", 20, 10, 110},
      {"線太さ", 20, 400, 90},
      {"解像度倍率  x", 20, 400, 110},
      {"", 20, 500, 90},  // senpx
      {"", 20, 520, 110}, // pxx, right after the label's x
      {"", 20, 700, 110}, // kaizodo_t
      {"", 20, 700, 90},  // kaizodo_zero
      {"version", 20, 1200, 90},
      {numtext(VERSION), 25, 1250, 110},
  }};
  t[8].text = std::to_string(senpx);
  t[9].text = std::to_string(pxx);
  t[10].text = kaizodo_t;
  t[11].text = kaizodo_zero;
  return t;
}

void status() {
  kaizodo_zero = std::to_string(editor_x) + "x" + std::to_string(editor_y);
  kaizodo_t = std::to_string(exportw()) + "x" + std::to_string(exporth());
  if (!screen) return; // the window's surface is being fetched again
  if (flat && screen->format->format == flat)
    blendband();
  else
    SDL_BlitSurface(menubg.get(), nullptr, screen, nullptr);
  // the library's failure is said once, and the frames go on without the texts
  try {
    for (const btext& t : bandtexts()) nm::mojihyo(t.text, screen, nm::col{255, 255, 255}, t.size, t.x, t.y);
  } catch (const std::exception& e) {
    if (bandwhy.empty() && !inpanel) std::fprintf(stderr, "mirutera: cannot draw the status band: %s\n", e.what());
    bandwhy = e.what();
    return;
  }
  bandwhy.clear();
}

void paint() {
  scene();
  status();
}

void present() {
  if (!window) return;
  if (screen && show(window.get()) == 0) {
    dead = 0;
    return;
  }
  // the surface went away under us (an outside resize): fetch the new one,
  // draw on it and show that
  std::string why = screen ? SDL_GetError() : "";
  if (refetch()) {
    paint();
    if (show(window.get()) == 0) {
      dead = 0;
      return;
    }
    why = SDL_GetError();
  } else {
    why += (why.empty() ? "" : "; ") + std::string(SDL_GetError());
  }
  stale = 1; // tried again on the next pass
  if (!dead) std::fprintf(stderr, "mirutera: cannot show the window, trying again: %s\n", why.c_str());
  dead = 1;
}

// the rest of a frame once its events are read
static void rest() {
  atai();
  editor();
  if (!drawing) return;
  status();
  present();
}

void frame() {
  escf();
  drawing = 1;
  rest();
}

void pass() {
  escf();
  // a key of ours, a window event or a change since the picture was drawn
  drawing = stale || keyu || keyd || keyr || keyl || keyes || keysp || keyw || keys || keyb || keysh ||
            !(now() == shown);
  rest();
  drawing = 1;
}

// until something happens: nothing to draw and no event waiting
static void idle() {
  if (stale || !(now() == shown)) return;
  // the timeout only bounds how long a missed wake-up could keep us asleep
  if (events.wait(1000)) clock.start = pace::steady::now();
}

void loop() {
  while (mainloop) { // tested at the top only: a closing frame runs to its end
    pass();
    if (!mainloop) break;
    pace::wait(clock); // at most 120 passes a second
    idle();
  }
}

int run() {
  if (start()) return 1;
  loop();
  return 0;
}

} // namespace idx
