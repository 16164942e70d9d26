/*
 * Hands the three values to the kernel without checking them.
 */
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/ioprio.h"

int VELMPlatIoprioSet(int which, int who, int ioprio)
{
    return (int)syscall(SYS_ioprio_set, which, who, ioprio);
}
