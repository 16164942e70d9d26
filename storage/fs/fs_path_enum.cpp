/*
 * Appends the mount point of every mount entry that passes an optional filter to the caller's
 * list, in the order of the mount table. The list must exist beforehand, and when a push fails the
 * earlier entries are not taken back out.
 */
#include "storage_int.hpp"
#include "velm/fs.h"
#include "vlib/log.h"

namespace {

bool Passes(const FS_PATH_FILTER *pFilter, const velm::MountEntry &ent)
{
    if (!pFilter)
        return true;
    // Compared as text, not by component: the prefix "/volume1" also lets "/volume10" through.
    if (pFilter->szPrefix && ent.dir.rfind(pFilter->szPrefix, 0) != 0)
        return false;
    if (pFilter->flags == 0)
        return true;
    // The mount options begin with ro or rw, so a later option such as "errors=remount-ro" does
    // not count.
    bool ro = ent.opts.rfind("ro", 0) == 0;
    bool rw = ent.opts.rfind("rw", 0) == 0;
    return (ro && (pFilter->flags & FS_PATH_FILTER_RO)) || (rw && (pFilter->flags & FS_PATH_FILTER_RW));
}

}  // namespace

int VELMFSPathEnum(const FS_PATH_FILTER *pFilter, VLIB_SZLIST **ppList)
{
    if (!ppList || !*ppList) {
        VLIBCLog(LOG_DEBUG, "%s:%d bad parameter", VLIB_SRC_FILE, __LINE__);
        return -1;
    }
    velm::MountTable table;
    if (!table.IsOpen()) {
        VLIBCLog(LOG_DEBUG, "%s:%d Failed to open /proc/mounts, errno=%m", VLIB_SRC_FILE, __LINE__);
        return -1;
    }
    velm::MountEntry ent;
    while (table.Next(ent)) {
        if (!Passes(pFilter, ent))
            continue;
        if (VLIBCSzListPush(ppList, ent.dir.c_str()) < 0)
            return -1;
    }
    return 0;
}
