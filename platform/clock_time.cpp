/*
 * Owns the process-wide clock state and tells the time from the system or, when virtual, from a
 * start time plus the pauses booked so far. Virtual time therefore stands still between pauses.
 */
#include <time.h>

#include "clock_state.hpp"
#include "platform/clock.h"

plat::ClockState &plat::Clock()
{
    static ClockState state;
    return state;
}

time_t PLATTimeNow(void)
{
    const plat::ClockState &st = plat::Clock();
    // Only whole seconds count: a start of 100 with 2500000 µs paused gives 102.
    if (st.virtualClock)
        return st.start + (time_t)(st.pausedUs / 1000000ULL);
    return time(nullptr);
}

unsigned long long PLATTimeNowUs(void)
{
    const plat::ClockState &st = plat::Clock();
    if (st.virtualClock)
        return (unsigned long long)st.start * 1000000ULL + st.pausedUs;
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    return (unsigned long long)now.tv_sec * 1000000ULL + (unsigned long long)now.tv_nsec / 1000ULL;
}

void PLATClockVirtual(time_t tStart)
{
    plat::ClockState &st = plat::Clock();
    // Clearing everything first drops pauses booked earlier, so virtual time begins exactly at
    // tStart.
    st = plat::ClockState{};
    st.virtualClock = true;
    st.start = tStart;
}

void PLATClockReal(void)
{
    plat::Clock() = plat::ClockState{};
}

unsigned long PLATPauseCount(void)
{
    return plat::Clock().pauses;
}

unsigned long long PLATPauseTotalMs(void)
{
    return plat::Clock().pausedUs / 1000ULL;
}

unsigned long long PLATPauseTotalUs(void)
{
    return plat::Clock().pausedUs;
}
