#include "img.h"

#include <cstring>
#include <vector>

namespace nm {

std::string im_num(double v) {
  char b[32];
  SDL_snprintf(b, sizeof b, "%g", v);
  return b;
}

void im_need(SDL_Surface* s, const char* fn) {
  if (!s) nmfail(fn, "no image");
}

// a real size truncated toward zero
int im_size(double v, const char* fn, const char* what) {
  if (v != v) nmfail(fn, std::string(what) + " is not a number");
  if (v < 0) nmfail(fn, std::string("negative ") + what + " " + im_num(v));
  if (v >= 2147483648.0) nmfail(fn, std::string(what) + " " + im_num(v) + " is too large");
  return int(v);
}

surf_ptr im_blank(SDL_Surface* src, int w, int h, const char* fn) {
  const SDL_PixelFormat* f = src->format;
  surf_ptr d(SDL_CreateRGBSurfaceWithFormat(0, w, h, f->BitsPerPixel, f->format));
  if (!d) nmfail(fn, SDL_GetError());
  // own copy of the palette, so later edits to src's do not leak in
  if (f->palette && d->format->palette)
    SDL_SetPaletteColors(d->format->palette, f->palette->colors, 0, SDL_min(f->palette->ncolors, d->format->palette->ncolors));
  Uint32 key;
  if (SDL_HasColorKey(src) && SDL_GetColorKey(src, &key) == 0) SDL_SetColorKey(d.get(), SDL_TRUE, key);
  SDL_BlendMode bm;
  if (SDL_GetSurfaceBlendMode(src, &bm) == 0) SDL_SetSurfaceBlendMode(d.get(), bm);
  Uint8 r, g, b, a;
  if (SDL_GetSurfaceColorMod(src, &r, &g, &b) == 0) SDL_SetSurfaceColorMod(d.get(), r, g, b);
  if (SDL_GetSurfaceAlphaMod(src, &a) == 0) SDL_SetSurfaceAlphaMod(d.get(), a);
  return d;
}

surf_ptr im_copy(SDL_Surface* s, const char* fn) {
  surf_ptr d = im_blank(s, s->w, s->h, fn);
  if (!s->w || !s->h) return d;
  px::lock lk(s);
  im_locked(lk, fn);
  const size_t n = size_t(s->w) * s->format->BytesPerPixel;
  for (int y = 0; y < s->h; y++) std::memcpy(px::row(d.get(), y), px::row(s, y), n);
  return d;
}

// nearest neighbour, sampling at each target pixel's centre, so whole
// factors repeat pixels evenly
surf_ptr im_resize(SDL_Surface* s, int w, int h, const char* fn) { return im_part(s, w, h, {0, 0, w, h}, fn); }

surf_ptr im_part(SDL_Surface* s, int w, int h, SDL_Rect part, const char* fn) {
  if (w && h && !(s->w && s->h))
    nmfail(fn, "an empty image has nothing to enlarge to " + std::to_string(w) + "x" + std::to_string(h));
  const int pw = part.w, ph = part.h;
  surf_ptr d = im_blank(s, pw, ph, fn);
  if (!pw || !ph) return d;
  px::lock lk(s);
  im_locked(lk, fn);
  std::vector<int> xs(pw);
  for (int x = 0; x < pw; x++) xs[x] = int((2 * Sint64(part.x + x) + 1) * s->w / (2 * Sint64(w)));
  px::bpp(s, [&](auto n) {
    constexpr int N = decltype(n)::v;
    for (int y = 0; y < ph; y++) {
      const Uint8* sr = px::row(s, int((2 * Sint64(part.y + y) + 1) * s->h / (2 * Sint64(h))));
      Uint8* dr = px::row(d.get(), y);
      for (int x = 0; x < pw; x++) std::memcpy(dr + x * N, sr + xs[x] * N, N);
    }
  });
  return d;
}

// where pixel k of a byte of a packed image lies, B bits a pixel: bit
// order 4321 (L) puts the first pixel in the low bits
namespace {
template <int B, bool L> struct bitpos {
  static constexpr int per = 8 / B;
  static constexpr unsigned mask = (1u << B) - 1;
  static constexpr int shift(int k) { return L ? k * B : 8 - B - k * B; }
};
} // namespace

// f(bitpos<B, L>()) for the layout of the packed format f
template <class F> static void packed(const SDL_PixelFormat* fm, F&& f) {
  const bool l = SDL_PIXELORDER(fm->format) == SDL_BITMAPORDER_4321;
  switch (fm->BitsPerPixel) {
  case 1: return l ? f(bitpos<1, true>()) : f(bitpos<1, false>());
  case 2: return l ? f(bitpos<2, true>()) : f(bitpos<2, false>());
  default: return l ? f(bitpos<4, true>()) : f(bitpos<4, false>());
  }
}

// the twin's palette is the source's, entry for entry and no longer, so
// colours drawn onto it map to indexes the packed image holds. the pixels
// are widened here: SDL 2.26 reads every packed image high bit first, the
// 4321 order too, and converts 4-bit ones to few formats
surf_ptr im_unpack(SDL_Surface* s, const char* fn, int y0, int n) {
  const SDL_Palette* p = s->format->palette;
  if (!p) nmfail(fn, "an image of packed indexes without a palette");
  if (n < 0) n = s->h - y0;
  surf_ptr u(SDL_CreateRGBSurfaceWithFormat(0, s->w, n, 8, SDL_PIXELFORMAT_INDEX8));
  if (!u) nmfail(fn, SDL_GetError());
  SDL_Palette* pal = SDL_AllocPalette(SDL_min(p->ncolors, 1 << s->format->BitsPerPixel));
  if (!pal) nmfail(fn, SDL_GetError());
  SDL_SetPaletteColors(pal, p->colors, 0, pal->ncolors);
  const int set = SDL_SetSurfacePalette(u.get(), pal);
  SDL_FreePalette(pal); // the surface holds it now
  if (set != 0) nmfail(fn, SDL_GetError());
  px::lock lk(s);
  im_locked(lk, fn);
  packed(s->format, [&](auto b) {
    using P = decltype(b);
    for (int y = 0; y < n; y++) {
      const Uint8* i = px::row(s, y0 + y);
      Uint8* o = px::row(u.get(), y);
      for (int x = 0; x < s->w; x++) o[x] = Uint8(i[x / P::per] >> P::shift(x % P::per) & P::mask);
    }
  });
  SDL_Rect clip;
  SDL_GetClipRect(s, &clip);
  clip.y -= y0;
  SDL_SetClipRect(u.get(), &clip);
  return u;
}

void im_pack(SDL_Surface* u, SDL_Surface* d, const char* fn, int y0) {
  px::lock lk(d);
  im_locked(lk, fn);
  packed(d->format, [&](auto b) {
    using P = decltype(b);
    const int whole = d->w / P::per; // bytes of whole pixels; the last may be part padding
    for (int y = 0; y < u->h; y++) {
      const Uint8* i = px::row(u, y);
      Uint8* o = px::row(d, y0 + y);
      for (int k = 0; k < whole; k++, i += P::per) {
        unsigned v = 0;
        for (int j = 0; j < P::per; j++) v |= (i[j] & P::mask) << P::shift(j);
        o[k] = Uint8(v);
      }
      for (int x = whole * P::per; x < d->w; x++) {
        const int sh = P::shift(x % P::per);
        o[x / P::per] = Uint8((o[x / P::per] & ~(P::mask << sh)) | (i[x - whole * P::per] & P::mask) << sh);
      }
    }
  });
}

} // namespace nm
