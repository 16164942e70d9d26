/*
 * Reads the first line of a file into the caller's buffer and cuts it at the first CR or LF. An
 * empty file counts as a read error.
 */
#include <stdio.h>
#include <string.h>

#include "raid_int.hpp"
#include "vlib/error.h"
#include "vlib/log.h"

int velm::RaidSysfsLineRead(const char *szPath, char *szBuf, int cbBuf)
{
    // One byte would hold only the terminator, so at least two are required.
    if (!szPath || !szBuf || cbBuf <= 1) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    FILE *fp = fopen(szPath, "re");
    if (!fp) {
        VLOG(LOG_DEBUG, "Failed to fopen %s, errno=%m", szPath);
        VLIB_ERR(VLIB_ERR_OPEN);
        return -1;
    }
    bool ok = fgets(szBuf, cbBuf, fp) != nullptr;
    fclose(fp);
    if (!ok) {
        VLOG(LOG_DEBUG, "Failed to fgets %s, errno=%m", szPath);
        VLIB_ERR(VLIB_ERR_READ);
        return -1;
    }
    szBuf[strcspn(szBuf, "\r\n")] = '\0';
    return 0;
}
