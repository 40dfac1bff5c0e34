// pngpix FILE [=WxH] [X Y RRGGBB[AA]]...: checks a picture's size and pixel
// colours (alpha too when eight digits are given). prints one line per
// mismatch and exits 1 if there was any; 2 if it cannot read.
#include <SDL.h>
#include <SDL_image.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
  int i = 2, bad = 0, ww = -1, wh = -1;
  if (argc > 2 && argv[2][0] == '=') {
    if (std::sscanf(argv[2], "=%dx%d", &ww, &wh) != 2) ww = -2;
    i = 3;
  }
  if (argc < 2 || ww == -2 || (argc - i) % 3 != 0) {
    std::fprintf(stderr, "usage: pngpix FILE [=WxH] [X Y RRGGBB[AA]]...\n");
    return 2;
  }
  SDL_Surface* raw = IMG_Load(argv[1]);
  if (!raw) {
    std::fprintf(stderr, "pngpix: %s: %s\n", argv[1], IMG_GetError());
    return 2;
  }
  // one known layout, whatever the file stored
  SDL_Surface* s = SDL_ConvertSurfaceFormat(raw, SDL_PIXELFORMAT_RGBA8888, 0);
  SDL_FreeSurface(raw);
  if (!s) {
    std::fprintf(stderr, "pngpix: %s\n", SDL_GetError());
    return 2;
  }
  if (ww >= 0 && (s->w != ww || s->h != wh)) {
    std::printf("  size %dx%d, want %dx%d\n", s->w, s->h, ww, wh);
    bad = 1;
  }
  for (; i + 2 < argc; i += 3) {
    int x = std::atoi(argv[i]), y = std::atoi(argv[i + 1]);
    const bool alpha = std::strlen(argv[i + 2]) == 8;
    unsigned long want = std::strtoul(argv[i + 2], nullptr, 16);
    if (x < 0 || y < 0 || x >= s->w || y >= s->h) {
      std::printf("  (%d,%d): outside the %dx%d picture\n", x, y, s->w, s->h);
      bad = 1;
      continue;
    }
    Uint32 v = *reinterpret_cast<Uint32*>(static_cast<Uint8*>(s->pixels) + y * s->pitch + x * 4);
    Uint8 r, g, b, a;
    SDL_GetRGBA(v, s->format, &r, &g, &b, &a);
    unsigned long got = (unsigned long)r << 16 | (unsigned long)g << 8 | b;
    if (alpha) got = got << 8 | a;
    if (got != want) {
      std::printf("  (%d,%d): want %0*lx, got %0*lx\n", x, y, alpha ? 8 : 6, want, alpha ? 8 : 6, got);
      bad = 1;
    }
  }
  SDL_FreeSurface(s);
  return bad;
}
