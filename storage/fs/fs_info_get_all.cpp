/*
 * Builds records for the listed paths in one walk over the mount table, matching each entry to a
 * list item. The result array runs parallel to the list, with null where no record could be made,
 * and the return value counts the records present. The caller owns both the array and the records;
 * after -1 there is nothing to free.
 */
#include <stdlib.h>
#include <string.h>
#include <sys/vfs.h>

#include <stdio.h>

#include "fs_int.hpp"
#include "platform/blockdev.h"
#include "storage_int.hpp"
#include "velm/fs.h"
#include "vlib/log.h"

namespace {

// Finds the list item equal to dir, starting at *pos and wrapping once, so a list
// in mount-table order is matched in one pass.
int FindFrom(const VLIB_SZLIST *pList, const std::string &dir, int &pos)
{
    int n = pList->nItem;
    for (int k = 0; k < n; ++k) {
        // With four items and pos 3 the order is 3, 0, 1, 2.
        int i = (pos + k) % n;
        const char *item = VLIBCSzListGet(pList, i);
        if (item && velm::SysPath(item) == dir) {
            // Left on the match, not after it, so another mount on the same path is found at the
            // first try.
            pos = i;
            return i;
        }
    }
    return -1;
}

void FreeAll(FS_INFO **rgp, int n)
{
    // Slots without a record are null, which free accepts.
    for (int i = 0; i < n; ++i)
        VELMFSInfoFree(rgp[i]);
    free(rgp);
}

}  // namespace

int FSInfoGetAll(VLIB_SZLIST *pList, FS_INFO ***prgpRecords)
{
    if (!pList || !prgpRecords) {
        VLOG_ERR("null input found in FSInfoGetAll()");
        return -1;
    }
    *prgpRecords = nullptr;
    velm::MountTable table;
    if (!table.IsOpen()) {
        VLOG_ERR("Failed to open /proc/mounts, errno=%m");
        return -1;
    }
    int n = pList->nItem;
    // At least one slot is asked for, because calloc of nothing may return null and an empty list
    // would then look like lack of memory.
    FS_INFO **rgp = (FS_INFO **)calloc(n > 0 ? n : 1, sizeof(FS_INFO *));
    if (!rgp) {
        VLOG_ERR("Failed to calloc for FS_INFO pointer array");
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return -1;
    }
    int pos = 0;
    velm::MountEntry ent;
    while (n > 0 && table.Next(ent)) {
        int i = FindFrom(pList, ent.dir, pos);
        if (i < 0)
            continue;
        const char *path = VLIBCSzListGet(pList, i);
        // A path mounted more than once keeps the record of its last entry.
        VELMFSInfoFree(rgp[i]);
        // Cleared before a new record is tried, so that neither a failed statfs nor FreeAll leaves
        // or meets a freed pointer here.
        rgp[i] = nullptr;
        FS_INFO *rec = (FS_INFO *)calloc(1, sizeof(FS_INFO));
        if (!rec) {
            VLOG_ERR("Failed to calloc for %s", path);
            VLIB_ERR(VLIB_ERR_NO_MEMORY);
            FreeAll(rgp, n);
            return -1;
        }
        snprintf(rec->szMountPath, sizeof(rec->szMountPath), "%s", path);
        snprintf(rec->szDevPath, sizeof(rec->szDevPath), "%s", ent.device.c_str());
        // The mount table puts ro or rw first among the options, so two characters decide:
        // "ro,noatime" is read-only.
        rec->access = ent.opts.compare(0, 2, "ro") == 0 ? FS_ACCESS_RO : FS_ACCESS_RW;
        struct statfs st;
        if (PLATStatfs(velm::HostPath(path).c_str(), &st) != 0) {
            VLOG_ERR("Failed to statfs %s", path);
            VELMFSInfoFree(rec);
            continue;
        }
        rec->ullAvailBytes = (uint64_t)st.f_bavail * (uint64_t)st.f_bsize;
        rec->ullTotalBytes = (uint64_t)st.f_blocks * (uint64_t)st.f_bsize;
        // The ext family shares one statfs magic, so ext4 can only be told by the type name in the
        // mount table.
        rec->fsType = ent.type == "ext4" ? FS_TYPE_EXT4
                                         : velm::FSTypeCodeByMagic((unsigned long)(uint32_t)st.f_type);
        if (rec->fsType < 0) {
            VELMFSInfoFree(rec);
            continue;
        }
        rgp[i] = rec;
    }
    int made = 0;
    for (int i = 0; i < n; ++i)
        made += rgp[i] != nullptr;
    *prgpRecords = rgp;
    return made;
}
