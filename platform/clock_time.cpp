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
    if (st.virtualClock)
        return st.start + (time_t)(st.pausedMs / 1000);
    return time(nullptr);
}

void PLATClockVirtual(time_t tStart)
{
    plat::ClockState &st = plat::Clock();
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
    return plat::Clock().pausedMs;
}
