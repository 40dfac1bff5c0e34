// the picture: the grid, the segments and the rings into the window's
// surface, and the surface shown in the window. the picture is always drawn
// at 1366x768; where the window's pixels are not the picture's (a desktop at
// 200 % on X11, a screen too small for it) it is drawn into a surface of its
// own and scaled into the window's at present
#include <SDL.h>
#include <malloc.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "../platform/gfx.h"
#include "../platform/zoom.h"
#include "internal.h"
#include "tr.h"
#include "segidx.h"
#include "tiles.h"

namespace idx {

// a ring's outer radius and its thickness, in pixels
struct ringsize {
  int r, t;
};
constexpr ringsize GRIDRING{4, 2}, PENDINGRING{9, 5}, CURSORRING{7, 3};

int lean = 0;

// floor and ceiling of a / b for b > 0
static long long fdiv(long long a, long long b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
static long long cdiv(long long a, long long b) { return -fdiv(-a, b); }

// the picture is 1366x768 at the window's top-left, whatever the window's size
static const SDL_Rect PICTURE{0, 0, SCREENSIZE[0], SCREENSIZE[1]};

// how the picture sits in the window's surface. k: each of its pixels a
// k x k block from the top-left, cut by the window's edges (an outside resize
// shows a part, as at k = 1); fit: as large as the window holds, centred,
// black around it. k = 1 without fit draws straight into the window's surface
static struct {
  int k = 1;
  bool fit = false;
  SDL_Surface* out = nullptr; // the window's surface, when the picture is not drawn there
  surf_ptr canvas;            // where the picture is drawn then
} view;

void viewmode(int k, bool fit) {
  view.k = std::max(k, 1);
  view.fit = fit;
  view.out = nullptr;
  view.canvas.reset();
  core.resized = 1;
  core.stale = 1;
}

static bool scaled() { return view.k != 1 || view.fit; }

// the window's surface again, after SDL dropped the old one (a resize).
// when that fails SDL has freed the old one too: no surface until it works
int refetch() {
  if (!window) return screen != nullptr;
  SDL_Surface* w = SDL_GetWindowSurface(window.get());
  core.resized = !w;
  if (!scaled()) {
    screen = w;
    return w != nullptr;
  }
  view.out = w;
  screen = nullptr;
  if (!w) return 0;
  if (!view.canvas || view.canvas->format->format != w->format->format) {
    view.canvas.reset(SDL_CreateRGBSurfaceWithFormat(0, SCREENSIZE[0], SCREENSIZE[1], 32, w->format->format));
    if (!view.canvas) {
      core.resized = 1;
      return 0;
    }
  }
  screen = view.canvas.get();
  return 1;
}

// where the picture goes in the window's surface
static SDL_Rect placed(const SDL_Surface* out) {
  if (view.fit) return zoom::fit(SCREENSIZE[0], SCREENSIZE[1], out->w, out->h);
  return {0, 0, SCREENSIZE[0] * view.k, SCREENSIZE[1] * view.k};
}

// the picture into the window's surface, when it is drawn apart; then shown
static int shown() {
  if (scaled()) {
    if (!view.out || !screen) {
      SDL_SetError("the window has no surface");
      return -1;
    }
    const SDL_Rect to = placed(view.out);
    zoom::around(view.out, to, SDL_MapRGB(view.out->format, 0, 0, 0));
    zoom::blit(screen, view.out, to);
  }
  return show(window.get());
}

constexpr int ROWS = 16;  // rows laid at a time: 87 KB of the window

// every live segment within grid columns [c0, c1] and rows [r0, r1] into
// greens, afresh, with no kept tiles: the path tests and benchmarks set
// beside them (plaindraw)
static void rasterise(const SDL_Rect& cr, long long ox, long long oy, int w, long long c0, long long c1,
                      long long r0, long long r1) {
  const long long P = PITCH;
  segidx::near(*core.ix, c0, c1, r0, r1, core.vis);
  core.greens.start(cr);
  // first the segments to draw, then their lines: in a loop this small the
  // reads of a big p_list, scattered over memory, wait for it side by side
  core.todo.clear();
  for (const segidx::ent* e : core.vis) {
    if (std::max(e->x0, e->x1) < c0 || std::min(e->x0, e->x1) > c1 || std::max(e->y0, e->y1) < r0 ||
        std::min(e->y0, e->y1) > r1)
      continue; // its box misses the window
    const seg& s = byid(e->id);
    if (s[0] != NONE) core.todo.push_back(s); // else removed
  }
  for (const seg& s : core.todo)
    core.greens.line(ox + P * s[0].x, oy + P * s[0].y, ox + P * s[1].x, oy + P * s[1].y, w);
}

// every live segment straight into the window's surface, the ground first,
// with no index, no kept tiles and no scratch: nothing is allocated. the
// path of frames once memory ran out
static void sketch(const SDL_Rect& cr, long long ox, long long oy, int w, long long c0, long long c1, long long r0,
                   long long r1) {
  const long long P = PITCH;
  SDL_Rect all = cr;
  SDL_FillRect(screen, &all, SDL_MapRGB(screen->format, BLACK.r, BLACK.g, BLACK.b));
  for (const seg& s : p_list) {
    if (s[0] == NONE || std::max(s[0].x, s[1].x) < c0 || std::min(s[0].x, s[1].x) > c1 ||
        std::max(s[0].y, s[1].y) < r0 || std::min(s[0].y, s[1].y) > r1)
      continue;
    gfx::line(screen, ox + P * s[0].x, oy + P * s[0].y, ox + P * s[1].x, oy + P * s[1].y, w, GREEN);
  }
}

// memory ran out in a frame: what is kept only to draw faster goes (the
// kept tiles and the frame's scratch; the segments' index stays, the
// history's steps stand on it), and frames draw through sketch() for the
// rest of the run (the history keeps even an emptied drawing's memory);
// said once. nothing here may allocate before the memory is back
void lowmem() {
  tiles::release(*core.kt);
  std::vector<const segidx::ent*>().swap(core.vis);
  std::vector<seg>().swap(core.todo);
  std::vector<std::uint64_t>().swap(core.greens.bits);
  core.greens.rect = SDL_Rect{0, 0, 0, 0};
  lean = 1;
  core.stale = 1;
  malloc_trim(0);
  if (core.toldlean) return;
  core.toldlean = 1;
  std::fputs(_("mirutera: out of memory: the picture is drawn without its caches from now on; the drawing is "
               "kept\n"),
             stderr);
  try {
    note("メモリがいっぱいです。線はそのまま引けます");
  } catch (const std::bad_alloc&) { // said on stderr
  }
}

// what the drawing primitives return is not looked at here or in the
// export's panel: they fail only on a surface that must be locked, and the
// window's never must
static void draw() {
  // 64 bits: the view's origin passes the int range once the cursor is past
  // column or row 85,899,345
  const long long ox = CURX - 1LL * PITCH * pointer_x, oy = CURY - 1LL * PITCH * pointer_y;
  const long long P = PITCH;
  // pre_senpx (the line width as shown): the segments' width on the screen
  // in pixels, senpx * 2.5 truncated; senpx (1..9) is the setting itself
  const int pre_senpx = senpx * 5 / 2;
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
  if (lean) {
    sketch(cr, ox, oy, pre_senpx, c0, c1, r0, r1);
  } else if (sync(), plaindraw) {
    rasterise(cr, ox, oy, pre_senpx, c0, c1, r0, r1);
  } else {
    tiles::draw(*core.kt, core.greens, cr, ox, oy, pre_senpx); // what was kept of them, mended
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
  if (plaindraw || lean) {
    if (!lean) core.greens.paint(screen, BLACK, GREEN);
    for (long long r = r0; r <= r1; r++)
      for (long long c = c0; c <= c1; c++)
        gfx::ring(screen, int(ox + P * c), int(oy + P * r), GRIDRING.r, GRIDRING.t, WHITE);
    if (pending) gfx::ring(screen, int(tx), int(ty), PENDINGRING.r, PENDINGRING.t, BLUE);
    gfx::ring(screen, CURX, CURY, CURSORRING.r, CURSORRING.t, RED);
    return;
  }
  // a few rows at a time, each laid whole while it is in the cache, the
  // band's rows last. the grid's rings are laid with the rows, in the same
  // stores. in the band's rows the colours may be the band's blend of them
  // already (band.cpp says which): status() then lays no band over them
  Uint32 ground[2], ink[2], grid[2], pend[2], cur[2]; // each colour below the band, and in its rows
  underband({{BLACK, ground}, {GREEN, ink}, {WHITE, grid}, {BLUE, pend}, {RED, cur}});
  const SDL_Rect keep = cr;
  const int split = std::min(std::max(BANDH - keep.y, 0), keep.h);
  for (int part = 0; part < 2; part++)
    for (int y = part ? 0 : split, e = part ? split : keep.h; y < e; y += ROWS) {
      const SDL_Rect in{keep.x, keep.y + y, keep.w, std::min(ROWS, e - y)};
      SDL_SetClipRect(screen, &in);
      const gfx::grid g{ox + P * c0, oy + P * r0, PITCH, c1 - c0 + 1, r1 - r0 + 1, GRIDRING.r, GRIDRING.t, grid[part]};
      if (lateband) { // the rings over the rows once they are laid: the path to compare with
        core.greens.paint(screen, ground[part], ink[part], y, y + in.h);
        gfx::rings(screen, g.x0, g.y0, g.p, g.nx, g.ny, g.r, g.t, g.pix);
      } else {
        core.greens.paint(screen, ground[part], ink[part], g, y, y + in.h);
      }
      if (pending) gfx::ring(screen, int(tx), int(ty), PENDINGRING.r, PENDINGRING.t, pend[part]);
      gfx::ring(screen, CURX, CURY, CURSORRING.r, CURSORRING.t, cur[part]);
    }
  SDL_SetClipRect(screen, &keep);
}

// black, then the drawing; what the frame shows under the band
void scene() {
  core.band.pre = nullptr;
  if ((core.resized || !screen) && !refetch()) return;
  if (core.holding && core.held.size() == std::size_t(screen->pitch) * screen->h) {
    std::memcpy(screen->pixels, core.held.data(), core.held.size());
    SDL_SetClipRect(screen, &PICTURE);
    if (core.heldpre) core.band.pre = screen;
    core.stale = 0;
    return;
  }
  if (screen->w > PICTURE.w || screen->h > PICTURE.h) { // black beyond the picture too
    SDL_SetClipRect(screen, nullptr);
    SDL_FillRect(screen, nullptr, SDL_MapRGB(screen->format, 0, 0, 0));
  }
  SDL_SetClipRect(screen, &PICTURE);
  try {
    draw();
  } catch (const std::bad_alloc&) {
    core.band.pre = nullptr; // the band's rows may not have been drawn in its colours
    lowmem();
    SDL_SetClipRect(screen, &PICTURE);
    draw();
  }
  core.shown = now();
  core.stale = 0;
}

void hold() {
  if (!screen) return;
  const Uint8* p = static_cast<const Uint8*>(screen->pixels);
  core.held.assign(p, p + std::size_t(screen->pitch) * screen->h);
  core.heldpre = core.band.pre == screen;
  core.holding = true;
}

void unhold() {
  core.holding = false;
  std::vector<Uint8>().swap(core.held);
}

void paint() {
  scene();
  status();
  drawnote();
}

void present() {
  if (!window) return;
  if (screen && shown() == 0) {
    core.dead = 0;
    return;
  }
  // the surface went away under us (an outside resize): fetch the new one,
  // draw on it and show that
  std::string why = screen ? SDL_GetError() : "";
  if (refetch()) {
    paint();
    if (shown() == 0) {
      core.dead = 0;
      return;
    }
    why = SDL_GetError();
  } else {
    why += (why.empty() ? "" : "; ") + std::string(SDL_GetError());
  }
  core.stale = 1; // tried again on the next pass
  if (!core.dead) std::fprintf(stderr, _("mirutera: cannot show the window, trying again: %s\n"), why.c_str());
  core.dead = 1;
}

} // namespace idx
