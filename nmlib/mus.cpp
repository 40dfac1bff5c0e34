#include "mus.h"

#include <cstdio>

#include "decode.h"
#include "fail.h"

namespace nm {

static mus_piece mus_held;

bool mus_open() {
  int f, c;
  Uint16 fmt;
  return Mix_QuerySpec(&f, &fmt, &c) != 0;
}

// the bytes go only after the music that reads them
void mus_drop() {
  mus_held.mus.reset();
  mus_held.bytes = {};
}

// closing the mixer halted the held piece for good, so let it go here
void mus_need(const char* fn) {
  if (mus_open()) return;
  mus_drop();
  nmfail(fn, "the mixer is not open");
}

// play p and hold it in place of the last piece. plays counts plays, as
// the mixer does (-1: without end). the line comes only once it plays
void mus_start(const char* fn, mus_piece&& p, int plays, const char* line) {
  // this also halts the last piece, which is freed below, before its bytes
  if (Mix_PlayMusic(p.mus.get(), plays) != 0) nmfail(fn, std::string("cannot play the music: ") + Mix_GetError());
  mus_drop();
  mus_held.bytes = std::move(p.bytes);
  mus_held.mus = std::move(p.mus);
  std::printf("%s\n", line);
  std::fflush(stdout);
}

mus_piece mus_load(const char* fn, const std::string& path, int plays) {
  mus_need(fn);
  if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
    std::vector<Uint8> b;
    Uint8 buf[65536];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) b.insert(b.end(), buf, buf + n);
    std::fclose(f);
    dec::music(fn, b, plays);
  }
  mus_piece p;
  p.mus.reset(Mix_LoadMUS(path.c_str()));
  if (!p.mus) nmfail(fn, "cannot load " + quote(path) + ": " + unecho(Mix_GetError(), path));
  return p;
}

mus_piece mus_load(const char* fn, SDL_RWops* src, int plays) {
  rw_ptr rw(src); // ours from here on, whatever happens
  if (!rw) nmfail(fn, std::string("no stream: ") + SDL_GetError());
  mus_need(fn);
  // a stream that can go back is checked from where it stands
  const Sint64 at = SDL_RWtell(rw.get());
  if (at >= 0) {
    std::vector<Uint8> b;
    Uint8 buf[65536];
    for (size_t n; (n = SDL_RWread(rw.get(), buf, 1, sizeof buf)) > 0;) b.insert(b.end(), buf, buf + n);
    if (SDL_RWseek(rw.get(), at, RW_SEEK_SET) != at) nmfail(fn, std::string("cannot rewind the stream: ") + SDL_GetError());
    dec::music(fn, b, plays);
  }
  mus_piece p;
  p.mus.reset(Mix_LoadMUS_RW(rw.release(), 1)); // closed by the mixer even on failure
  if (!p.mus) nmfail(fn, std::string("cannot load the music: ") + Mix_GetError());
  return p;
}

} // namespace nm
