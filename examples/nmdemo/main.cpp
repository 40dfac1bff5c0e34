// nmdemo: a program of its own over the installed nmlib. it opens a
// window, writes a line in the library's font, shows an image magnified
// and, beside it, pixelated, and plays a sound; then it keeps the picture
// on screen until the window is closed, or writes it to a BMP file and ends.
// usage: nmdemo IMAGE SOUND [OUT.bmp]
#include <SDL.h>
#include <SDL_mixer.h>
#include <nmlib.h>

#include <cstdio>
#include <stdexcept>
#include <string>

static void need(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string(what) + ": " + SDL_GetError());
}

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4) {
    std::fprintf(stderr, "usage: nmdemo IMAGE SOUND [OUT.bmp]\n");
    return 2;
  }
  try {
    need(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_AUDIO) == 0, "SDL_Init");
    win_ptr w(SDL_CreateWindow("nmdemo", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 320, 120, 0));
    need(w != nullptr, "SDL_CreateWindow");
    nm::window(w.get());
    nm::init(); // the font, in the window's pixel format
    // the image 4 times as large, and that again in blocks of 8 x 8
    surf_ptr big = nm::ix(nm::iload(argv[1]).get(), 4);
    surf_ptr blocks = nm::filterPX(big.get(), 8);
    need(Mix_OpenAudio(44100, AUDIO_S16SYS, 2, 1024) == 0, "Mix_OpenAudio");
    nm::mplay_noloop(argv[2]); // twice in all
    std::printf("playing: %s\n", Mix_PlayingMusic() ? "yes" : "no");

    auto draw = [&] {
      SDL_Surface* screen = SDL_GetWindowSurface(w.get());
      need(screen != nullptr, "SDL_GetWindowSurface");
      SDL_FillRect(screen, nullptr, SDL_MapRGB(screen->format, 0, 0, 64));
      SDL_Rect a{8, 8, 0, 0}, b{8 + big->w + 8, 8, 0, 0};
      need(SDL_BlitSurface(big.get(), nullptr, screen, &a) == 0, "SDL_BlitSurface");
      need(SDL_BlitSurface(blocks.get(), nullptr, screen, &b) == 0, "SDL_BlitSurface");
      nm::mojihyo("ーnmlib " + nm::ver(), screen, {255, 255, 0}, 20, 8, 64);
      need(SDL_UpdateWindowSurface(w.get()) == 0, "SDL_UpdateWindowSurface");
      return screen;
    };
    SDL_Surface* screen = draw();
    std::fflush(stdout);
    if (argc == 4) {
      need(SDL_SaveBMP(screen, argv[3]) == 0, "SDL_SaveBMP");
    } else {
      for (SDL_Event e; SDL_WaitEvent(&e) && e.type != SDL_QUIT;)
        if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_EXPOSED) draw();
    }
    nm::mstop();
    Mix_CloseAudio();
    SDL_Quit();
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "nmdemo: %s\n", e.what());
    return 1;
  }
}
