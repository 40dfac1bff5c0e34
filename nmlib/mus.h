// the music stream's one held piece, and the loading of a piece (decoded
// and played by a confined helper, its samples streamed to the mixer)
#pragma once
#include <SDL.h>

#include <cstdint>
#include <string>
#include <vector>

#include "sdlptr.h"

namespace nm {

// a piece; for a stream also the stream, held (as handed over) until the
// piece goes. mus is declared last so that it is destroyed first
struct mus_piece {
  rw_ptr src;
  mus_ptr mus;
};

bool mus_open(); // the mixer is open
void mus_drop(); // lets the held piece go
// fails as fn unless the mixer is open
void mus_need(const char* fn);
// play p and hold it in place of the last piece; line is written once it
// plays. endless: p was loaded to play without end
void mus_start(const char* fn, mus_piece&& p, bool endless, const char* line);
// a piece from a file, a stream (handed over) or bytes, decoded in a
// helper that plays it plays times, as the mixer counts (-1: without end)
mus_piece mus_load(const char* fn, const std::string& path, int plays);
mus_piece mus_load(const char* fn, SDL_RWops* src, int plays);
mus_piece mus_load(const char* fn, const std::vector<std::uint8_t>& bytes, int plays);

} // namespace nm
