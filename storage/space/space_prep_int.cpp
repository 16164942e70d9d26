/*
 * Small helpers for device paths, plan elements and names, which refuse a text that does not fit
 * instead of passing on a cut one.
 */
#include <stdio.h>
#include <string.h>

#include "space_prep_int.hpp"
#include "velm/space_ops.h"
#include "vlib/error.h"
#include "vlib/log.h"

namespace velm {

bool SpaceDevPath(const char *szDisk, char *szBuf, size_t cbBuf)
{
    const char *prefix = strncmp(szDisk, "/dev/", 5) == 0 ? "" : "/dev/";
    int len = snprintf(szBuf, cbBuf, "%s%s", prefix, szDisk);
    // snprintf returns the length it wanted without the NUL, so "/dev/sdb" with its 8 characters
    // needs a buffer of 9.
    return len >= 0 && (size_t)len < cbBuf;
}

SPACE_PARTITION *SpacePartitionNew(int partNo, uint64_t ullSize)
{
    SPACE_PARTITION *pPart = VELMSpacePartitionListAlloc();
    if (pPart) {
        pPart->partNo = partNo;
        pPart->ullSize = ullSize;
    }
    return pPart;
}

int SpaceTextPut(char *szOut, int cbOut, const char *szFirst, const char *szRest)
{
    int len = snprintf(szOut, (size_t)cbOut, "%s%s", szFirst, szRest);
    if (len < 0 || len >= cbOut) {
        VLOG_ERR("text does not fit in %d bytes: '%s%s'", cbOut, szFirst, szRest);
        // By now szOut holds the cut text, which could pass for another valid name, so it is
        // cleared.
        szOut[0] = '\0';
        VLIB_ERR(VLIB_ERR_BUFFER_SMALL);
        return -1;
    }
    return 0;
}

// An empty plan fits. Number 15 passes and 16 is refused.
bool SpacePlanLogicalFits(const SPACE_PARTITION *pPlan)
{
    for (const SPACE_PARTITION *p = pPlan; p; p = p->pNext) {
        if (p->partNo > 15) {
            VLOG_ERR("Bad partition number: %d", p->partNo);
            VLIB_ERR(VLIB_ERR_BAD_PARAM);
            return false;
        }
    }
    return true;
}

}  // namespace velm
