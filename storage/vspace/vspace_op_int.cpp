/*
 * Holds the steps the layer operations share: finding rows of the implementation table, asking
 * slots that may be empty, copying device names into bounded buffers, and finishing a create or
 * delete. The order of the table carries meaning, as a higher index stands higher in the stack.
 * The finishing step first loads the layers above the target again and collects their devices, and
 * changes the map only afterwards, because the reload walk reads that same map to learn which
 * layers to load.
 */
#include <string.h>

#include <string>
#include <utility>
#include <vector>

#include "velm/vspace_op.h"
#include "vlib/error.h"
#include "vlib/log.h"
#include "vspace_int.hpp"
#include "vspace_op_int.hpp"

// Counts up to the row of type 0, which is not counted itself: types 1, 2, 0 give 2.
int velm::VSpaceRowCount()
{
    const VSPACE_IMPLEMENT *t = VSpaceImplementTable();
    int n = 0;
    while (t[n].type != 0)
        ++n;
    return n;
}

// There is no range check; callers keep i between 0 and VSpaceRowCount() - 1.
const VSPACE_IMPLEMENT *velm::VSpaceRowAt(int i)
{
    return &VSpaceImplementTable()[i];
}

int velm::VSpaceRowIndex(int type)
{
    if (type == 0)
        return -1;
    const VSPACE_IMPLEMENT *t = VSpaceImplementTable();
    for (int i = 0; t[i].type != 0; ++i)
        if (t[i].type == type)
            return i;
    return -1;
}

bool velm::VSpaceRowSupported(const VSPACE_IMPLEMENT *pRow)
{
    return pRow->pfnIsSupport && pRow->pfnIsSupport() != 0;
}

bool velm::VSpaceRowCanDo(const VSPACE_IMPLEMENT *pRow, int spaceType, void *pConf, int action, int flags)
{
    if (!pRow->pfnCanDo)
        return false;
    VSPACE_CAN_DO_INPUT in{spaceType, pConf, action, flags};
    return pRow->pfnCanDo(&in) != 0;
}

void *velm::VSpaceRowConfGet(const VSPACE_IMPLEMENT *pRow)
{
    return pRow->pfnConfGet ? pRow->pfnConfGet() : nullptr;
}

void *velm::VSpaceRowConfFind(const VSPACE_IMPLEMENT *pRow, SPACE_INFO *pSpace, void *pConfs)
{
    if (!pConfs || !pRow->pfnConfSearch)
        return nullptr;
    VSPACE_CONF_QUERY q{pSpace, pConfs};
    void *found = nullptr;
    // A result of 0 means no match, and whatever the slot wrote to found is then ignored.
    if (pRow->pfnConfSearch(&q, &found) == 0)
        return nullptr;
    return found;
}

void velm::VSpaceRowConfFree(const VSPACE_IMPLEMENT *pRow, void *pConfs)
{
    if (pConfs && pRow->pfnConfFree)
        pRow->pfnConfFree(pConfs);
}

