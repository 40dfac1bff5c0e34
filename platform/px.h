// the one way to surface pixels: rows, a pixel value as SDL reads it by
// bytes per pixel, and the lock that RLE surfaces need before their pixels
// exist. drawing, the encoders and nmlib's images all go through here
#pragma once
#include <SDL.h>

#include <cstddef>
#include <cstring>

namespace px {

// row y of s
inline Uint8* row(SDL_Surface* s, int y) { return static_cast<Uint8*>(s->pixels) + std::ptrdiff_t(y) * s->pitch; }
inline const Uint8* row(const SDL_Surface* s, int y) {
  return static_cast<const Uint8*>(s->pixels) + std::ptrdiff_t(y) * s->pitch;
}

// the rows of s with its base and pitch read once, for loops that write
// pixels (a store through a byte pointer could otherwise be s->pitch)
struct rows {
  Uint8* base;
  std::ptrdiff_t pitch;
  explicit rows(SDL_Surface* s) : base(static_cast<Uint8*>(s->pixels)), pitch(s->pitch) {}
  Uint8* operator[](int y) const { return base + std::ptrdiff_t(y) * pitch; }
};

// bytes per pixel as a type, for if constexpr and template arguments
template <int N> struct n {
  static constexpr int v = N;
};

// f(n<N>()) with N the bytes per pixel of s (1 to 4), known when compiled
template <class F> void bpp(const SDL_Surface* s, F&& f) {
  switch (s->format->BytesPerPixel) {
  case 1: f(n<1>()); break;
  case 2: f(n<2>()); break;
  case 3: f(n<3>()); break;
  default: f(n<4>()); break;
  }
}

// the pixel value at p, as SDL_GetRGBA and SDL_FillRect take it
template <int N> Uint32 get(const Uint8* p) {
  if constexpr (N == 1) {
    return *p;
  } else if constexpr (N == 2) {
    Uint16 v;
    std::memcpy(&v, p, 2);
    return v;
  } else if constexpr (N == 3) {
    return SDL_BYTEORDER == SDL_LIL_ENDIAN ? p[0] | p[1] << 8 | p[2] << 16 : p[0] << 16 | p[1] << 8 | p[2];
  } else {
    Uint32 v;
    std::memcpy(&v, p, 4);
    return v;
  }
}

// stores v at p as the format holds it
template <int N> void put(Uint8* p, Uint32 v) {
  if constexpr (N == 1) {
    *p = Uint8(v);
  } else if constexpr (N == 2) {
    Uint16 u = Uint16(v);
    std::memcpy(p, &u, 2);
  } else if constexpr (N == 3) {
    const int lo = SDL_BYTEORDER == SDL_LIL_ENDIAN ? 0 : 2;
    p[lo] = Uint8(v), p[1] = Uint8(v >> 8), p[2 - lo] = Uint8(v >> 16);
  } else {
    std::memcpy(p, &v, 4);
  }
}

// locks s for the guard's life when SDL_MUSTLOCK says so (RLE surfaces).
// ok tells whether the pixels may be touched; when not, why is SDL's error,
// to be read at once
class lock {
  SDL_Surface* held = nullptr; // locked here, to unlock
public:
  bool ok = true;
  const char* why = nullptr;
  explicit lock(SDL_Surface* s) {
    if (!SDL_MUSTLOCK(s)) return;
    if (SDL_LockSurface(s) == 0) {
      held = s;
    } else {
      ok = false;
      why = SDL_GetError();
    }
  }
  ~lock() {
    if (held) SDL_UnlockSurface(held);
  }
  lock(const lock&) = delete;
  lock& operator=(const lock&) = delete;
};

} // namespace px
