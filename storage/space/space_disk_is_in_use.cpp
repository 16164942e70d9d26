#include <string.h>

#include "velm/space_ops.h"
#include "vlib/log.h"

int VELMSpaceDiskIsInUse(const VLIB_SZLIST *pDisks)
{
    if (!pDisks)
        return 0;
    SPACE_INFO *pSpaces = nullptr;
    if (VELMSpaceInfoEnumByType(SPACE_TYPE_VOLUME | SPACE_TYPE_ISCSI | SPACE_TYPE_POOL, &pSpaces) < 0) {
        VLOG_ERR("Failed to enum spaces'");
        return -1;
    }
    int used = 0;
    for (int i = 0; !used && i < pDisks->nItem; ++i) {
        SPACE_FILTER filter;
        memset(&filter, 0, sizeof(filter));
        filter.szDiskPath = VLIBCSzListGet(pDisks, i);
        used = VELMSpaceInfoSearch(pSpaces, &filter, nullptr) == 1;
    }
    VELMSpaceInfoListFree(pSpaces);
    return used;
}
