// the music stream's one held piece, and the loading of a piece (checked
// by the confined decoder first)
#pragma once
#include <SDL.h>

#include <cstdint>
#include <string>
#include <vector>

#include "sdlptr.h"

namespace nm {

// a piece; for base64 music also the bytes it reads. mus is declared last
// so that it is destroyed first, before the bytes under it
struct mus_piece {
  std::vector<std::uint8_t> bytes;
  mus_ptr mus;
};

bool mus_open(); // the mixer is open
void mus_drop(); // lets the held piece go
// fails as fn unless the mixer is open
void mus_need(const char* fn);
// play p and hold it in place of the last piece. plays counts plays, as
// the mixer does (-1: without end); line is written once it plays
void mus_start(const char* fn, mus_piece&& p, int plays, const char* line);
// a piece from a file or a stream (handed over), checked first
mus_piece mus_load(const char* fn, const std::string& path, int plays);
mus_piece mus_load(const char* fn, SDL_RWops* src, int plays);

} // namespace nm
