// nmlib: the editor's support library.
//
// conventions shared by every section:
// - texts are UTF-8 std::string; functions that work on characters decode
//   them to code points (nm::u8dec) and refuse malformed UTF-8.
// - images are SDL surfaces: arguments are borrowed, results are new and
//   owned by the caller (surf_ptr); an argument is never changed.
// - bad input or a platform failure throws std::runtime_error whose text
//   names the function and, where SDL failed, carries SDL's own message.
//   nothing half-made is returned.
#pragma once
#include <SDL.h>

#include <string>
#include <vector>

#include "sdlptr.h"

namespace nm {

// a colour; without an alpha it is opaque
struct col {
  Uint8 r = 0, g = 0, b = 0, a = 255;
  bool operator==(const col& o) const { return r == o.r && g == o.g && b == o.b && a == o.a; }
  bool operator!=(const col& o) const { return !(*this == o); }
};

// utf-8 <-> code points; u8dec throws on malformed input
std::u32string u8dec(const std::string& s);
std::string u8enc(const std::u32string& s);

// the pixel format of the open window, which glyphs and loaded images are
// converted to; throws when no window is open
Uint32 dispfmt();

// ---------------------------------------------------------------- font ---
// font loading and text drawing



// ---------------------------------------------------------------- images ---
// image utilities and the pixelate filter

// -- alphasurface


// -- loading, resizing, mirroring, scale2x, scan, filterPX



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
// skipped); its format is told from the bytes, which live as long as the
// piece. bgm_m 0: play once, "BGMSTART MODE_0"; 1: without end,
// "BGMSTART MODE_1" (both open the mixer if it is closed, and leave it as it
// is when open); 2: stop; anything else does nothing
void mp(const std::string& data64, int bgm_m);


// ---------------------------------------------------------------- glyphs ---
// run-length glyphs and small text utilities

extern const double nomoka_lib_version;



} // namespace nm
