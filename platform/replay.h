// recorded runs for tests and benchmarks: the recording's text, and the
// scripted event source that plays one into the editor in place of SDL's
// (input.h). never linked into the program
#pragma once
#include <SDL.h>

#include <string>
#include <vector>

#include "base.h"
#include "input.h"

namespace input {

// a recorded run: frames, each the events one pass of the loop reads
using frame = std::vector<SDL_Event>;
using run = std::vector<frame>;

// the recording's text: one line per frame, its events separated by spaces;
// see docs/DEVELOPING.md. on failure what is wrong, with the line's number
[[nodiscard]] failure parse(const std::string& text, run& out);
// one frame's line in that text ("." when it has no event)
std::string line(const frame& f);

// the scripted source: plays a run. step() puts the next frame's events in
// its queue; wait() steps when the queue is empty, so loop() plays it through.
// its clocks: secs as play() was told, ms a 120th of a second a frame stepped
extern const ops script;
void play(const run& r, long long secs = 1700000000); // from its first frame, queue empty
bool step();     // false when no frame is left
std::size_t waiting(); // events in the queue

// a key pressed, into SDL's own queue as the next frame reads it: k at the
// place sc (none: where the layout puts k), with mod held
void press(SDL_Keycode k, SDL_Scancode sc = SDL_SCANCODE_UNKNOWN, Uint16 mod = KMOD_NONE, int repeat = 0);

} // namespace input
