// what the editor's own files share and nothing else sees: the
// implementation's state, in one place, and the steps one file calls in
// another. the state a user can see and tests set is in index.h
#pragma once
#include <SDL.h>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "../platform/gfx.h"
#include "doc.h"
#include "index.h"
#include "segidx.h"
#include "tiles.h"

namespace idx {

constexpr SDL_Color GREEN{0, 255, 0, 255}, WHITE{255, 255, 255, 255}, BLUE{0, 0, 255, 255},
    RED{255, 0, 0, 255}, BLACK{0, 0, 0, 255}, BAR{0, 192, 255, 255};

// what the window shows was drawn from this state; a pass whose state is the
// same, with no key and no window event, has nothing to draw
struct look {
  int px, py, ex, ey, sen, mul, tx, ty;
  std::size_t n;
  unsigned long long ver;
  unsigned long long note; // core.note.id
  bool operator==(const look& o) const {
    return px == o.px && py == o.py && ex == o.ex && ey == o.ey && sen == o.sen && mul == o.mul && tx == o.tx &&
           ty == o.ty && n == o.n && ver == o.ver && note == o.note;
  }
};

tiles::segs segments(); // p_list as the kept tiles read it (index.cpp)

// the implementation's own state: what the editor keeps beside the state of
// index.h to draw it, and no more. one instance, core
struct corestate {
  // where p_list's segments lie (segidx.cpp), and their pixels kept between
  // frames with the helpers that make them (tiles.cpp): both follow p_list
  // through sync() and the edits' own calls
  segidx::own ix = segidx::make();
  tiles::own kt = tiles::make(*ix, segments());

  // bumped by every Space, every Escape and reset(): a removal changes
  // p_list in place, which neither its size nor a look's other fields show
  unsigned long long ver = 0;

  // the window
  look shown{};    // the state the window's picture was drawn from
  int stale = 1;   // the window needs the picture again (exposed, resized, a dialog)
  int resized = 0; // the window's surface is to be fetched again
  int dead = 0;    // presenting failed; said once on stderr

  // the band's blend as tables (band.cpp): menubg is one colour at one
  // alpha, so what its blend makes of each value of each channel fits in a
  // table
  struct {
    Uint32 flat = 0;      // the window format the tables were made for, or 0
    Uint32 tab[4][256]{}; // per byte of the window's format: value -> blended, in place
    Uint8 sh[4]{};        // where each byte sits: red, green, blue, the unused one
    // each table as (v * m + k) >> 8, checked over every value: the blend of
    // sixteen-bit lanes, four pixels an instruction. 0 when a table is not one
    int linear = 0;
    Uint16 lm[4]{}, lk[4]{}; // m and k per byte of the pixel, in memory order
    // the surface whose band rows the last scene drew blended already, in
    // the blend's colours (underband()); the next status() lays no band over them
    const SDL_Surface* pre = nullptr;
    std::string why;      // the library's reason when the band's texts failed
    bool inpanel = false; // the band is drawn for the export's panel: its failure is the export's
  } band;

  // scratch, kept between frames so that a frame allocates nothing
  std::vector<const segidx::ent*> vis; // the index's segments near the window (plaindraw)
  std::vector<seg> todo;               // those of them to draw (plaindraw)
  gfx::cover greens;                   // the segments' pixels, each written once
  std::vector<std::uint32_t> ends;     // the segments with an end at the cursor (Shift+Space)
  std::string rows;                    // the rows Shift+Space prints, written at once

  int toldlean = 0; // memory ran out (lean): the user was told, once

  // where the folder chooser opens: the last folder chosen, kept across cancels
  std::string lastfolder;

  std::string path;                 // the drawing's file, once saved or opened ("": none)
  unsigned long long savedat = ~0ull; // the change (hnow) that file holds; none: never saved

  std::vector<int> cmds; // the frame's Ctrl commands (keytab::cmd), in the order pressed

  // the frame's picture as it was before its commands, while a chooser they
  // opened is up: scene() lays it again instead of the state they made
  std::vector<Uint8> held;
  bool holding = false, heldpre = false;

  // the note over the picture's foot (note.cpp)
  struct {
    std::string text;             // empty: none shown
    unsigned long long until = 0; // events.ms() when it goes
    unsigned long long id = 0;    // bumped when one comes or goes: the window draws again
  } note;
};
extern corestate core;

look now(); // the state as it is, to set beside core.shown

// index.cpp: the state's steps
void sync(); // the segments' index and kept tiles take in what p_list gained
bool closing(const SDL_Event& e); // a request to end the program
void winevent(Uint8 ev);          // a window event: the picture stale, the surface refetched

// undo.cpp: the history of the drawing's changes
void hadd();                                                  // p_list's front was added by Space
void hcut(std::vector<std::pair<std::uint32_t, pt>>&& firsts); // Shift+Space removed these: ids, first points
void hwipe();                                                 // Escape: the drawing into the history
void hclear();                                                // a drawing of its own: no history
// an opened file's drawing in place of this one, as a step: its undo brings
// this one back, with its settings and its file
void hopen(const doc::state& d, const std::string& path);
unsigned long long hserial(); // the newest step's id, undone or not
unsigned long long hnow(); // the change the drawing is at (0: none); core.savedat is its file's
std::size_t hbytes();                                         // what the history holds beside the drawing

// file.cpp: the drawing as a file
void savefile(bool asnew);            // Ctrl+S, Ctrl+Shift+S
void openfile();                      // Ctrl+O
bool openpath(const std::string& p);  // that file's drawing in place of this one; false: refused, said
doc::state current();                 // the drawing as a document holds it
bool dirty();                         // changes since the drawing's file was saved or opened


// draw.cpp: the picture
void scene(); // black, then the drawing: what the frame shows under the band
void lowmem(); // memory ran out: the caches go, frames draw without them
void hold();   // the picture scene() drew is kept, and laid by scene() again
void unhold(); // until this
int refetch(); // the window's surface again, after SDL dropped it; 0: none yet
// how the picture shows in the window: each pixel a k x k block from the
// top-left, or (fit) as large as the window holds, centred, black around
void viewmode(int k, bool fit);

// band.cpp
void bandtables(); // the band's tables for the window's format (core.band)
// the pixel values the scene draws each colour in: v[0] below the band, v[1]
// in its rows. v[1] is the band's blend of v[0] when the band can be laid in
// advance on the screen as it is now (the next status() then lays none
// over it), else v[0]
struct under {
  SDL_Color c;
  Uint32* v; // two values
};
void underband(std::initializer_list<under> cols);

// note.cpp (note() itself is in index.h)
void noteclock();   // at a pass's start: a note whose time is up goes
void drawnote();    // the note, if one is up, over the frame's picture
int notewait(int ms); // ms, or less when the note goes sooner

// export.cpp: the export image's size, which the band shows too
long long exportw();
long long exporth();

} // namespace idx
