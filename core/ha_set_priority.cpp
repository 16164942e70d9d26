/*
 * Applies a nice value, then an I/O priority, to the calling process.
 */
#include <sys/resource.h>
#include <unistd.h>

#include "platform/ioprio.h"
#include "vlib/ha.h"

void VELMHASetPriority(int nice, int ioprio)
{
    setpriority(PRIO_PROCESS, 0, nice);
    VELMPlatIoprioSet(VELM_IOPRIO_WHO_PROCESS, getpid(), ioprio);
}
