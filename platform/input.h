// where the editor's events and wall clock come from: an ops table, SDL's
// own functions by default. a test puts a scripted source in its place and
// plays a recorded run into the editor, frame by frame. what an event means
// to the editor is read from it at one place, in the editor's escf
#pragma once
#include <SDL.h>

#include <optional>
#include <string>
#include <vector>

namespace input {

struct ops {
  // brings what the platform has into the queue
  void (*pump)();
  // the next waiting event (pumping first when there is none): 1, or 0
  int (*poll)(SDL_Event* e);
  // takes up to n waiting window events, leaving every other event
  int (*windows)(SDL_Event* e, int n);
  // puts an event at the queue's end
  void (*push)(SDL_Event* e);
  // the keyboard as it really is now: the key and text events waiting are
  // dropped, and keys and modifiers held are forgotten (locks stay)
  void (*forget)();
  // sleeps until an event is waiting or ms pass; 1 when one is
  int (*wait)(int ms);
  // the wall clock in whole seconds since 1970
  long long (*secs)();
};

extern const ops sdl;

// SIGHUP (a closed terminal, a logout) ends the program as SIGTERM does:
// handed on as SIGTERM to whoever takes that then (SDL's handler, or a
// dialog's). call after SDL_Init; a hang-up the program was started to
// ignore (nohup) stays ignored
void hangup();

// a recorded run: frames, each the events one pass of the loop reads
using frame = std::vector<SDL_Event>;
using run = std::vector<frame>;

// the recording's text: one line per frame, its events separated by spaces;
// see docs/DEVELOPING.md. nothing when it reads, else what is wrong, with
// the line's number
std::optional<std::string> parse(const std::string& text, run& out);
// one frame's line in that text ("." when it has no event)
std::string line(const frame& f);

// the scripted source: plays a run. step() puts the next frame's events in
// its queue; wait() steps when the queue is empty, so loop() plays it through
extern const ops script;
void play(const run& r, long long secs = 1700000000); // from its first frame, queue empty
bool step();     // false when no frame is left
std::size_t waiting(); // events in the queue

} // namespace input
