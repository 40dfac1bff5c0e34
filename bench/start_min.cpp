// the yardstick for start-up: the platform the editor stands on and nothing
// of its own. GTK ready, SDL's video, the mixer opened, SDL_image's PNG
// loader readied, a 1366x768 window filled black and shown; then one byte
// on standard output says the frame is up
#include <SDL.h>
#include <SDL_image.h>
#include <SDL_mixer.h>
#include <gtk/gtk.h>
#include <unistd.h>

int main() {
  if (!gtk_init_check(nullptr, nullptr)) return 1;
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0"); // presents as the editor does
  if (SDL_Init(SDL_INIT_VIDEO) != 0) return 1;
  Mix_OpenAudio(MIX_DEFAULT_FREQUENCY, MIX_DEFAULT_FORMAT, MIX_DEFAULT_CHANNELS, 2048); // may find no device
  IMG_Init(IMG_INIT_PNG);
  SDL_Window* w = SDL_CreateWindow("start", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, 1366, 768, 0);
  if (!w) return 1;
  SDL_Surface* s = SDL_GetWindowSurface(w);
  if (!s) return 1;
  SDL_FillRect(s, nullptr, SDL_MapRGB(s->format, 0, 0, 0));
  if (SDL_UpdateWindowSurface(w) != 0) return 1;
  const char b = 1;
  if (write(1, &b, 1) != 1) return 1;
  _exit(0);
}
