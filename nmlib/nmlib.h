// nmlib: the support library of the editor, offered to any program over
// SDL 2 (libnmlib.so.1; pkg-config nmlib, or find_package(nmlib) and
// nmlib::nmlib in CMake).
//
// this header is the reference: the manual pages (nmlib(3), mojihyo(3),
// iload(3), mplay(3), tenkai(3)) are made from its comments. a line
// "//@ page NAME summary" starts a page, "//@ order", "//@ threads",
// "//@ errors", "//@ environment" and "//@ files" the page's sections of
// those names (the comment lines below each are its text), "//@ intro" its
// description; every other comment above a declaration describes it, with
// its "returns:" and "throws:" parts. a comment line "//" ends a paragraph.
//
//@ page nmlib the support library's conventions, its colour type and its threads
//@ intro
// every name is in namespace nm. conventions shared by every section:
// - texts are UTF-8 std::string; functions that work on characters decode
//   them to code points (nm::u8dec) and refuse malformed UTF-8.
// - images are SDL surfaces: arguments are borrowed, results are new and
//   owned by the caller (surf_ptr, a std::unique_ptr that frees the
//   surface; sdlptr.h, which nmlib.h includes, has its like for windows,
//   streams, music and chunks); an argument is never changed.
// - bad input or a platform failure throws std::runtime_error whose text
//   names the function ("nmlib: icut: ...") and, where SDL failed, carries
//   SDL's own message. nothing half-made is returned. running out of memory
//   is such a failure too ("... out of memory"), never std::bad_alloc.
// - a message shows an argument by its first 60 characters, where SDL's
//   own text repeats it too.
// - the system decoders behind iload and the music calls run in helper
//   processes of their own (mirutera-decode: image helpers are kept for
//   the next file, each piece of music has one), with limits on time and
//   memory (see dlimits): a file that crashes, hangs or bloats them is
//   refused with a reason, and the caller goes on.
//
// the families: text in the compiled-in font (mojihyo(3)), images
// (iload(3)), music and sound (mplay(3)), run-length glyphs and small
// text utilities (tenkai(3)).
//@ order
// the program initialises SDL and opens its window, then calls init at
// once, on the window's thread, before drawing text; image loading wants
// a window open too. the mixer is the program's to open (Mix_OpenAudio)
// before mplay, mplay_noloop, mstop and seplay; mp opens it when it is
// closed. the program ends its calls before it closes the mixer or video.
//@ threads
// the window's thread is the one that opens the window and pumps its
// events, as SDL wants.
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
//@ errors
// every function throws std::runtime_error, and only that; its what()
// starts "nmlib: " and the function's name.
#pragma once
#include <SDL.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sdlptr.h"

