#include <errno.h>
#include <time.h>

#include "clock_state.hpp"
#include "platform/clock.h"

void PLATPauseMs(unsigned long ulMs)
{
    plat::ClockState &st = plat::Clock();
    ++st.pauses;
    st.pausedMs += ulMs;
    if (st.virtualClock)
        return;
    struct timespec left = {(time_t)(ulMs / 1000), (long)(ulMs % 1000) * 1000000L};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

void PLATPause(unsigned int uSec)
{
    PLATPauseMs((unsigned long)uSec * 1000UL);
}
