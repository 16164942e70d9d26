/*
 * Finds an array's UUID by reading the superblock of the first disk in its member list. The result
 * is 1 with the UUID copied, 0 with szUUID untouched when VELMRaidInfoGet returns 0, and -1 on
 * failure.
 */
#include <string.h>

#include "velm/raid.h"
#include "velm/storage_err.h"
#include "vlib/error.h"
#include "vlib/log.h"

int VELMRaidUUIDGet(const char *szPath, char *szUUID, int cbUUID)
{
    if (!szPath || !szUUID || cbUUID <= 0) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    RAID_INFO *info = nullptr;
    int rc = VELMRaidInfoGet(szPath, &info);
    if (rc < 0) {
        VLOG_ERR("Failed to get RAID info [%s], ret = %d", szPath, rc);
        return -1;
    }
    if (rc == 0)
        return 0;
    if (!info->pDisks) {
        VELMRaidInfoFree(info);
        VLIB_ERR(VELM_ERR_MD_NO_MEMBER);
        return -1;
    }
    RAID_SUPERBLOCK sb;
    memset(&sb, 0, sizeof(sb));
    rc = VELMRaidSuperblockGet(info->pDisks->szDevPath, &sb);
    if (rc != 1) {
        // The message uses the disk path owned by info, so it has to come before the free.
        VLOG_ERR("Disk [%s] in RAID [%s] has no RAID superblock, ret=%d", info->pDisks->szDevPath, szPath, rc);
        VELMRaidInfoFree(info);
        if (rc == 0)
            VLIB_ERR(VLIB_ERR_NOT_FOUND);
        return -1;
    }
    VELMRaidInfoFree(info);
    // A super block read without its UUID was cut short.
    if (!sb.szUUID[0]) {
        VLOG_ERR("RAID [%s] has a super block without UUID", szPath);
        VLIB_ERR(VLIB_ERR_MALFORMED);
        return -1;
    }
    // Equal lengths fail too, because the terminator needs a byte: 36 characters take a cbUUID of
    // at least 37.
    if (strlen(sb.szUUID) >= (size_t)cbUUID) {
        VLIB_ERR(VLIB_ERR_BUFFER_SMALL);
        return -1;
    }
    strcpy(szUUID, sb.szUUID);
    return 1;
}
