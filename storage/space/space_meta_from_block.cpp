/*
 * Builds a metadata record from a space's path and a block's description and reuse identifier, and
 * appends it to the caller's list.
 */
#include <stdlib.h>

#include "build_int.hpp"
#include "vlib/log.h"

int SpaceMetaFromBlock(const SPACE_INFO *pSpace, const VELM_BLOCK *pBlock, SPACE_META **ppMeta)
{
    if (!pSpace || !pBlock || !ppMeta) {
        VLOG_ERR("bad parameters");
        return -1;
    }
    SPACE_META *pRec = VELMSpaceMetaAlloc();
    if (!pRec) {
        VLOG_ERR("failed to alloc space meta, errno=%m");
        return -1;
    }
    velm::CopyText(pRec->name, sizeof(pRec->name), pSpace->szPath);
    velm::CopyText(pRec->desc, sizeof(pRec->desc), pBlock->szDescription);
    velm::CopyText(pRec->reuse_space_id, sizeof(pRec->reuse_space_id), pBlock->szReuseSpaceId);
    if (VELMSpaceMetaPush(ppMeta, pRec) != 0) {
        // A refused push leaves the record with this function; after a successful one the list
        // owns it.
        free(pRec);
        return -1;
    }
    return 0;
}
