/*
 * Turns a logical volume name back into a kind, in *pKind, and the text it stands for, in szOut.
 * The name "lv" takes both from the block of the request, a "volume_" name is rewritten to a
 * "/volume" path, and an "iscsi_" name is looked up by key in the group's metadata store.
 */
#include <stdio.h>
#include <string.h>

#include "space_prep_int.hpp"
#include "velm/space_meta.h"
#include "velm/space_ops.h"
#include "vlib/error.h"
#include "vlib/log.h"

namespace {

int IscsiTarget(const SPACE_POOL_LV_PARSE_REQ *pReq, char *szOut, int cbOut)
{
    POOL_META_QUERY byKey = {pReq->szLVName, nullptr};
    szOut[0] = '\0';
    int rc = VELMSpacePoolMetaGet(pReq->szVGPath, &byKey, szOut, cbOut);
    if (rc < 0) {
        VLOG_ERR("failed to get pool meta from '%s', key: '%s'", pReq->szVGPath, pReq->szLVName);
        return -1;
    }
    // A key without a record is logged but is no failure: the caller gets the iscsi kind with an
    // empty target.
    if (rc == 0) {
        szOut[0] = '\0';
        VLOG_ERR("no pool meta in '%s', key: '%s'", pReq->szVGPath, pReq->szLVName);
    }
    return 0;
}

}  // namespace

int VELMSpacePoolLvNameParse(const SPACE_POOL_LV_PARSE_REQ *pReq, char *szOut, int cbOut, int *pKind)
{
    if (!pReq || !pReq->szLVName || !pReq->szVGPath || !szOut || cbOut < 1 || !pKind) {
        VLOG_ERR("bad parameters");
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    const char *szName = pReq->szLVName;
    if (strcmp(szName, "lv") == 0) {
        if (!pReq->pBlock) {
            VLOG_ERR("bad parameters");
            VLIB_ERR(VLIB_ERR_BAD_PARAM);
            return -1;
        }
        *pKind = pReq->pBlock->spaceType;
        return velm::SpaceTextPut(szOut, cbOut, pReq->pBlock->szReference, "");
    }
    // "volume_3" gives "/volume3".
    if (strncmp(szName, "volume_", 7) == 0) {
        *pKind = LVM_LV_KIND_VOLUME;
        return velm::SpaceTextPut(szOut, cbOut, "/volume", szName + 7);
    }
    if (strncmp(szName, "iscsi_", 6) == 0) {
        *pKind = LVM_LV_KIND_ISCSI;
        return IscsiTarget(pReq, szOut, cbOut);
    }
    // The metadata area is a volume of its own and has no target, so szOut is not written.
    if (strcmp(szName, POOL_META_AREA) == 0) {
        *pKind = 0;
        return 0;
    }
    // A volume of a name this system does not give carries nothing it knows (0x2000).
    VLOG_ERR("Unknown lv name '%s'", szName);
    VLIB_ERR(VLIB_ERR_NOT_FOUND);
    return -1;
}
