// The stand-in clock's process-wide state.
#ifndef PLATFORM_CLOCK_STATE_HPP
#define PLATFORM_CLOCK_STATE_HPP

#include <time.h>

namespace plat {

struct ClockState {
    bool virtualClock = false;
    time_t start = 0;
    unsigned long pauses = 0;
    unsigned long long pausedUs = 0;
};

ClockState &Clock();

}  // namespace plat

#endif
