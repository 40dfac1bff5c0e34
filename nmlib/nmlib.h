// nmlib: the editor's support library.
//
// conventions shared by every section:
// - texts are UTF-8 std::string; functions that work on characters decode
//   them to code points (nm::u8dec) and refuse malformed UTF-8.
// - images are SDL surfaces: arguments are borrowed, results are new and
//   owned by the caller (surf_ptr); an argument is never changed.
// - bad input or a platform failure throws std::runtime_error whose text
//   names the function and, where SDL failed, carries SDL's own message.
//   nothing half-made is returned. running out of memory is such a
//   failure too ("... out of memory"), never std::bad_alloc.
// - a message shows an argument by its first 60 characters, where SDL's
//   own text repeats it too.
// - the system decoders behind iload and the music calls run in helper
//   processes of their own (mirutera-decode: image helpers are kept for
//   the next file, each piece of music has one), with limits on time and
//   memory (see dlimits): a file that crashes, hangs or bloats them is
//   refused with a reason, and the caller goes on.
//
// threads. the window's thread is the one that opens the window and pumps
// its events, as SDL wants; the mixer is the program's to open and close.
// - any thread: u8dec, u8enc, tenkai, lowy, hide, ver, tsearch (once init
//   has returned), alphasurface, icut, iflip, i2x, ix, scan, filterPX and
//   tedit, while no other thread uses the images they are given (SDL may
//   lock an image it reads).
// - any thread: iload, mp, mplay, mplay_noloop, mstop and seplay. the files
//   are decoded in helper processes. iload and dispfmt away from the
//   window's thread take the display format found there last (by window,
//   init, dispfmt or iload) and look for the window themselves only until
//   one has been found; mp opens the mixer when it is closed.
// - before other threads load or play files: dlimits.
// - the window's thread only: window, init, fontdecode, tblit and mojihyo
//   (the glyph images and the cache of resized ones are shared, unlocked).
// - no call may run while another thread closes the mixer (Mix_CloseAudio)
//   or the video.
#pragma once
#include <SDL.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sdlptr.h"

