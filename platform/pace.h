// frame clock: each frame starts one period after the previous start, so the
// rate never exceeds 1 / period however the sleeps round
#pragma once
#include <chrono>

namespace pace {

using steady = std::chrono::steady_clock;
// 1/120 s rounded up, so that 120 periods never fit in less than a second
constexpr std::chrono::nanoseconds PERIOD{8333334};

struct fclock {
  steady::time_point start; // start of the current frame
};

fclock make();
// start of the next frame after one that began at prev, when it is now
steady::time_point next(steady::time_point prev, steady::time_point now);
// sleeps until the next frame may start
void wait(fclock& c);

} // namespace pace
