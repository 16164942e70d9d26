/*
 * Reads the calling process's nice value and I/O priority. Success is 1; a null pointer gives 0
 * with nothing written.
 */
#include <sys/resource.h>
#include <unistd.h>

#include "platform/ioprio.h"
#include "vlib/error.h"
#include "vlib/ha.h"

int VELMHAGetPriority(int *pNice, int *pIoprio)
{
    if (!pNice || !pIoprio) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return 0;
    }
    *pNice = getpriority(PRIO_PROCESS, 0);
    *pIoprio = VELMPlatIoprioGet(VELM_IOPRIO_WHO_PROCESS, getpid());
    return 1;
}
