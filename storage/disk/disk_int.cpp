// Helpers shared by the disk functions: device opening and the swap list.
#include <fcntl.h>
#include <stdio.h>

#include <string>

#include "disk_int.hpp"
#include "storage_int.hpp"
#include "velm/disk.h"
#include "vlib/log.h"
#include "vlib/strutil.h"

namespace velm {

int DiskDeviceOpen(const char *szDevPath, int flags)
{
    std::string host = HostPath(szDevPath);
    return open(host.c_str(), flags | O_CLOEXEC);
}

int DiskSwapIndex(const char *szDisk, int *pIdx)
{
    DISK_PATH_INFO info;
    if (VELMDiskPathParse(szDisk, &info) != 0) {
        VLOG_ERR("Failed to parse disk %s topology", szDisk);
        return -1;
    }
    if (info.cnrType != DISK_CNR_INTERNAL)
        return 0;
    *pIdx = info.diskIdx;
    return 1;
}

int DiskSwapSplit(const char *szValue, PVLIB_SZLIST *ppList)
{
    // The cache copy may end in a line feed; it separates like a blank.
    if (VLIBCStrTok(szValue, " \n", ppList) < 0) {
        VLOG_ERR("Key token failed, %s", szValue);
        return -1;
    }
    return 0;
}

}  // namespace velm
