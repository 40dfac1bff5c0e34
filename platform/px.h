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
// pixels: a store through a byte pointer may alias s->pitch, so without
// this the compiler reads the pitch again after every store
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

namespace px {

// SDL_FillRect's pixels, clipped as it clips, with plain stores: SDL streams
// its fills past the cache, several times slower on the small rects that are
// read back at once. for surfaces with pixels of N bytes (N from bpp);
// returns 0, as SDL_FillRect does when it works
template <int N> int fill(SDL_Surface* s, const SDL_Rect* r, Uint32 v) {
  const SDL_Rect& cr = s->clip_rect;
  long long x0 = cr.x, y0 = cr.y, x1 = x0 + cr.w, y1 = y0 + cr.h;
  if (r) {
    if (r->w <= 0 || r->h <= 0) return 0;
    x0 = x0 > r->x ? x0 : r->x, y0 = y0 > r->y ? y0 : r->y;
    const long long rx = (long long)r->x + r->w, ry = (long long)r->y + r->h;
    x1 = x1 < rx ? x1 : rx, y1 = y1 < ry ? y1 : ry;
  }
  if (x0 >= x1 || y0 >= y1) return 0;
  const int w = int(x1 - x0);
  rows rs(s);
  for (int y = int(y0); y < int(y1); y++) {
    Uint8* p = rs[y] + std::ptrdiff_t(x0) * N;
    if constexpr (N == 4) {
      auto* q = reinterpret_cast<Uint32*>(p);
      for (int x = 0; x < w; x++) q[x] = v;
    } else if constexpr (N == 2) {
      auto* q = reinterpret_cast<Uint16*>(p);
      for (int x = 0; x < w; x++) q[x] = Uint16(v);
    } else if constexpr (N == 1) {
      std::memset(p, int(v & 0xff), size_t(w));
    } else {
      for (int x = 0; x < w; x++) put<3>(p + x * 3, v);
    }
  }
  return 0;
}

// the same for any surface; SDL's own result for what it refuses (no
// pixels, under 8 bits a pixel)
inline int fill(SDL_Surface* s, const SDL_Rect* r, Uint32 v) {
  if (!s || !s->pixels || s->format->BitsPerPixel < 8) return SDL_FillRect(s, r, v);
  int rc = 0;
  bpp(s, [&](auto k) { rc = fill<decltype(k)::v>(s, r, v); });
  return rc;
}

} // namespace px
