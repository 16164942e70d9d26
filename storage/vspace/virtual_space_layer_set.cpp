/*
 * Stores a space's layer map as one line of the status file and refreshes the copy. Key and values
 * are checked first, so that the readers can split the line again, and the entry is built before
 * the lock is taken. A map holding just SPACE and REFERENCE describes a space without layers, so
 * its line is removed instead of written. The edit and the archive share one exclusive lock, so no
 * other locked writer comes between them.
 */
#include <stdlib.h>
#include <string.h>

#include <string>

#include "velm/vspace.h"
#include "vlib/error.h"
#include "vlib/kvfile.h"
#include "vlib/log.h"
#include "vspace_int.hpp"

namespace {

// A key the readers can find again: a line beginning with '#' or ';' is a comment, and the
// blanks around a key are trimmed away when the file is read.
bool KeyReadable(const char *szUuid)
{
    size_t len = strlen(szUuid);
    // '=' or '"' would move the point where the readers part key and entry; the length bound is
    // the one BySpace cuts a key to.
    if (len == 0 || len > velm::kVSpaceKeyMax || strpbrk(szUuid, "=\"\r\n"))
        return false;
    if (szUuid[0] == '#' || szUuid[0] == ';')
        return false;
    return !strchr(" \t", szUuid[0]) && !strchr(" \t", szUuid[len - 1]);
}

bool OnlySpaceAndReference(const VLIB_SZHASH *pMap)
{
    // The count must be exactly 2, so a further item of any name keeps the line.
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
    // BySpace looks for =" and VSpaceEntriesScan skips two characters from the '=', so the quote
    // must directly follow it.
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
    if (!szUuid || !pMap || !KeyReadable(szUuid)) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    // An empty map changes nothing; it does not remove the line.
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
    // BySpace takes at most 1023 bytes, so a longer entry would come back cut short.
    if (strlen(szEntry) > velm::kVSpaceEntryMax) {
        VLOG_ERR("layer entry of space [%s] is longer than %zu bytes", szUuid, velm::kVSpaceEntryMax);
        free(szEntry);
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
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
