/*
 * Allocates a zeroed build record with both of its lists ready, or returns null. Because calloc
 * leaves pNext and the list pointers null, a half-made record can go straight to
 * VELMSpaceBuildListFree.
 */
#include <stdlib.h>
#include <syslog.h>

#include "velm/space.h"
#include "vlib/error.h"
#include "vlib/log.h"

SPACE_BUILD *VELMSpaceBuildFileObjectAlloc(void)
{
    SPACE_BUILD *pBuild = (SPACE_BUILD *)calloc(1, sizeof(*pBuild));
    if (!pBuild) {
        VLOG(LOG_DEBUG, "Failed to alloc space building object, errno=%m");
        return nullptr;
    }
    pBuild->pBuildingDevs = VLIBCSzListAlloc(64);
    pBuild->pDisks = VLIBCSzListAlloc(64);
    if (!pBuild->pBuildingDevs || !pBuild->pDisks) {
        VLOG(LOG_DEBUG, "Failed to alloc space building device, errno=0x%X", VLIBCErrGet());
        VELMSpaceBuildListFree(pBuild);
        return nullptr;
    }
    return pBuild;
}
