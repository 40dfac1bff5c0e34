// the segments' pixels kept between frames, so that a frame that only
// scrolls costs what the window's pixels cost, whatever the drawing holds.
// bits (1 = green) in tiles of T x T pixels of the drawing's own coordinates
// (grid point (c, r) at pixel (25c, 25r)): a tile is rasterised when a frame
// first shows it, a new segment is added to the kept tiles it crosses, a
// removed one's own pixels in each tile are made again from the live
// segments that cover them, a change of width makes each kept tile again
// when next shown, from what it holds (see restyle), or takes its bits at
// that width made ahead (ahead()), and Escape drops them all. the tiles a
// frame makes or makes again are made side by side on up to 8 helper
// threads. beyond the budget the tiles shown least recently go. segments
// longer than FAR grid units either way are drawn afresh each frame: the
// rasteriser's pixels move with a line only while its coordinates stay
// this small (see tiles.cpp)
#pragma once
#include <SDL.h>

#include <cstddef>
#include <cstdint>
#include <memory>

#include "../platform/gfx.h"
#include "../platform/older.h"
#include "segidx.h"

namespace tiles {

constexpr int T = 256;          // a tile's side in pixels, a multiple of 64
constexpr int FAR = 10000;      // grid units: 250,000 px
constexpr std::size_t MIN = 40; // tiles a view can show at once, with room
constexpr int PITCH = 25;       // drawing pixels between grid points
// the editor's line widths, narrowest first: the widths ahead() makes
constexpr int NW = 9;
constexpr int WIDTHS[NW] = {2, 5, 7, 10, 12, 15, 17, 20, 22};

// the editor's segments as the cache reads them, so that the cache knows no
// more of the editor: how many there are, and whether segment id (0 the
// oldest) is still drawn, its ends (grid points) put in e when it is
struct segs {
  std::size_t (*count)();
  bool (*ends)(std::uint32_t id, int e[4]);
};

// what the cache keeps (tiles.cpp); the editor's is idx::core.kt. one over
// segments s, found through ix, which outlives it
struct cache;
using own = std::unique_ptr<cache, void (*)(cache*)>;
own make(segidx::state& ix, segs s);

// 1: a removal makes again all of its box in each tile, from every segment
// crossing it, as before the removed segments' own pixels were (benchmarks)
OLDER(int, plainmend, 0);
// 1: every frame walks all the far segments, as before they were found
// through the index (benchmarks)
OLDER(int, plainfar, 0);
// 1: a change of width drops every kept tile and reads p_list again, as
// before the kept ones were made again at the new width (benchmarks)
OLDER(int, plainwidth, 0);
// 1: past 1,024 removals over a tile, all of its box is rasterised again
// from every segment crossing it, as before the removed pixels were kept
// past that (benchmarks)
OLDER(int, plaingone, 0);
// 1: a frame's new tiles are rasterised together, every segment near them
// drawn once over their box, as before they were decided side by side like
// the tiles of a change of width (benchmarks)
OLDER(int, plainfresh, 0);
// 1: ahead() makes nothing, so that W makes each tile in view again from
// what it holds, as before the other widths were made ahead (benchmarks)
OLDER(int, plainplanes, 0);

// tiles kept at most (not below MIN); the default keeps 4,096 (32 MiB of bits)
void budget(cache& kt, std::size_t n);
std::size_t kept(const cache& kt); // tiles kept now, with bits or empty

void clear(cache& kt);  // no segment: an empty drawing
// the kept pixels and the scratch go, their memory given back, with no
// allocation: what a frame does when memory runs out (what is known of the
// segments stays)
void release(cache& kt);
// tests: the n-th tile made from now on fails as memory running out would
OLDER(int, failin, 0);
void forget(cache& kt); // the kept bits go, to be made again when shown
// p_list changed in place: what it holds removed read again (a segment
// there again put back in the index, segidx::restored), and forget()
void reread(cache& kt);
// segment id of p_list was added to the index with these ends (grid points);
// or, removed before, is drawn again with them (its place in p_list mended)
void added(cache& kt, std::uint32_t id, int x0, int y0, int x1, int y1);
// segment id, with these ends, is no longer drawn
void removed(cache& kt, std::uint32_t id, int x0, int y0, int x1, int y1);
// the newest segment, id, taken away again (an undone Space): its pixels
// go, and its id is free for the next one
void dropped(cache& kt, std::uint32_t id, int x0, int y0, int x1, int y1);
// segment id, removed, is drawn again with these ends (an undone removal)
void revived(cache& kt, std::uint32_t id, int x0, int y0, int x1, int y1);
// what is known of the segments moved out, the kept pixels dropped and an
// empty drawing left (Escape); and moved back over an empty one (its undo)
struct saved;
using store = std::unique_ptr<saved, void (*)(saved*)>;
store take(cache& kt);
void put(cache& kt, store k);
// the segments of p_list as the window shows them: cv made over cr, for the
// view's origin (ox, oy) and line width w, the same bits as drawing every
// live segment into a cover started over cr
void draw(cache& kt, gfx::cover& cv, const SDL_Rect& cr, long long ox, long long oy, int w);

// while the editor waits for a key: the last frame's view made at the
// other widths of WIDTHS, on the helpers, so that a W then shows what they
// made. returns at once. halt() stops that work, keeping what is done;
// every other call here halts it first, but the editor halts it itself
// before it changes the segments' index (whose lists the helpers read)
void ahead(cache& kt);
void halt(cache& kt);
// until what ahead() started is done, ms at most (tests, benchmarks):
// whether it is
bool wait(cache& kt, int ms);

} // namespace tiles
