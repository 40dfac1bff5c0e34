// the display going away under the program. Xlib ends a program whose X
// server is gone from its IO error handler, with exit(1) and not a word of
// ours, wherever the loss is met (SDL's events, GTK's dialogs); SDL's Wayland
// driver turns a lost compositor into a plain quit, status 0. either way the
// program ends here: one line on stderr, the save under way abandoned (its
// temporary and reserved name removed), and status STATUS
#pragma once
#include <SDL.h>

namespace lost {

constexpr int STATUS = 1;

// run by fail() first: what the program keeps safe before it ends (the
// editor's recovery journal written out); nothing thrown may leave it
extern void (*before)();

// puts our handler in Xlib's place, where Xlib is loaded; again after a
// toolkit that set its own (GTK sets one as it opens its display)
void watch();
// true when w's display is a Wayland connection that has failed
bool gone(SDL_Window* w);
// what went away
enum what { xserver, compositor };
// ends the program as above, the line in the user's language where the
// program has a catalogue
[[noreturn]] void fail(what w);

} // namespace lost
