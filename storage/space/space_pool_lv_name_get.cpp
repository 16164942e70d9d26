/*
 * Picks the logical volume name for a target, trying the cheapest source first. A "/volume" target
 * and the target "lv" are mapped by text alone, so they work without a volume group path. Any
 * other target is looked up by value in the group's metadata store, and a name recorded there wins
 * over the preset name. Only when both are absent is the group's volume list searched for a free
 * iscsi number.
 */
#include <stdio.h>
#include <string.h>

#include "space_prep_int.hpp"
#include "velm/space.h"
#include "velm/space_meta.h"
#include "velm/space_prep.h"
#include "vlib/error.h"
#include "vlib/log.h"

namespace {

bool LvNamed(const LVM_LV_INFO *pList, const char *szName)
{
    for (const LVM_LV_INFO *lv = pList; lv; lv = lv->pNext)
        if (strcmp(lv->szName, szName) == 0)
            return true;
    return false;
}

// The first "iscsi_%d" that no logical volume of the group has.
int NewIscsiName(const char *szVGPath, char *szOut, int cbOut)
{
    SPACE_INFO *pSpaces = nullptr;
    int rc = -1;
    if (VELMSpaceInfoGet(szVGPath, &pSpaces) != 1 || !pSpaces) {
        VLOG_ERR("Failed to get space info: space path='%s'", szVGPath);
    } else if (!pSpaces->pVG) {
        VLOG_ERR("No vg info: is it VG? '%s'", szVGPath);
    } else {
        // Numbers 0 to 999 are tried in order, so a gap is reused: with iscsi_0 and iscsi_2
        // present the result is iscsi_1. When all are taken, rc stays -1 and the failure is logged
        // below.
        for (int i = 0; i < 1000 && rc != 0; ++i) {
            char name[32];
            snprintf(name, sizeof(name), "iscsi_%d", i);
            if (!LvNamed(pSpaces->pVG->pLVList, name)) {
                rc = velm::SpaceTextPut(szOut, cbOut, name, "");
                break;
            }
        }
    }
    VELMSpaceInfoListFree(pSpaces);
    if (rc != 0)
        VLOG_ERR("failed to get new lv name for %s", szVGPath);
    return rc;
}

}  // namespace

int VELMSpacePoolLvNameGet(const SPACE_POOL_LV_NAME_REQ *pReq, char *szOut, int cbOut)
{
    if (!pReq || !pReq->szTargetPath || !szOut || cbOut < 1) {
        VLOG_ERR("bad parameters");
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    const char *szTarget = pReq->szTargetPath;
    // "/volume1" becomes "volume_1", the reverse of what VELMSpacePoolLvNameParse does.
    if (strncmp(szTarget, "/volume", 7) == 0)
        return velm::SpaceTextPut(szOut, cbOut, "volume_", szTarget + 7);
    if (strcmp(szTarget, "lv") == 0)
        return velm::SpaceTextPut(szOut, cbOut, "lv", "");
    if (!pReq->szVGPath) {
        VLOG_ERR("bad parameters");
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    // A target that already has a volume keeps its name; an unreadable store cannot tell.
    POOL_META_QUERY byValue = {nullptr, szTarget};
    int found = VELMSpacePoolMetaGet(pReq->szVGPath, &byValue, szOut, cbOut);
    if (found < 0) {
        VLOG_ERR("failed to get new lv name for %s", pReq->szVGPath);
        return -1;
    }
    if (found == 1)
        return 0;
    if (pReq->szPresetName && pReq->szPresetName[0])
        return velm::SpaceTextPut(szOut, cbOut, pReq->szPresetName, "");
    return NewIscsiName(pReq->szVGPath, szOut, cbOut);
}
