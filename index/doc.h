// the drawing's file: one SVG 1.1 document that is both the saved drawing
// and its vector export. any viewer shows the picture the PNG export makes
// (white lines on opaque blue at the export's size, removed segments left
// out); the editor's whole state rides along in <metadata>, in the
// program's own namespace, so that reopening gives that state exactly.
// reading goes through libxml2's SAX parser with no network, no document
// type loaded (one with declarations of its own is refused where they
// start, before any entity is declared) and no entity expansion; whatever
// is not ours, or breaks a bound, is refused
// with one English line and the caller's state left as it was.
// pure logic: no display, no dialogs
#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "index.h"            // idx::pt, idx::seg
#include "../platform/base.h" // failure

namespace doc {

struct state {
  int editor_x = 4, editor_y = 6;   // grid size in points
  int pointer_x = 0, pointer_y = 0; // cursor
  idx::pt temp_p{-1, -1};           // pending point
  int senpx = 1, pxx = 1;           // thickness 1..9, multiplier 1..16
  std::vector<idx::seg> list;       // p_list in its order (newest first), removed entries included as they are
};

// the bounds a document keeps, checked on reading: far above what a user
// draws, small enough that the largest file stays a few hundred megabytes
constexpr int MAXGRID = 1000000;                 // points a side
constexpr std::size_t MAXSEGS = std::size_t(1) << 22; // entries of the list, removed ones included
constexpr long long MAXFILE = 320LL << 20;       // bytes; the largest drawing within the bounds fits

std::string write(const state& s);                         // the whole SVG document (of a state check() passes)
failure read(const char* data, std::size_t n, state& out); // nothing, or why (English, one line); out untouched on failure
failure load(const std::string& path, state& out);         // opens and reads the file (bounded size), then read()
// the reasons never name the file: the caller says which file it was

// why read() would refuse what write() makes of s, else nothing: a caller
// checks before saving so that a file it writes always reopens. the
// editor's own states pass: every point inside the grid (the cursor may
// stand one beyond it, as between a move and the grid's growth)
failure check(const state& s);

} // namespace doc