// what is declared here is libnmlib.so.1's API, exported; everything else
// in the library is hidden (it is built with -fvisibility=hidden)
#pragma GCC visibility push(default)
namespace nm {

// a colour, 8 bits a channel; without an alpha it is opaque. compared
// channel by channel
struct col {
  Uint8 r = 0, g = 0, b = 0, a = 255;
  bool operator==(const col& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
  bool operator!=(const col& o) const { return !(*this == o); }
};

// ---------------------------------------------------------------- font ---
//@ page mojihyo text in the compiled-in bitmap font, and the window it is made for
//@ intro
// the library carries a bitmap font of 542 characters (digits, Latin
// letters, kana, katakana, punctuation and about 300 common kanji), each
// glyph a 30 x 40 image of white strokes with a dark shadow on a blue
// ground. it is drawn at any height: the strokes take the colour asked
// for, the shadow stays, the ground is never drawn. glyphs and loaded
// images are made in the pixel format of the program's window.
//@ order
// open the window, then call init at once (nothing in between), on the
// window's thread; then tsearch, tblit and mojihyo. window is optional and
// may come before init; a program with several windows tells the one
// glyphs are made for. drawing before init throws.
//@ threads
// window, init, fontdecode, tblit and mojihyo on the window's thread only
// (the glyph images and the cache of resized ones are shared without a
// lock). tsearch on any thread once init has returned. dispfmt on any
// thread: away from the window's thread it gives the format found there
// last.
//@ errors
// std::runtime_error with the function's name: "no window is open" when
// there is none to take the format from; drawing before init; a glyph
// index out of range; a surface SDL cannot draw on, with SDL's message.

// tells the library the program's window, whose pixel format glyphs and
// loaded images are made in. not needed: untold, the window is found (see
// dispfmt); it picks one among several. null forgets it. a window closed
// since is not used
void window(SDL_Window* w);

// the display's pixel format: that of the told window, else of the window
// with the keyboard focus, else of the open window of the lowest id among
// 1 to 4096 (SDL 2 numbers windows from 1 as they are made and cannot list
// them).
// returns: an SDL_PIXELFORMAT_* value.
// throws: "no window is open" when there is none
Uint32 dispfmt();

// loads the compiled-in font into glyph images in the display's pixel format.
// call it once the window is open, on the window's thread; later calls
// return at once.
// throws: when a glyph does not decode or no window is open, and then
// leaves nothing loaded
void init();
// decodes every glyph of the font data at once, cut among up to 8 threads.
// returns: the glyph images, in the font's order (init keeps its own).
// throws: the first glyph in the font's order that does not decode, or
// "no window is open"
std::vector<surf_ptr> fontdecode();
// tsearch (text search): finds the one character txt in the character list.
// returns: its last place in the list, or -1 when it is not there (also
// before init). that place is a glyph's index, the txtn of tblit
int tsearch(const std::string& txt);
// tblit (text blit): draws glyph txtn (text number: its index in the
// character list and the font data, as tsearch gives it), size high and
// 0.75 * size wide, top-left at (x, y).
// glyphs over 512 px high are sampled straight into the visible part of
// the surface, so the cost follows the pixels drawn, not the size. the
// size is at most 65,536 (a glyph 49,152 wide): above, "size out of range"
// is thrown, as for a negative or NaN size.
// strokes take color (white when absent, alpha ignored); the shadow stays.
// an index of -1, what tsearch gives for a character not in the list, draws a
// hollow box.
// throws: before init, for other indexes out of range, and when SDL cannot
// draw on the surface
void tblit(int txtn, SDL_Surface* surface, double x, double y, double size,
           std::optional<col> color = std::nullopt);
// mojihyo (character table): draws text with the font's glyphs from (x, y),
// each character 0.75 * size after the last; spaces
// (U+0020, U+3000) are stepped over, not drawn, and a character missing
// from the font is a hollow box. the text stops at the surface's right
// edge. size as for tblit: at most 65,536.
// throws: before init, on malformed UTF-8, for a size out of range, and
// when SDL cannot draw on the surface
void mojihyo(const std::string& text, SDL_Surface* surface, col color, double size, double x, double y);

// ---------------------------------------------------------------- images ---
//@ page iload image loading, resizing, mirroring, Scale2x and the pixelate filter
//@ intro
// images may be of any format SDL holds, indexes of 1, 2 or 4 bits a pixel
// included (also the targets of tblit, mojihyo and tedit). the results of
// icut, iflip, i2x, ix and filterPX keep the source's pixel format,
// palette, key colour, blend mode and colour/alpha modulation, and hold
// its pixels exactly. sizes and factors are real numbers truncated
// toward zero; a negative one is refused. every result is a new image the
// caller owns (surf_ptr); the argument is never changed.
//@ order
// iload wants the program's window open (its pixel format is the
// result's); the others work on any surface at any time. dlimits, if
// called, comes before other threads load files.
//@ threads
// any thread, while no other thread uses the images given (SDL may lock
// an image it reads). iload away from the window's thread takes the
// display format found there last. dlimits before other threads load
// files.
//@ errors
// std::runtime_error naming the function: a negative size or factor, a
// level below 1 or with a fraction, SDL's own failure with its message,
// "out of memory". iload's messages quote the path.
//@ environment
// MIRUTERA_DECODER, when set and not empty, names the decoding helper to
// start in place of the installed one.
//@ files
// ${libexecdir}/nmlib1/mirutera-decode, the decoding helper, started by
// the library only.

// a new 32-bit image with per-pixel alpha, every pixel color.
// returns: the image, size.first x size.second.
// throws: for a negative size, and when SDL cannot make it
surf_ptr alphasurface(col color = {0, 0, 0, 128}, std::pair<int, int> size = {640, 480});

// reads any file SDL_image decodes and converts it to the display's pixel
// format (dispfmt), so a window must be open. the decoding runs in the
// decoding helper, a process kept for the next file.
// returns: the image in the display's format, with the file's key colour,
// blend mode and modulation.
// throws: a file the decoder dies on ("the image decoder failed on this
// file"), one it does not finish in the time limit ("the decoder did not
// finish in N s"), an image whose pixels, at 4 bytes each, would pass the
// memory limit: by its header for PNG, GIF, BMP, JPEG and QOI ("the image
// would need N MB"), by the helper's address space for the rest; a file
// over the limit, one that is not a regular file, the decoder's own
// refusal; "no window is open"
surf_ptr iload(const std::string& filename);
// resize to vx x vy by nearest-neighbour sampling.
// returns: the new image.
// throws: for a negative size
surf_ptr icut(SDL_Surface* surf, double vx, double vy);
// mirror left-right when vx, top-bottom when vy.
// returns: the new image, of the same size
surf_ptr iflip(SDL_Surface* surf, bool vx, bool vy);
// twice the size by scale2x (advmame2x).
// returns: the new image, twice as wide and high
surf_ptr i2x(SDL_Surface* surf);
// resize by factor a, nearest-neighbour.
// returns: the new image, sizes truncated.
// throws: for a negative factor
surf_ptr ix(SDL_Surface* surf, double a);
// reads every pixel.
// returns: each pixel's colour, row by row from the top, left to right
std::vector<col> scan(SDL_Surface* surf);
// pixelate into level x level blocks, each the colour of its top-left pixel.
// light: skip the blocks (plain copy) unless (w / level) * (h / level) <
// 150000.
// returns: the new image, of the same size.
// throws: unless level is a whole number >= 1
surf_ptr filterPX(SDL_Surface* surface, double level, bool light = false);

// limits of the confined decoders behind iload and the music calls: seconds
// of wall time per call (default 10) and megabytes (default 1024) of decoded
// image, also the largest file or stream read; the decoding helper may grow
// by four times as much plus 128 MB.
// throws: unless both are finite and positive
void dlimits(double seconds, double megabytes);

// ---------------------------------------------------------------- music ---
//@ page mplay music and sound over SDL2_mixer, decoded in a sandboxed helper
//@ intro
// the music stream holds one piece at a time: loading the next one stops
// and frees the last. a repeat count here is "once, then n more". a music
// source (pymdata, the music's data) is a file's path or a stream of its
// bytes; a stream is handed over on the call, even when it throws: the
// piece reads it while it plays and closes it when freed.
//
// every music call's piece is decoded and played by the sandboxed decoding
// helper, whose samples the mixer plays as a stream of plain PCM: the mixer
// here never sees the file's bytes, and its own music calls
// (Mix_PlayingMusic, Mix_HaltMusic, Mix_VolumeMusic, the finished hook)
// work on the stream as on any piece.
//@ order
// the program opens the mixer (Mix_OpenAudio) first; every call but mp in
// modes 0 and 1 wants it open and throws when it is not, and nothing here
// closes it. calls end before the program closes the mixer.
//@ threads
// any thread; no call while another thread closes the mixer. dlimits (see
// iload(3)) before other threads play files.
//@ errors
// std::runtime_error naming the function: the mixer is closed; a piece
// that kills the helper as it starts ("the music decoder failed on this
// piece"), one that stalls it ("the decoder did not finish in N s"), one
// it refuses, with its message ("cannot load the music: ..."). the mixer
// stays usable. a call that fails writes nothing on standard output.
//@ environment
// MIRUTERA_DECODER, when set and not empty, names the decoding helper to
// start in place of the installed one.
//@ files
// ${libexecdir}/nmlib1/mirutera-decode, the decoding helper, started by
// the library only.

// play without end; writes "BGMSTART MODE_-1" on standard output. returns
// once the helper has loaded the piece and its first samples are there
void mplay(const std::string& pymdata);
void mplay(SDL_RWops* pymdata);
// play once and repeat once, twice in all; writes "BGMSTART MODE_1"
void mplay_noloop(const std::string& pymdata);
void mplay_noloop(SDL_RWops* pymdata);
// stops the music and frees the piece, ending its helper
void mstop();
// one play of a sample (pysdata, the sound's data) the caller loaded and
// keeps owning, on a free channel; with every channel busy nothing plays
void seplay(Mix_Chunk* pysdata);
// data64 is a music file as base64 (characters outside the alphabet are
// skipped); its format is told from the bytes. bgm_m, the background
// music's mode: 0: play once,
// "BGMSTART MODE_0"; 1: without end, "BGMSTART MODE_1" (both open the mixer
// if it is closed, and leave it as it is when open); 2: stop; anything else
// does nothing. the call returns in a few ms
void mp(const std::string& data64, int bgm_m);

// ---------------------------------------------------------------- glyphs ---
//@ page tenkai run-length glyphs and small text utilities
//@ intro
// a run-length glyph is a text of (digit count, symbol) pairs that
// expands to one character per cell of a 30 x 40 grid, "z" for a filled
// cell; tedit draws such cells as squares. the text utilities work on
// UTF-8 strings and code points.
//@ order
// none: these need neither init nor a window (tedit draws on any surface).
//@ threads
// any thread, while no other thread uses the surface tedit draws on.
//@ errors
// std::runtime_error naming the function: malformed UTF-8; a glyph text
// that runs out early, ends inside a pair or has a count that is not
// "0" to "9", with the pair and byte; SDL's failure to draw.

// the library's version as a number, 1.0
extern const double nomoka_lib_version;

// utf-8 to code points, and back.
// returns: the code points of s; the UTF-8 bytes of s.
// throws: u8dec on malformed input (overlong forms, surrogates, values
// past U+10FFFF, bad or missing continuation bytes); u8enc on what is not
// a character (a surrogate, U+D800-U+DFFF, or past U+10FFFF), so that what
// one writes the other reads
std::u32string u8dec(const std::string& s);
std::string u8enc(const std::u32string& s);

// tenkai (expand): a glyph text of (digit count, symbol) pairs to its cell
// string. stops after the run that reaches cell 1,199; what follows is
// never looked at.
// returns: the cell string, one character per cell of the 30 x 40 grid.
// throws: for text that runs out early, ends inside a pair or has a count
// that is not a digit
std::string tenkai(const std::string& dat);

// tedit (the RLE glyph's renderer; it edits nothing): draws cells 0..1198
// of ddat (the drawing's data), a cell string as tenkai makes it ("z" is filled), with its
// top-left at (x, y), size pixels high, each square of side
// lowy(size / 40, 1). the pen is a real running sum, truncated per square.
// throws: when SDL cannot draw on the surface
void tedit(const std::string& ddat, SDL_Surface* surface, double x, double y, double size, col color);

// lowy (lower bound) of intt, the value given.
// returns: the larger of intt and min
double lowy(double intt, double min);

// hide: hidext, the text to hide, marked.
// returns: the text with U+309B after each of its characters, then "!!".
// throws: on malformed UTF-8
std::string hide(const std::string& hidext);

// returns: "ノモカライブラリnmlib ver1.0", the library's name and version
std::string ver();

} // namespace nm
#pragma GCC visibility pop
