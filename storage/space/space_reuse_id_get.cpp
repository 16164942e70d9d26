/*
 * Copies one unused space name into the caller's buffer. The name belongs to a temporary list, so
 * it is copied before the list is freed, and szBuf is written only on success.
 */
#include <string.h>

#include "velm/space_ops.h"
#include "vlib/error.h"
#include "vlib/log.h"

int VELMSpaceReuseIdGet(char *szBuf, int cbBuf)
{
    if (!szBuf || cbBuf < 1) {
        VLOG_ERR("Bad parameters");
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    PVLIB_SZLIST names = VLIBCSzListAlloc(128);
    if (!names) {
        VLOG_ERR("Failed to allocate list, errno=%X", VLIBCErrGet());
        return -1;
    }
    int rc = -1;
    const char *szName = nullptr;
    if (VELMSpacePathUnusedGet(SPACE_NAME_REUSE, 1, &names) != 0) {
        VLOG_ERR("failed to find RAID path");
    } else if (!(szName = VLIBCSzListGet(names, 0))) {
        VLOG_ERR("failed to get unused ID from list");
    } else if (strlen(szName) >= (size_t)cbBuf) {
        // A cut identifier would be another space's.
        VLOG_ERR("failed to get unused ID from list");
        VLIB_ERR(VLIB_ERR_BUFFER_SMALL);
    } else {
        // The terminator fits too: with cbBuf 8 a name of 7 characters gets here, one of 8 does
        // not.
        strcpy(szBuf, szName);
        rc = 0;
    }
    VLIBCSzListFree(names);
    return rc;
}
