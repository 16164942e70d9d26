/*
 * Seeds rand() from time plus process id, on the first call only.
 */
#include <stdlib.h>
#include <unistd.h>

#include "platform/clock.h"
#include "velm/sched.h"

void VELMSchedRandomSeedInit(void)
{
    static bool s_seeded = false;
    if (s_seeded)
        return;
    srand((unsigned)(PLATTimeNow() + getpid()));
    s_seeded = true;
}
