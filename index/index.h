// the editor: start-up, the frame loop and the per-frame steps over the
// editor's state. everything lives in idx, away from libc's index().
// index.cpp opens with the order of a frame; its state beside this one, the
// implementation's own, is in internal.h.
// failures end here, reported to the user: a line on stderr, and an error
// box when an export fails (the drawing stays); start() returns 1 after its
// line. the library's exceptions and the platform's reasons become those,
// and nothing is thrown further
#pragma once
#include <SDL.h>

#include <array>
#include <cassert>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "../platform/pace.h"
#include "../platform/dialog.h"
#include "../platform/input.h"
#include "../platform/older.h"
#include "../platform/sdlptr.h"

namespace idx {

struct pt {
  int x, y; // column, row; (-1, -1) is no point
  bool operator==(const pt& o) const { return x == o.x && y == o.y; }
  bool operator!=(const pt& o) const { return !(*this == o); }
};
using seg = std::array<pt, 2>; // [first point, second point]
constexpr pt NONE{-1, -1};

constexpr double VERSION = 1.0;
constexpr int SCREENSIZE[2] = {1366, 768};
constexpr int PITCH = 25;              // grid pitch on screen
constexpr int CURX = 700, CURY = 500;  // where the cursor always sits
constexpr int BANDH = 140;             // the status band's height

extern win_ptr window;
extern SDL_Surface* screen; // the window's surface, owned by the window
extern surf_ptr windowicon;  // the window's icon, in the window's format
extern surf_ptr menubg;      // the status band: translucent dark blue, BANDH high
extern pace::fclock clock;   // paces the loop: at most 120 passes a second

extern int senpx; // senpx (sen, line + px): the line's thickness 1..9
extern int pxx;   // pxx (px times): the export's multiplier 1..16
// the key flags: 1 when the key was pressed in this frame (escf), else 0
extern int keyu;  // the Up arrow
extern int keyd;  // the Down arrow
extern int keyr;  // the Right arrow
extern int keyl;  // the Left arrow
extern int keyes; // Escape
extern int keysp; // Space
extern int keyw;  // the W key
extern int keys;  // the S key (not a plural)
extern int keyb;  // the B key
extern int keysh; // left Shift, held at one of this frame's presses or pressed itself
extern int mainloop; // 1 while the loop runs; a close request makes it 0
extern int editor_x, editor_y;   // grid size in points
extern int pointer_x, pointer_y; // cursor
extern std::string outputfolder;
extern pt temp_p;             // pending point
// newest first. the editor's spatial index follows it: new segments come at
// the front, removal marks the first point, reset() empties it
extern std::deque<seg> p_list;
// segment id: its place counted from the back of p_list, the oldest 0, so
// that an id stays while new segments come at the front
inline seg& byid(std::uint32_t id) {
  assert(id < p_list.size());
  return p_list[p_list.size() - 1 - id];
}
// after p_list was changed in place other than by the editor's keys (a test
// marking a segment removed): the segments' kept pixels are dropped
void touched();
extern std::string kaizodo_zero, kaizodo_t; // the band's grid and export sizes

// the folder chooser and error box (GTK unless a test puts its own)
extern dlg::ops dialogs;
// every event the editor reads and waits for, and the wall clock (SDL's
// unless a test plays a recording through input::script)
extern input::ops events;
// shows the window's surface (SDL_UpdateWindowSurface); tests count with it.
// an output, so not among the inputs: a test replaces either alone
extern int (*show)(SDL_Window*);

void reset();   // the state's start values
int start();    // start-up; 0, or 1 after a line on stderr
void settle();  // after a modal dialog: the real keyboard, text input off
// escf (esc + flags): reads the frame's waiting events into the key flags;
// a close request ends mainloop, window events mark the picture stale
void escf();
void atai();    // atai (value): applies W, S and the arrows
// grid and drawing as the frame found them (when draws: a pass with nothing
// new leaves the window as it is), then Space, Escape and B
void editor(bool draws = true);
void exportpng(); // the B step
// the drawing's last change undone, and done again: a segment added, the
// segments one Shift+Space removed, Escape's reset. false: none to
bool undo();
bool redo();

// what an export needs of the drawing, kept at B: the file shows the drawing
// as it was then, however long the dialog stays open
struct snap {
  std::vector<seg> segs; // the live segments, in list order
  int senpx, pxx, editor_x, editor_y, transparent;
  long long w, h; // the image's size
};
snap snapshot(int transparent);
// writes the image as PNG into out, in bands on `exportthreads` threads;
// tick is called often on this thread with the share done, false stops it.
// nothing when it is written, else why not
[[nodiscard]] failure writepng(const snap& s, sink out, void* ctx,
                            const std::function<bool(double)>& tick);
OLDER(int, exportthreads, 0); // 0: one per core
std::string outname(long long secs, int n); // n-th choice of file name
// one text of the status band, white at (x, y)
struct btext {
  std::string text;
  double size;
  int x, y;
};
// the band's fourteen texts for the state as it is, in drawing order: the
// key bindings, then the settings with their values
const std::array<btext, 14>& bandtexts();
void status();  // the status band and its texts
// a short text over the window's foot for a few seconds (what an export
// wrote, a drawing brought back): told without a box to dismiss, and the
// keys go on meanwhile. a new note replaces the one shown
constexpr unsigned long long NOTEMS = 4000; // how long a note stays, in events.ms()
// a quick export shows nothing; a long one its progress panel from PANELMS
// on, drawn again every PANELEVERY (some 30 times a second), in events.ms()
constexpr unsigned long long PANELMS = 330, PANELEVERY = 33;
constexpr int NOTEH = 30;                   // its strip's height
void note(std::string text);
// the whole picture of the current state into screen: black, segments,
// grid, rings, band; no input, no present
void paint();
// shows screen in the window (fetching the window's surface again when it
// became invalid, as after an outside resize)
void present();
// the paths that faster ones replaced, kept for the benchmarks and tests to
// set beside them (0: the fast path): the band through its tables a pixel
// at a time; the segments rasterised afresh every frame, none kept; the
// band laid over the drawn rows after them, not drawn in its blend's colours,
// and the grid's rings over the rows, not laid with them
OLDER(int, plainband, 0);
OLDER(int, plaindraw, 0);
OLDER(int, lateband, 0);
// memory ran out in a frame: the kept tiles and the frame's scratch are
// gone, and frames draw every live segment straight from p_list, allocating
// nothing, for the rest of the run
extern int lean;
void frame();   // one frame, drawn and presented, without the wait
void pass();    // one pass of the loop: a frame, drawn only when the picture changes
void loop();    // passes until the window is closed; blocks while nothing happens
// start-up, with the drawing of file opened ("": a new one) or an earlier
// run's unsaved one brought back, and the loop; the exit status
int run(const std::string& file = "");

} // namespace idx