int velm::VSpaceOut(const char *szDevice, char *szOut, int cbOut)
{
    size_t len = strlen(szDevice);
    // The end byte needs room as well: a name of 9 characters fits a cbOut of 10, while with 9 the
    // test 9 >= 9 refuses it. The sign is tested first because the cast would turn a negative size
    // into a huge one.
    if (cbOut <= 0 || len >= (size_t)cbOut) {
        VLOG_ERR("device [%s] does not fit an output of %d bytes", szDevice, cbOut);
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    memcpy(szOut, szDevice, len + 1);
    return 0;
}

int velm::VSpaceMapLayerSet(PVLIB_SZHASH *ppMap, const SPACE_INFO *pSpace, const char *szName,
                            const char *szDevice)
{
    // The chain stops at the first failure, so a -1 can leave the earlier keys already set.
    if (VLIBCSzHashSetValue(ppMap, "REFERENCE", pSpace->szReference) < 0 ||
        VLIBCSzHashSetValue(ppMap, "SPACE", pSpace->szPath) < 0 || VLIBCSzHashSetValue(ppMap, szName, szDevice) < 0)
        return -1;
    return 0;
}

const VSPACE_IMPLEMENT *velm::VSpaceRowOrError(int type)
{
    const VSPACE_IMPLEMENT *row = VSpaceImplementFind(type);
    if (!row)
        VLIB_ERR(VSPACE_ERR_NO_IMPLEMENT);
    return row;
}

int velm::VSpaceTargetIndex(int type)
{
    int i = VSpaceRowIndex(type);
    if (i < 0) {
        VLOG_ERR("Not found implementation of %d", type);
        VLIB_ERR(VSPACE_ERR_NO_IMPLEMENT);
    }
    return i;
}

int velm::VSpaceDevOp(int (*pfn)(VSPACE_OP_INPUT *, char *), VSPACE_OP_INPUT *pIn, char szDev[VSPACE_DEV_MAX])
{
    if (!pfn) {
        VLIB_ERR(VSPACE_ERR_NO_IMPLEMENT);
        return VSPACE_OP_MISSING;
    }
    // After the clear, a slot that writes a name without its end byte still leaves a proper
    // string, unless it fills all VSPACE_DEV_MAX bytes. The memchr below catches that case, so
    // callers can use szDev as a string after any result of 0 or more.
    memset(szDev, 0, VSPACE_DEV_MAX);
    VLIB_ERR(VSPACE_ERR_STEP);
    int rc = pfn(pIn, szDev);
    if (rc >= 0 && !memchr(szDev, '\0', VSPACE_DEV_MAX)) {
        VLOG_ERR("a layer operation left a device name without an end");
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        rc = -1;
    }
    return rc;
}

namespace {

/* Puts the devices the reload gave into the map and writes the line again when one of them
 * differs from what the map held. */
int ReloadRecord(const char *szUuid, const SPACE_INFO *pSpace, PVLIB_SZHASH *ppMap,
                 const std::vector<std::pair<std::string, std::string>> &loaded)
{
    bool changed = false;
    for (const auto &[name, dev] : loaded) {
        const char *old = velm::VSpaceValue(*ppMap, name.c_str());
        // When each layer comes back on its old device, changed stays false and the line is not
        // written again.
        if (old && dev == old)
            continue;
        changed = true;
        if (VLIBCSzHashSetValue(ppMap, name.c_str(), dev.c_str()) < 0)
            return -1;
    }
    if (!changed || VELMVSpaceLayerSet(szUuid, *ppMap) == 0)
        return 0;
    VLOG_ERR("Failed to record the layers loaded again on space [%s] [0x%04X %s:%d]", pSpace->szPath,
             VLIBCErrGet(), VLIBCErrFileGet(), VLIBCErrLineGet());
    return -1;
}

}  // namespace

int velm::VSpaceReloadAndFinish(int type, const char *szTop, const char *szUuid, SPACE_INFO *pSpace,
                                PVLIB_SZHASH *ppMap, int rc, char *szOut, int cbOut)
{
    std::vector<std::pair<std::string, std::string>> loaded;
    char final[VSPACE_DEV_MAX] = "";
    int target = VSpaceTargetIndex(type);
    // Stays -1 when the type has no row or szTop does not fit, so both count as a failed reload.
    int reload = -1;
    if (target >= 0 && VSpaceOut(szTop, final, sizeof(final)) == 0)
        reload = VSpaceReloadWalk(target, pSpace, *ppMap, final,
                                  [&](const char *name, const char *dev) { loaded.emplace_back(name, dev); });
    // Only a step that worked is recorded, in the line the space was found under (its UUID, or
    // the line's own when the UUID reads as empty text); a space without a line has none.
    const char *key = VSpaceLineKey(szUuid, *ppMap);
    // A step that failed, or a space without a key, has nothing to record and counts as 0, not as
    // a failure.
    int recorded = rc == 0 && key ? ReloadRecord(key, pSpace, ppMap, loaded) : 0;
    if (reload < 0)
        VLOG_ERR("failed to reload layer for [%X] on device [%s] of space [%s]", type, szTop, pSpace->szPath);
    if (reload < 0 || recorded < 0) {
        VLIB_ERR(VSPACE_ERR_STEP);
        rc = -1;
    }
    // An empty final, as when the type has no row, leaves the caller's output untouched. Otherwise
    // the device goes out even after a failure, since the caller needs to know what stands on top.
    if (final[0] && szOut && cbOut > 0 && VSpaceOut(final, szOut, cbOut) < 0)
        rc = -1;
    // A failed check is only logged; the create or delete itself has worked and keeps its 0.
    if (rc == 0 && VELMVSpaceInfoCheck(pSpace) < 0)
        VLOG_ERR("Failed to check space info of [%s]", pSpace->szReference);
    return rc;
}

// After a 0 the caller holds the UUID and the map and gives both back with
// VELMVSpaceCommonInputFree, as VSpaceWithInput does.
int velm::VSpaceInputGet(SPACE_INFO *pSpace, char **pszUuid, PVLIB_SZHASH *ppMap)
{
    if (!pSpace) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    if (VELMVSpaceCommonInputGet(pSpace, pszUuid, ppMap) < 0) {
        VLOG_ERR("Failed to get space info [0x%04X %s:%d]", VLIBCErrGet(), VLIBCErrFileGet(), VLIBCErrLineGet());
        return -1;
    }
    return 0;
}
