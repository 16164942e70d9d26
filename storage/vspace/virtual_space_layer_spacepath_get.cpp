/*
 * Maps a device path back to the path of the space that uses it. The status file is scanned until
 * an entry has a non-empty SPACE and some value equal to the device path; the SPACE and REFERENCE
 * values take part in that comparison too. An entry that fails to parse is logged and skipped,
 * whereas VELMVSpaceLayerPathGet stops there. The map and key list are allocated once and reused
 * from entry to entry.
 */
#include <string.h>

#include <new>
#include <string>

#include "velm/storage_err.h"
#include "velm/vspace.h"
#include "vlib/error.h"
#include "vlib/log.h"
#include "vlib/szlist.h"
#include "vspace_int.hpp"

namespace {

bool AnyValueIs(PVLIB_SZHASH pMap, PVLIB_SZLIST *ppKeys, const char *szPath)
{
    // Keys left from the entry before must not be looked up in this map.
    VLIBCSzListReset(*ppKeys);
    if (VLIBCSzHashEnumKey(pMap, ppKeys) < 0)
        return false;
    for (int i = 0; i < (*ppKeys)->nItem; ++i) {
        const char *v = VLIBCSzHashGetValue(pMap, VLIBCSzListGet(*ppKeys, i));
        if (v && strcmp(v, szPath) == 0)
            return true;
    }
    return false;
}

int SpacePathFind(const char *szDevPath, char *szOut, int cbOut, PVLIB_SZHASH &pMap, PVLIB_SZLIST &pKeys)
{
    int rc = -1;
    bool found = false;
    int scan = velm::VSpaceEntriesScan([&](const std::string &entry) {
        pMap = VLIBCSzHashClear(pMap);
        if (VELMVSpaceLayerEntryParse(entry.c_str(), &pMap, nullptr) < 0) {
            VLOG_ERR("failed to parse config entry: [%s] [0x%04X %s:%d]", entry.c_str(), VLIBCErrGet(),
                     VLIBCErrFileGet(), VLIBCErrLineGet());
            return false;
        }
        const char *space = velm::VSpaceValue(pMap, "SPACE");
        if (!space || !AnyValueIs(pMap, &pKeys, szDevPath))
            return false;
        found = true;
        rc = velm::VSpaceCopyOut(space, szOut, cbOut);
        return true;
    });
    if (scan < 0)
        return -1;
    // A match whose path does not fit the buffer has found set, so its own error stands.
    if (!found)
        VLIB_ERR(VELM_ERR_NOT_MOUNTED);
    return rc;
}

}  // namespace

int VELMVSpaceLayerSpacePathGet(const char *szDevPath, char *szOut, int cbOut)
{
    if (!szDevPath || !szOut || cbOut <= 0) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    PVLIB_SZLIST pKeys = VLIBCSzListAlloc(1024);
    PVLIB_SZHASH pMap = VLIBCSzHashAlloc(1024);
    int rc = -1;
    if (!pKeys || !pMap) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
    } else {
        try {
            rc = SpacePathFind(szDevPath, szOut, cbOut, pMap, pKeys);
        } catch (const std::bad_alloc &) {
            VLIB_ERR(VLIB_ERR_NO_MEMORY);
        }
    }
    VLIBCSzListFree(pKeys);
    VLIBCSzHashFree(pMap);
    return rc;
}
