// pngpix FILE [X Y RRGGBB]...: checks pixel colours in a picture. prints one
// line per mismatch and exits 1 if there was any; 2 if it cannot read.
#include <SDL.h>
#include <SDL_image.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc < 2 || (argc - 2) % 3 != 0) {
    std::fprintf(stderr, "usage: pngpix FILE [X Y RRGGBB]...\n");
    return 2;
  }
  SDL_Surface* raw = IMG_Load(argv[1]);
  if (!raw) {
    std::fprintf(stderr, "pngpix: %s: %s\n", argv[1], IMG_GetError());
    return 2;
  }
  // one known layout, whatever the file stored
  SDL_Surface* s = SDL_ConvertSurfaceFormat(raw, SDL_PIXELFORMAT_RGB888, 0);
  SDL_FreeSurface(raw);
  if (!s) {
    std::fprintf(stderr, "pngpix: %s\n", SDL_GetError());
    return 2;
  }
  int bad = 0;
  for (int i = 2; i + 2 < argc; i += 3) {
    int x = std::atoi(argv[i]), y = std::atoi(argv[i + 1]);
    unsigned long want = std::strtoul(argv[i + 2], nullptr, 16);
    if (x < 0 || y < 0 || x >= s->w || y >= s->h) {
      std::printf("  (%d,%d): outside the %dx%d picture\n", x, y, s->w, s->h);
      bad = 1;
      continue;
    }
    Uint32 v = *reinterpret_cast<Uint32*>(static_cast<Uint8*>(s->pixels) + y * s->pitch + x * 4);
    Uint8 r, g, b;
    SDL_GetRGB(v, s->format, &r, &g, &b);
    unsigned long got = (unsigned long)r << 16 | (unsigned long)g << 8 | b;
    if (got != want) {
      std::printf("  (%d,%d): want %06lx, got %06lx\n", x, y, want, got);
      bad = 1;
    }
  }
  SDL_FreeSurface(s);
  return bad;
}
