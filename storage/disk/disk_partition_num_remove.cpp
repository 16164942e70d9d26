/*
 * Copies a device path up to its first digit, 0 included, so /dev/sda3 becomes /dev/sda and
 * /dev/md0 becomes /dev/md.
 */
#include <string.h>

#include "velm/disk.h"
#include "vlib/log.h"

int VELMDiskPartitionNumRemove(const char *szPartPath, char *szDiskPath, int cbDiskPath)
{
    if (!szPartPath || !szDiskPath || cbDiskPath <= 0) {
        VLIBCLog(LOG_DEBUG, "%s:%d Bad parameters", VLIB_SRC_FILE, __LINE__);
        return -1;
    }
    size_t len = strlen(szPartPath);
    // Asks for room for the whole input, so the shorter result and its NUL are sure to fit.
    if ((size_t)cbDiskPath < len + 1) {
        VLOG_ERR("buffer size of szDiskPath should be longer than string length of szPartPath");
        return -1;
    }
    size_t keep = strcspn(szPartPath, "0123456789");
    memcpy(szDiskPath, szPartPath, keep);
    szDiskPath[keep] = '\0';
    return 0;
}
