/*
 * Asks the kernel by number, since glibc offers no wrapper.
 */
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/ioprio.h"

int VELMPlatIoprioGet(int which, int who)
{
    return (int)syscall(SYS_ioprio_get, which, who);
}
