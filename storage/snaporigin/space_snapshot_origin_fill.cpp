/*
 * Records in each volume space of a list the path of its snapshot-origin target, if that exists as
 * a block device.
 */
#include <stdio.h>
#include <sys/stat.h>

#include "snap_origin_int.hpp"
#include "vlib/error.h"
#include "vlib/root.h"
#include "vlib/strutil.h"

int VELMSpaceSnapshotOriginFill(SPACE_INFO *pList)
{
    if (!pList) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    for (SPACE_INFO *p = pList; p; p = p->pNext) {
        if (p->spaceType != SPACE_TYPE_VOLUME)
            continue;
        char *path = SnapOriginPathGet(p->szReference);
        struct stat st;
        // The rooted path serves only the check; the plain one is stored. Without a block device
        // the field keeps its old value.
        if (path && stat(vlib::rooted(path).c_str(), &st) == 0 && S_ISBLK(st.st_mode))
            snprintf(p->szSnapOriginPath, sizeof(p->szSnapOriginPath), "%s", path);
        VLIBCStrPut(path);
    }
    return 0;
}