namespace nm {

// a colour; without an alpha it is opaque
struct col {
  Uint8 r = 0, g = 0, b = 0, a = 255;
  bool operator==(const col& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
  bool operator!=(const col& o) const { return !(*this == o); }
};

// utf-8 <-> code points; u8dec throws on malformed input, u8enc on what is
// not a character (a surrogate, U+D800-U+DFFF, or past U+10FFFF), so that
// what one writes the other reads
std::u32string u8dec(const std::string& s);
std::string u8enc(const std::u32string& s);

// tells the library the program's window, whose pixel format glyphs and
// loaded images are made in. not needed: untold, the window is found (see
// dispfmt); it picks one among several. null forgets it. a window closed
// since is not used
void window(SDL_Window* w);

// the display's pixel format: that of the told window, else of the window
// with the keyboard focus, else of the open window of the lowest id among
// 1 to 4096 (SDL 2 numbers windows from 1 as they are made and cannot list
// them). throws "no window is open" when there is none
Uint32 dispfmt();

// ---------------------------------------------------------------- font ---
// font loading and text drawing

// loads the compiled-in font into glyph images in the display's pixel format.
// call it once the window is open, on the window's thread; later calls
// return at once. throws, and leaves nothing loaded, when a glyph does not
// decode or no window is open
void init();
// the glyph images of the font data, in order; init keeps them
std::vector<surf_ptr> fontdecode();
// tsearch (text search): last place of the one character txt in the
// character list, or -1 (also before init). that place is a glyph's index,
// the txtn of tblit
int tsearch(const std::string& txt);
// tblit (text blit): draws glyph txtn (text number: its index in the
// character list and the font data, as tsearch gives it), size high and 0.75 * size wide, top-left at (x, y).
// glyphs over 512 px high are sampled straight into the visible part of
// the surface, so the cost follows the pixels drawn, not the size. the
// size is at most 65,536 (a glyph 49,152 wide): above, "size out of range"
// is thrown, as for a negative or NaN size.
// strokes take color (white when absent, alpha ignored); the shadow stays.
// txtn -1, what tsearch gives for a character not in the list, draws a
// hollow box. throws before init and for other indexes out of range
void tblit(int txtn, SDL_Surface* surface, double x, double y, double size,
           std::optional<col> color = std::nullopt);
// mojihyo (character table): draws text with the font's glyphs from (x, y),
// each character 0.75 * size after the last; spaces
// (U+0020, U+3000) are stepped over, not drawn. size as for tblit: at most
// 65,536
void mojihyo(const std::string& text, SDL_Surface* surface, col color, double size, double x, double y);

// ---------------------------------------------------------------- images ---
// image utilities and the pixelate filter

// -- alphasurface

// a new 32-bit image with per-pixel alpha, every pixel color
surf_ptr alphasurface(col color = {0, 0, 0, 128}, std::pair<int, int> size = {640, 480});

// -- loading, resizing, mirroring, scale2x, scan, filterPX
// images may be of any format SDL holds, indexes of 1, 2 or 4 bits a pixel
// included (also the targets of tblit, mojihyo and tedit). the results of
// icut, iflip, i2x, ix and filterPX keep the source's pixel format,
// palette, key colour, blend mode and colour/alpha modulation, and hold
// its pixels exactly. sizes and factors are real numbers truncated
// toward zero; a negative one is refused.

// reads any file SDL_image decodes and converts it to the display's pixel
// format (dispfmt), so a window must be open. the decoding runs in the
// decoding helper, a process kept for the next file: a file the decoder
// dies on is refused ("the image decoder failed on this file"), one it
// does not finish in the time limit too ("the decoder did not finish in N
// s"), and so is an image whose pixels, at 4 bytes each, would pass the
// memory limit: by its header for PNG, GIF, BMP, JPEG and QOI ("the image
// would need N MB"), by the helper's address space for the rest
surf_ptr iload(const std::string& filename);
// resize to vx x vy by nearest-neighbour sampling
surf_ptr icut(SDL_Surface* surf, double vx, double vy);
// mirror left-right when vx, top-bottom when vy
surf_ptr iflip(SDL_Surface* surf, bool vx, bool vy);
// twice the size by scale2x (advmame2x)
surf_ptr i2x(SDL_Surface* surf);
// resize by factor a, nearest-neighbour
surf_ptr ix(SDL_Surface* surf, double a);
// every pixel's colour, row by row from the top, left to right
std::vector<col> scan(SDL_Surface* surf);
// pixelate into level x level blocks, each the colour of its top-left pixel.
// level must be a whole number >= 1. light: skip the blocks (plain copy)
// unless (w / level) * (h / level) < 150000
surf_ptr filterPX(SDL_Surface* surface, double level, bool light = false);

// limits of the confined decoders behind iload and the music calls: seconds
// of wall time per call (default 10) and megabytes (default 1024) of decoded
// image, also the largest file or stream read; the decoding helper may grow
// by four times as much plus 128 MB. throws unless both are finite and
// positive
void dlimits(double seconds, double megabytes);

// ---------------------------------------------------------------- music ---
// music and sound over the mixer
//
// the music stream holds one piece at a time: loading the next one stops
// and frees the last. a repeat count here is "once, then n more". every call
// but mp in modes 0 and 1 wants the mixer open and throws when it is not;
// nothing here closes it. a music source (pymdata) is a file's path or a
// stream of its bytes; a stream is handed over on the call, even when it
// throws: the piece reads it while it plays and closes it when freed.

// play without end; writes "BGMSTART MODE_-1"
void mplay(const std::string& pymdata);
void mplay(SDL_RWops* pymdata);
// play once and repeat once, twice in all; writes "BGMSTART MODE_1"
void mplay_noloop(const std::string& pymdata);
void mplay_noloop(SDL_RWops* pymdata);
void mstop();
// one play of a sample the caller loaded and keeps owning, on a free
// channel; with every channel busy nothing plays
void seplay(Mix_Chunk* pysdata);
// data64 is a music file as base64 (characters outside the alphabet are
// skipped); its format is told from the bytes. bgm_m 0: play once,
// "BGMSTART MODE_0"; 1: without end, "BGMSTART MODE_1" (both open the mixer
// if it is closed, and leave it as it is when open); 2: stop; anything else
// does nothing.
// every music call's piece is decoded and played by the sandboxed decoding
// helper, whose samples the mixer plays as a stream of plain PCM: the mixer
// here never sees the file's bytes. a piece that kills the helper as it
// starts is refused ("the music decoder failed on this piece"), one that
// stalls it too ("the decoder did not finish in N s"), one it refuses with
// its message; the mixer stays usable. the call returns in a few ms
void mp(const std::string& data64, int bgm_m);

// ---------------------------------------------------------------- glyphs ---
// run-length glyphs and small text utilities

extern const double nomoka_lib_version;

// tenkai (expand): a glyph text of (digit count, symbol) pairs to its cell
// string, one character per cell of a 30 x 40 grid. stops after the run that
// reaches cell 1,199; what follows is never looked at
std::string tenkai(const std::string& dat);

// tedit (the RLE glyph's renderer; it edits nothing): draws cells 0..1198
// of ddat, a cell string as tenkai makes it ("z" is filled), with its
// top-left at (x, y), size pixels high. the pen is a real running sum,
// truncated per square
void tedit(const std::string& ddat, SDL_Surface* surface, double x, double y, double size, col color);

// lowy (lower bound): intt, but at least min
double lowy(double intt, double min);

// each character followed by U+309B, then "!!"
std::string hide(const std::string& hidext);

// "ノモカライブラリnmlib ver1.0"
std::string ver();

} // namespace nm
