// a program written against the library's reference, in its order: it
// opens its one window and calls init at once, loads an image and draws
// text, and never tells the library its window.
// usage: caller IMAGE [OUT.png]. with OUT the window's picture is written
// there and it ends; without, it shows it until the window is closed
#include <SDL.h>
#include <SDL_image.h>

#include <cstdio>
#include <stdexcept>
#include <string>

#include "nmlib.h"

static void need(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string(what) + ": " + SDL_GetError());
}

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: caller IMAGE [OUT.png]\n");
    return 2;
  }
  try {
    need(SDL_Init(SDL_INIT_VIDEO) == 0, "SDL_Init");
    SDL_Window* w = SDL_CreateWindow("caller", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 320, 200, 0);
    need(w, "SDL_CreateWindow");
    nm::init();
    surf_ptr img = nm::iload(argv[1]);
    auto draw = [&] {
      SDL_Surface* screen = SDL_GetWindowSurface(w);
      need(screen, "SDL_GetWindowSurface");
      SDL_FillRect(screen, nullptr, SDL_MapRGB(screen->format, 0, 0, 0));
      SDL_Rect at{10, 10, 0, 0};
      need(SDL_BlitSurface(img.get(), nullptr, screen, &at) == 0, "SDL_BlitSurface");
      nm::mojihyo("ー", screen, {255, 255, 0}, 40, 10, 40);
      need(SDL_UpdateWindowSurface(w) == 0, "SDL_UpdateWindowSurface");
      return screen;
    };
    SDL_Surface* screen = draw();
    std::printf("drawn in %s\n", SDL_GetPixelFormatName(screen->format->format));
    std::fflush(stdout);
    if (argc == 3) {
      if (IMG_SavePNG(screen, argv[2]) != 0) throw std::runtime_error(std::string("IMG_SavePNG: ") + IMG_GetError());
      return 0;
    }
    for (SDL_Event e; SDL_WaitEvent(&e);) {
      if (e.type == SDL_QUIT) break;
      if (e.type == SDL_WINDOWEVENT && (e.window.event == SDL_WINDOWEVENT_EXPOSED || e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED))
        draw();
    }
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "caller: %s\n", e.what());
    return 1;
  }
}
