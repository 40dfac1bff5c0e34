#include "pace.h"

#include <thread>

namespace pace {

fclock make() { return fclock{steady::now()}; }

steady::time_point next(steady::time_point prev, steady::time_point now) {
  auto t = prev + PERIOD;
  // after a stall (a modal dialog, a slow frame) start afresh from now rather
  // than racing through the missed frames
  return t < now ? now : t;
}

void wait(fclock& c) {
  auto now = steady::now();
  c.start = next(c.start, now);
  if (c.start > now) std::this_thread::sleep_until(c.start);
}

} // namespace pace
