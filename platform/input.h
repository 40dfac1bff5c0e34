// where the editor's events and wall clock come from: an ops table, SDL's
// own functions by default. a test puts a scripted source in its place
// (replay.h, linked by tests and benchmarks only) and plays a recorded run
// into the editor, frame by frame. what an event means to the editor is
// read from it at one place, in the editor's escf
#pragma once
#include <SDL.h>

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
  // a steady clock in milliseconds, for what lasts a while on screen
  unsigned long long (*ms)();
};

extern const ops sdl;

// SIGHUP (a closed terminal, a logout) ends the program as SIGTERM does:
// handed on as SIGTERM to whoever takes that then (SDL's handler, or a
// dialog's). call after SDL_Init; a hang-up the program was started to
// ignore (nohup) stays ignored
void hangup();

} // namespace input
