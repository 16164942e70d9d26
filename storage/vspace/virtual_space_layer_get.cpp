/*
 * Looks up one line of a layer file, by its key or by the space path in it, and parses its entry
 * into a map, a list or both. For the status file, anything foreign at its name is set aside
 * first; then the file must be root-owned before it is read under the shared lock. The found text
 * is kept in strings, so parsing runs after the lock is released. VLIB_ERR_NOT_FOUND marks an
 * absent file or line, which VELMVSpaceInfoCheck turns into success.
 */
#include <string.h>
#include <unistd.h>

#include <new>
#include <string>

#include "storage_int.hpp"
#include "velm/vspace.h"
#include "vlib/error.h"
#include "vlib/fileutil.h"
#include "vlib/kvfile.h"
#include "vlib/log.h"
#include "vlib/root.h"
#include "vlib/rewrite.hpp"
#include "vspace_int.hpp"

namespace {

int ByKey(const std::string &file, const char *szFileArg, const char *szKey, std::string &entry)
{
    char value[velm::kVSpaceEntryMax + 1] = "";
    int rc = VLIBCFileGetKeyValue(file.c_str(), szKey, value, sizeof(value), 0);
    // A file that cannot be opened is treated as one without the key, so the caller gets
    // VLIB_ERR_NOT_FOUND.
    if (rc < 0 && VLIBCErrGet() == VLIB_ERR_OPEN)
        rc = 0;
    if (rc < 0) {
        VLOG_ERR("failed to get key (%s) from %s. [0x%04X %s:%d]", szKey, szFileArg, VLIBCErrGet(),
                 VLIBCErrFileGet(), VLIBCErrLineGet());
        return -1;
    }
    if (rc == 0) {
        VLIB_ERR(VLIB_ERR_NOT_FOUND);
        return -1;
    }
    entry = value;
    return 0;
}

/* The line whose SPACE item is the space path; its key goes to uuid. */
int BySpace(const std::string &file, const char *szFileArg, const char *szSpacePath, std::string &entry,
            std::string &uuid)
{
    // Only a file that is not there holds no line: one that cannot be opened or read may
    // hold the space's live layers, which a fresh map would leave out.
    FILE *fp = velm::VSpaceFileOpen(file, "r");
    if (!fp) {
        VLOG_ERR("failed to fopen [%s], errno=%m", szFileArg);
        VLIB_ERR(VLIBCErrGet() == VLIB_ERR_NO_FILE ? VLIB_ERR_NOT_FOUND : VLIB_ERR_OPEN);
        return -1;
    }
    std::string line;
    bool found = false;
    while (!found && vlib::ReadLine(fp, line)) {
        size_t eq = line.find("=\"");
        if (eq == std::string::npos)
            continue;
        // In u1="SPACE:/v,HA:/d", eq is 2, space 4 and comma 12, so the path is the 12 - 4 - 6 = 2
        // characters /v. A SPACE item with no comma after it inside the quotes is passed over.
        size_t space = line.find("SPACE:", eq + 2);
        size_t comma = space == std::string::npos ? space : line.find(',', space);
        size_t close = line.rfind('"');
        if (comma == std::string::npos || close == std::string::npos || close <= comma)
            continue;
        if (line.compare(space + 6, comma - space - 6, szSpacePath) != 0 || strlen(szSpacePath) != comma - space - 6)
            continue;
        // VELMVSpaceLayerSet refuses keys and entries beyond these same limits, so what it wrote
        // is not cut here.
        uuid = line.substr(0, std::min(eq, velm::kVSpaceKeyMax));
        entry = line.substr(eq + 2, std::min(close - eq - 2, velm::kVSpaceEntryMax));
        found = true;
    }
    // A read error matters only when no line matched before it.
    bool failed = !found && ferror(fp);
    fclose(fp);
    if (failed) {
        VLOG_ERR("failed to read [%s]", szFileArg);
        VLIB_ERR(VLIB_ERR_READ);
        return -1;
    }
    if (!found) {
        VLIB_ERR(VLIB_ERR_NOT_FOUND);
        return -1;
    }
    return 0;
}

int LayerGet(const char *szFile, const VSPACE_LAYER_QUERY *pQuery, PVLIB_SZHASH *ppMap, VSPACE_LAYER_ITEM **ppItems)
{
    std::string file = velm::HostPath(szFile);
    std::string status;
    if (file == vlib::rooted(velm::kVSpaceStatusFile) && !velm::VSpaceStatusPath(status))
        return -1;
    /* Read by its path only as a file of ours, which nobody else can replace. */
    int ours = VLIBCFileIsRootOwned(file.c_str());
    if (ours <= 0) {
        if (ours == 0)
            VLIB_ERR(VLIB_ERR_NOT_FOUND);
        return -1;
    }
    FILE *lock = nullptr;
    if (VELMVSpaceLayerLock(VSPACE_LOCK_SHARED, &lock) < 0) {
        // Differs from VLIB_ERR_NOT_FOUND, so a busy lock is not taken for a space without layers.
        VLIB_ERR(VLIB_ERR_LOCK_BUSY);
        return -1;
    }
    std::string entry;
    std::string uuid;
    int rc = pQuery->szKey ? ByKey(file, szFile, pQuery->szKey, entry)
                           : BySpace(file, szFile, pQuery->szSpacePath, entry, uuid);
    VELMVSpaceLayerUnlock(&lock);
    if (rc < 0)
        return -1;
    if (VELMVSpaceLayerEntryParse(entry.c_str(), ppMap, ppItems) < 0)
        return -1;
    // A lookup by key leaves uuid empty, which VSpaceValue reads as absent.
    if (ppMap && VLIBCSzHashSetValue(ppMap, "UUID", uuid.c_str()) < 0)
        return -1;
    return 0;
}

}  // namespace

int VELMVSpaceLayerGet(const char *szFile, VSPACE_LAYER_QUERY *pQuery, PVLIB_SZHASH *ppMap,
                       VSPACE_LAYER_ITEM **ppItems)
{
    if (!szFile || !pQuery || (!pQuery->szKey && !pQuery->szSpacePath) || (ppMap && !*ppMap)) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    try {
        return LayerGet(szFile, pQuery, ppMap, ppItems);
    } catch (const std::bad_alloc &) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return -1;
    }
}
