/*
 * Books each pause in the shared clock state, then sleeps only when the clock is real.
 */
#include <errno.h>
#include <time.h>

#include "clock_state.hpp"
#include "platform/clock.h"

void PLATPauseUs(unsigned long ulUs)
{
    plat::ClockState &st = plat::Clock();
    ++st.pauses;
    st.pausedUs += ulUs;
    if (st.virtualClock)
        return;
    struct timespec left = {(time_t)(ulUs / 1000000UL), (long)(ulUs % 1000000UL) * 1000L};
    // A signal leaves the unslept remainder in left, so the loop resumes the pause rather than
    // restarting it.
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

void PLATPauseMs(unsigned long ulMs)
{
    PLATPauseUs(ulMs * 1000UL);
}

void PLATPause(unsigned int uSec)
{
    PLATPauseMs((unsigned long)uSec * 1000UL);
}
