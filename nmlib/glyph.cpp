#include "glyph.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

#include "fail.h"
#include "img.h"

namespace nm {

void keyed(SDL_Surface* s, Uint8 r, Uint8 g, Uint8 b, int flags, const char* fn) {
  if (SDL_SetColorKey(s, SDL_TRUE | flags, SDL_MapRGB(s->format, r, g, b)) != 0) nmfail(fn, SDL_GetError());
}

// a 30x40 glyph of the stock form: a box outline with its shadow
surf_ptr mktofu(Uint32 fmt) {
  constexpr int W = 30, H = 40;
  surf_ptr s(SDL_CreateRGBSurfaceWithFormat(0, W, H, 24, SDL_PIXELFORMAT_RGB24));
  if (!s) nmfail("init", SDL_GetError());
  auto ink = [](int x, int y) { return x >= 5 && x < 23 && y >= 8 && y < 32 && !(x >= 7 && x < 21 && y >= 10 && y < 30); };
  for (int y = 0; y < H; y++)
    for (int x = 0; x < W; x++) {
      Uint8* p = px::row(s.get(), y) + x * 3;
      Uint8 b = 255, w = 0;
      if (ink(x, y)) b = w = 255;
      else if (ink(x - 2, y - 2)) b = 25;
      p[0] = p[1] = w, p[2] = b;
    }
  surf_ptr g(SDL_ConvertSurfaceFormat(s.get(), fmt, 0));
  if (!g) nmfail("init", SDL_GetError());
  keyed(g.get(), 0, 0, 255, SDL_RLEACCEL, "init");
  return g;
}

// a resized glyph (or a part of one) recoloured, ready to draw
static surf_ptr recolour(surf_ptr r, std::optional<col> color) {
  if (!color) return r;
  // the strokes are the only white: key them out of the glyph and lay what
  // is left over a copy filled with the colour
  keyed(r.get(), 255, 255, 255, 0, "tblit");
  surf_ptr copy(SDL_DuplicateSurface(r.get()));
  if (!copy) nmfail("tblit", SDL_GetError());
  px::fill(copy.get(), nullptr, SDL_MapRGB(copy->format, color->r, color->g, color->b));
  if (SDL_BlitSurface(r.get(), nullptr, copy.get(), nullptr) != 0) nmfail("tblit", SDL_GetError());
  keyed(copy.get(), 0, 0, 255, 0, "tblit");
  return copy;
}

// onto a surface of the glyph's own format without alpha, the blit's pixels
// written straight from the source: each visible pixel sampled as im_part
// samples it, the strokes recoloured and the key skipped as recolour and the
// blit do (colours compared without the unused bits, written without them).
// false when the target is of another kind
static bool glyph_direct(SDL_Surface* src, SDL_Surface* surface, SDL_Rect at, int w, int h,
                         std::optional<col> color, Sint64 x0, Sint64 y0, Sint64 x1, Sint64 y1) {
  const SDL_PixelFormat* f = src->format;
  if (surface->format->format != f->format || f->Amask || f->BytesPerPixel < 3) return false;
  Uint8 r, g, b, a;
  SDL_BlendMode bm;
  if (SDL_GetSurfaceColorMod(src, &r, &g, &b) || SDL_GetSurfaceAlphaMod(src, &a) ||
      SDL_GetSurfaceBlendMode(src, &bm) || r != 255 || g != 255 || b != 255 || a != 255 || bm != SDL_BLENDMODE_NONE)
    return false;
  px::lock ls(src), lt(surface);
  im_locked(ls, "tblit");
  im_locked(lt, "tblit");
  const Uint32 rgb = f->Rmask | f->Gmask | f->Bmask, key = SDL_MapRGB(f, 0, 0, 255) & rgb,
               white = SDL_MapRGB(f, 255, 255, 255) & rgb,
               ink = color ? SDL_MapRGB(f, color->r, color->g, color->b) & rgb : white;
  std::vector<int> xs(size_t(x1 - x0));
  for (Sint64 x = x0; x < x1; x++) xs[size_t(x - x0)] = int((2 * x + 1) * src->w / (2 * Sint64(w)));
  // a source row serves many target rows: its visible pixels as runs of
  // one value, made once for them all
  struct run {
    int x, n;
    Uint32 v;
  };
  std::vector<run> runs;
  const px::rows dr(surface);
  px::bpp(src, [&](auto k) {
    constexpr int N = decltype(k)::v;
    int have = -1;
    for (Sint64 y = y0; y < y1; y++) {
      const int sy = int((2 * y + 1) * src->h / (2 * Sint64(h)));
      if (sy != have) {
        have = sy, runs.clear();
        const Uint8* sr = px::row(src, sy);
        for (size_t i = 0; i < xs.size(); i++) {
          Uint32 v = px::get<N>(sr + xs[i] * N) & rgb;
          if (v == white) v = ink;
          if (v == key) continue;
          if (!runs.empty() && runs.back().v == v && runs.back().x + runs.back().n == int(i)) runs.back().n++;
          else runs.push_back({int(i), 1, v});
        }
      }
      Uint8* d = dr[int(at.y + y)] + (at.x + x0) * N;
      for (const run& ru : runs) {
        Uint8* p = d + std::ptrdiff_t(ru.x) * N;
        if constexpr (N == 4) {
          auto* q = reinterpret_cast<Uint32*>(p);
          for (int i = 0; i < ru.n; i++) q[i] = ru.v;
        } else {
          for (int i = 0; i < ru.n; i++) px::put<N>(p + i * N, ru.v);
        }
      }
    }
  });
  return true;
}

// a glyph too tall to keep is made only where the target shows it, a band
// of rows at a time: each band is that part of the whole resized glyph,
// recoloured and drawn as the whole would be, so the pixels are the same
void glyph_big(SDL_Surface* src, SDL_Surface* surface, SDL_Rect at, int w, int h, std::optional<col> color) {
  SDL_Rect clip;
  SDL_GetClipRect(surface, &clip);
  const Sint64 x0 = std::max<Sint64>(0, Sint64(clip.x) - at.x), y0 = std::max<Sint64>(0, Sint64(clip.y) - at.y);
  const Sint64 x1 = std::min<Sint64>(w, Sint64(clip.x) + clip.w - at.x);
  const Sint64 y1 = std::min<Sint64>(h, Sint64(clip.y) + clip.h - at.y);
  if (x0 >= x1 || y0 >= y1) return;
  if (!glyph_banded && glyph_direct(src, surface, at, w, h, color, x0, y0, x1, y1)) return;
  const int pw = int(x1 - x0), band = std::max(1, (1 << 20) / (pw * 4)); // about 1 MB a band
  for (Sint64 y = y0; y < y1; y += band) {
    const SDL_Rect part{int(x0), int(y), pw, int(std::min<Sint64>(band, y1 - y))};
    surf_ptr g = recolour(im_part(src, w, h, part, "tblit"), color);
    SDL_Rect d{int(at.x + x0), int(at.y + y), 0, 0};
    if (SDL_BlitSurface(g.get(), nullptr, surface, &d) != 0) nmfail("tblit", SDL_GetError());
  }
}

// the band redraws the same few dozen glyphs every frame: keep what was
// made, by glyph, size and colour. a made glyph is drawn exactly as it would
// be fresh
static std::unordered_map<std::uint64_t, surf_ptr> made;
static size_t madebytes = 0;
constexpr size_t CACHEFULL = 16 << 20; // bytes of pixels; then it starts over

SDL_Surface* glyph_kept(int txtn, SDL_Surface* src, int w, int h, std::optional<col> color) {
  const std::uint64_t rgb = color ? 1u << 24 | color->r << 16 | color->g << 8 | color->b : 0;
  const std::uint64_t key = rgb << 35 | std::uint64_t(txtn + 1) << 24 | std::uint64_t(w) << 12 | std::uint64_t(h - 1);
  auto it = made.find(key);
  if (it == made.end()) {
    if (madebytes >= CACHEFULL) made.clear(), madebytes = 0;
    it = made.emplace(key, recolour(im_resize(src, w, h, "tblit"), color)).first;
    madebytes += size_t(it->second->pitch) * h;
  }
  return it->second.get();
}

} // namespace nm
