// the note: one short line over the window's foot that goes by itself. a
// frame without a note is drawn as if this file did not exist
#include <algorithm>
#include <cstdio>
#include <string>

#include "../nmlib/nmlib.h"
#include "internal.h"

namespace idx {

void note(std::string text) {
  core.note.text = std::move(text);
  core.note.until = events.ms() + NOTEMS;
  core.note.id++;
}

void noteclock() {
  if (core.note.text.empty() || events.ms() < core.note.until) return;
  core.note.text.clear();
  core.note.id++;
}

int notewait(int ms) {
  if (core.note.text.empty()) return ms;
  const unsigned long long t = events.ms();
  const unsigned long long left = core.note.until > t ? core.note.until - t : 0;
  return int(std::min<unsigned long long>(left, (unsigned long long)ms));
}

void drawnote() {
  if (core.note.text.empty() || !screen) return;
  SDL_Rect keep;
  SDL_GetClipRect(screen, &keep);
  SDL_Rect strip{0, SCREENSIZE[1] - NOTEH, SCREENSIZE[0], NOTEH};
  SDL_SetClipRect(screen, &strip);
  SDL_FillRect(screen, &strip, SDL_MapRGB(screen->format, 0, 0, 128)); // the band's navy, opaque
  try {
    nm::mojihyo(core.note.text, screen, nm::col{255, 255, 255}, 20, 10, strip.y + 5);
  } catch (const std::exception& e) { // the strip stays; the words were said on stderr by whoever noted
    (void)e;
  }
  SDL_SetClipRect(screen, &keep);
}

} // namespace idx
