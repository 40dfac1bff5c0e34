#include "nmlib.h"

#include <stdexcept>

#include <climits>
#include <cstdio>

#include "base64.h"

namespace nm {

std::u32string u8dec(const std::string& s) {
  std::u32string out;
  out.reserve(s.size());
  size_t i = 0, n = s.size();
  auto bad = [&] { throw std::runtime_error("nmlib: malformed UTF-8 at byte " + std::to_string(i)); };
  while (i < n) {
    unsigned char c = s[i];
    int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (!len || i + len > n) bad();
    char32_t cp = len == 1 ? c : c & (0x7f >> len);
    for (int k = 1; k < len; k++) {
      unsigned char d = s[i + k];
      if ((d & 0xc0) != 0x80) bad();
      cp = cp << 6 | (d & 0x3f);
    }
    // overlong forms, surrogates and values past U+10FFFF are not characters
    static const char32_t lo[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < lo[len] || (cp >= 0xd800 && cp <= 0xdfff) || cp > 0x10ffff) bad();
    out += cp;
    i += len;
  }
  return out;
}

std::string u8enc(const std::u32string& s) {
  std::string out;
  out.reserve(s.size());
  for (char32_t c : s) {
    if (c < 0x80) {
      out += char(c);
    } else if (c < 0x800) {
      out += char(0xc0 | c >> 6);
      out += char(0x80 | (c & 0x3f));
    } else if (c < 0x10000) {
      out += char(0xe0 | c >> 12);
      out += char(0x80 | (c >> 6 & 0x3f));
      out += char(0x80 | (c & 0x3f));
    } else {
      out += char(0xf0 | c >> 18);
      out += char(0x80 | (c >> 12 & 0x3f));
      out += char(0x80 | (c >> 6 & 0x3f));
      out += char(0x80 | (c & 0x3f));
    }
  }
  return out;
}

Uint32 dispfmt() {
  if (!SDL_WasInit(SDL_INIT_VIDEO)) throw std::runtime_error("nmlib: no window is open (video is not initialised)");
  // SDL2 cannot list its windows; ids count up from 1, so ask for them in turn
  SDL_Window* w = SDL_GetKeyboardFocus();
  for (Uint32 id = 1; !w && id <= 4096; id++) w = SDL_GetWindowFromID(id);
  if (!w) throw std::runtime_error("nmlib: no window is open");
  Uint32 f = SDL_GetWindowPixelFormat(w);
  if (f == SDL_PIXELFORMAT_UNKNOWN) throw std::runtime_error(std::string("nmlib: window pixel format: ") + SDL_GetError());
  return f;
}

// ---------------------------------------------------------------- font ---



// ---------------------------------------------------------------- images ---

// -- alphasurface


// -- loading, resizing, mirroring, scale2x, scan, filterPX



// ---------------------------------------------------------------- music ---

// the held piece; for base64 music also the bytes it reads. mus is declared
// last so that it is destroyed first, before the bytes under it
namespace {
struct mus_piece {
  std::vector<std::uint8_t> bytes;
  mus_ptr mus;
};
}
static mus_piece mus_held;

[[noreturn]] static void mus_fail(const char* fn, const std::string& why) {
  throw std::runtime_error(std::string("nmlib: ") + fn + ": " + why);
}

static bool mus_open() {
  int f, c;
  Uint16 fmt;
  return Mix_QuerySpec(&f, &fmt, &c) != 0;
}

// the bytes go only after the music that reads them
static void mus_drop() {
  mus_held.mus.reset();
  mus_held.bytes = {};
}

// closing the mixer halted the held piece for good, so let it go here
static void mus_need(const char* fn) {
  if (mus_open()) return;
  mus_drop();
  mus_fail(fn, "the mixer is not open");
}

// play p and hold it in place of the last piece. plays counts plays, as
// the mixer does (-1: without end). the line comes only once it plays
static void mus_start(const char* fn, mus_piece&& p, int plays, const char* line) {
  // this also halts the last piece, which is freed below, before its bytes
  if (Mix_PlayMusic(p.mus.get(), plays) != 0) mus_fail(fn, std::string("cannot play the music: ") + Mix_GetError());
  mus_drop();
  mus_held.bytes = std::move(p.bytes);
  mus_held.mus = std::move(p.mus);
  std::printf("%s\n", line);
  std::fflush(stdout);
}

static mus_piece mus_load(const char* fn, const std::string& path) {
  mus_need(fn);
  mus_piece p;
  p.mus.reset(Mix_LoadMUS(path.c_str()));
  if (!p.mus) mus_fail(fn, "cannot load \"" + path + "\": " + Mix_GetError());
  return p;
}

static mus_piece mus_load(const char* fn, SDL_RWops* src) {
  rw_ptr rw(src); // ours from here on, whatever happens
  if (!rw) mus_fail(fn, std::string("no stream: ") + SDL_GetError());
  mus_need(fn);
  mus_piece p;
  p.mus.reset(Mix_LoadMUS_RW(rw.release(), 1)); // closed by the mixer even on failure
  if (!p.mus) mus_fail(fn, std::string("cannot load the music: ") + Mix_GetError());
  return p;
}

void mplay(const std::string& pymdata) { mus_start("mplay", mus_load("mplay", pymdata), -1, "BGMSTART MODE_-1"); }
void mplay(SDL_RWops* pymdata) { mus_start("mplay", mus_load("mplay", pymdata), -1, "BGMSTART MODE_-1"); }

// one repeat: two plays to the mixer
void mplay_noloop(const std::string& pymdata) { mus_start("mplay_noloop", mus_load("mplay_noloop", pymdata), 2, "BGMSTART MODE_1"); }
void mplay_noloop(SDL_RWops* pymdata) { mus_start("mplay_noloop", mus_load("mplay_noloop", pymdata), 2, "BGMSTART MODE_1"); }

void mstop() {
  mus_need("mstop");
  Mix_HaltMusic();
}

void seplay(Mix_Chunk* pysdata) {
  mus_need("seplay");
  if (!pysdata) mus_fail("seplay", "no sound");
  // -1 back means every channel is busy (or the sample is empty): no sound
  Mix_PlayChannel(-1, pysdata, 0);
}

void mp(const std::string& data64, int bgm_m) {
  if (bgm_m == 0 || bgm_m == 1) {
    // an open mixer keeps its settings: a second open would change them
    if (!mus_open()) {
      mus_drop();
      if (Mix_OpenAudio(MIX_DEFAULT_FREQUENCY, MIX_DEFAULT_FORMAT, MIX_DEFAULT_CHANNELS, 2048) != 0)
        mus_fail("mp", std::string("cannot open the mixer: ") + Mix_GetError());
    }
    // the new piece is made whole before the held one is touched
    mus_piece p;
    if (!b64::dec(data64, p.bytes)) mus_fail("mp", "bad base64: wrong padding or a dangling character");
    if (p.bytes.empty()) mus_fail("mp", "no music in the text");
    if (p.bytes.size() > INT_MAX) mus_fail("mp", "the music is too long");
    // the stream only points into p.bytes, which outlive it
    SDL_RWops* rw = SDL_RWFromConstMem(p.bytes.data(), static_cast<int>(p.bytes.size()));
    if (!rw) mus_fail("mp", std::string("no stream: ") + SDL_GetError());
    p.mus.reset(Mix_LoadMUS_RW(rw, 1));
    if (!p.mus) mus_fail("mp", std::string("cannot load the music: ") + Mix_GetError());
    if (bgm_m == 0)
      mus_start("mp", std::move(p), 1, "BGMSTART MODE_0");
    else
      mus_start("mp", std::move(p), -1, "BGMSTART MODE_1");
  } else if (bgm_m == 2) {
    mus_need("mp");
    Mix_HaltMusic();
  }
}



// ---------------------------------------------------------------- glyphs ---

const double nomoka_lib_version = 1.0;



} // namespace nm
