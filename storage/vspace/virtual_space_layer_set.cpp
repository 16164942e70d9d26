#include <stdlib.h>
#include <string.h>

#include <string>

#include "velm/vspace.h"
#include "vlib/error.h"
#include "vlib/kvfile.h"
#include "vlib/log.h"
#include "vspace_int.hpp"

namespace {

bool OnlySpaceAndReference(const VLIB_SZHASH *pMap)
{
    return pMap->nItems == 2 && VLIBCSzHashGetValue(pMap, "SPACE") && VLIBCSzHashGetValue(pMap, "REFERENCE");
}

int LineWrite(const std::string &file, const char *szUuid, const VLIB_SZHASH *pMap, const char *szEntry)
{
    if (OnlySpaceAndReference(pMap)) {
        int rc = VLIBCFileRemoveKey(file.c_str(), szUuid);
        if (rc >= 0)
            return 0;
        VLOG_ERR("failed to remove key (%s) of %s. ret = %d [0x%04X %s:%d]", szUuid, velm::kVSpaceStatusFile, rc,
                 VLIBCErrGet(), VLIBCErrFileGet(), VLIBCErrLineGet());
        return -1;
    }
    if (VLIBCFileSetKeyValue(file.c_str(), szUuid, szEntry, "%s=\"%s\"\n") < 0) {
        VLOG_ERR("failed to set key value (%s/%s) into %s. [0x%04X %s:%d]", szUuid, szEntry,
                 velm::kVSpaceStatusFile, VLIBCErrGet(), VLIBCErrFileGet(), VLIBCErrLineGet());
        return -1;
    }
    return 0;
}

}  // namespace

int VELMVSpaceLayerSet(const char *szUuid, const VLIB_SZHASH *pMap)
{
    if (!szUuid || !pMap || !szUuid[0] || strpbrk(szUuid, "=\"\r\n")) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    if (pMap->nItems == 0)
        return 0;
    if (!velm::VSpaceMapValuesOk(pMap)) {
        VLOG_ERR("a layer value of space [%s] holds ',', '\"' or a line end", szUuid);
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    std::string file;
    if (!velm::VSpaceStatusPath(file))
        return -1;
    char *szEntry = VELMVSpaceLayerEntryToStr(pMap);
    if (!szEntry)
        return -1;
    FILE *lock = nullptr;
    int rc = VELMVSpaceLayerLock(VSPACE_LOCK_EXCLUSIVE, &lock);
    if (rc == 0)
        rc = LineWrite(file, szUuid, pMap, szEntry);
    if (rc == 0 && VELMVSpaceLayerArchive() < 0) {
        VLOG_ERR("failed to archive layer file for space[%s]. [0x%04X %s:%d]", szUuid, VLIBCErrGet(),
                 VLIBCErrFileGet(), VLIBCErrLineGet());
        rc = -1;
    }
    VELMVSpaceLayerUnlock(&lock);
    free(szEntry);
    return rc;
}
