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

// where pixel x of a row of a packed image lies: its byte, its shift, the
// mask of its bits. bit order 4321 puts the first pixel in the low bits
namespace {
struct bitpos {
  int bits, per, lsb;
  explicit bitpos(const SDL_PixelFormat* f)
      : bits(f->BitsPerPixel), per(8 / bits), lsb(SDL_PIXELORDER(f->format) == SDL_BITMAPORDER_4321) {}
  int byte(int x) const { return x / per; }
  int shift(int x) const { return lsb ? x % per * bits : 8 - bits - x % per * bits; }
  unsigned mask() const { return (1u << bits) - 1; }
};
} // namespace

// the twin's palette is the source's, entry for entry and no longer, so
// colours drawn onto it map to indexes the packed image holds. the pixels
// are widened here: SDL 2.26 reads every packed image high bit first, the
// 4321 order too, and converts 4-bit ones to few formats
surf_ptr im_unpack(SDL_Surface* s, const char* fn) {
  const SDL_Palette* p = s->format->palette;
  if (!p) nmfail(fn, "an image of packed indexes without a palette");
  surf_ptr u(SDL_CreateRGBSurfaceWithFormat(0, s->w, s->h, 8, SDL_PIXELFORMAT_INDEX8));
  if (!u) nmfail(fn, SDL_GetError());
  SDL_Palette* pal = SDL_AllocPalette(SDL_min(p->ncolors, 1 << s->format->BitsPerPixel));
  if (!pal) nmfail(fn, SDL_GetError());
  SDL_SetPaletteColors(pal, p->colors, 0, pal->ncolors);
  const int set = SDL_SetSurfacePalette(u.get(), pal);
  SDL_FreePalette(pal); // the surface holds it now
  if (set != 0) nmfail(fn, SDL_GetError());
  const bitpos b(s->format);
  px::lock lk(s);
  im_locked(lk, fn);
  for (int y = 0; y < s->h; y++) {
    const Uint8* i = px::row(s, y);
    Uint8* o = px::row(u.get(), y);
    for (int x = 0; x < s->w; x++) o[x] = Uint8(i[b.byte(x)] >> b.shift(x) & b.mask());
  }
  SDL_Rect clip;
  SDL_GetClipRect(s, &clip);
  SDL_SetClipRect(u.get(), &clip);
  return u;
}

void im_pack(SDL_Surface* u, SDL_Surface* d, const char* fn) {
  const bitpos b(d->format);
  px::lock lk(d);
  im_locked(lk, fn);
  for (int y = 0; y < d->h; y++) {
    const Uint8* i = px::row(u, y);
    Uint8* o = px::row(d, y);
    for (int x = 0; x < d->w; x++) {
      Uint8& at = o[b.byte(x)];
      at = Uint8((at & ~(b.mask() << b.shift(x))) | (i[x] & b.mask()) << b.shift(x));
    }
  }
}

} // namespace nm
