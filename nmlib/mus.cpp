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

// the stream goes only after the music that reads it
void mus_drop() {
  mus_held.mus.reset();
  mus_held.src.reset();
}

// closing the mixer halted the held piece for good, so let it go here
void mus_need(const char* fn) {
  if (mus_open()) return;
  mus_drop();
  nmfail(fn, "the mixer is not open");
}

// the helper counts the plays: here its samples play once, or without end
void mus_start(const char* fn, mus_piece&& p, bool endless, const char* line) {
  // this also halts the last piece, which is freed below
  if (Mix_PlayMusic(p.mus.get(), endless ? -1 : 1) != 0) nmfail(fn, std::string("cannot play the music: ") + Mix_GetError());
  mus_drop();
  mus_held.src = std::move(p.src);
  mus_held.mus = std::move(p.mus);
  std::printf("%s\n", line);
  std::fflush(stdout);
}

mus_piece mus_load(const char* fn, const std::string& path, int plays) {
  mus_need(fn);
  dec::fd_own in = dec::openin(fn, path);
  mus_piece p;
  p.mus = dec::music(fn, in.fd, plays);
  return p;
}

mus_piece mus_load(const char* fn, SDL_RWops* src, int plays) {
  rw_ptr rw(src); // ours from here on, whatever happens
  if (!rw) nmfail(fn, std::string("no stream: ") + SDL_GetError());
  mus_need(fn);
  // read from where it stands into what the helper reads, counted as it
  // comes: a stream without end costs the limit, not more
  dec::fd_own in = dec::memin(fn, nullptr, 0, false);
  std::vector<Uint8> buf(65536);
  std::uint64_t got = 0;
  for (size_t n; (n = SDL_RWread(rw.get(), buf.data(), 1, buf.size())) > 0;) {
    if ((got += n) > dec::incap()) nmfail(fn, "the stream is longer than the limit of " + std::to_string(dec::incap() >> 20) + " MB");
    dec::memput(fn, in, buf.data(), n);
  }
  dec::memseal(in);
  mus_piece p;
  p.mus = dec::music(fn, in.fd, plays);
  p.src = std::move(rw);
  return p;
}

mus_piece mus_load(const char* fn, const std::vector<std::uint8_t>& bytes, int plays) {
  dec::fd_own in = dec::memin(fn, bytes.data(), bytes.size());
  mus_piece p;
  p.mus = dec::music(fn, in.fd, plays);
  return p;
}

} // namespace nm
