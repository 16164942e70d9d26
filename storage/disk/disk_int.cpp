// Helpers shared by the disk functions: device opening and the swap list.
#include <fcntl.h>
#include <stdio.h>
#include <string.h>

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
    // Close-on-exec keeps the descriptor out of programs this process starts.
    return open(host.c_str(), flags | O_CLOEXEC);
}

const char *DiskBaseName(const char *szPath)
{
    const char *slash = strrchr(szPath, '/');
    // A path that ends in '/' gives the empty text.
    return slash ? slash + 1 : szPath;
}

std::string GlobEscaped(const char *szText)
{
    std::string out;
    for (const char *p = szText; *p; ++p) {
        // glob takes a backslash as an escape unless GLOB_NOESCAPE is set, so the text sd[a]
        // becomes sd\[a\].
        if (strchr("*?[]\\", *p))
            out += '\\';
        out += *p;
    }
    return out;
}

bool FirstLineRead(const std::string &hostPath, char *szBuf, int cb)
{
    FILE *fp = fopen(hostPath.c_str(), "re");
    if (!fp)
        return false;
    // At an immediate end of file fgets leaves the buffer as it was, so it is emptied here. A read
    // error looks the same to the caller: "" and true.
    if (!fgets(szBuf, cb, fp))
        szBuf[0] = '\0';
    fclose(fp);
    return true;
}

int DiskSwapIndex(const char *szDisk, int *pIdx)
{
    DISK_PATH_INFO info;
    if (VELMDiskPathParse(szDisk, &info) != 0) {
        VLOG_ERR("Failed to parse disk %s topology", szDisk);
        return -1;
    }
    // *pIdx is written only for an internal disk. Partitions count as their disk: an internal
    // /dev/sdb3 gives index 2.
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
