/*
 * Copies the host name, cut at its first dot, into the caller's buffer under a shared lock: 1 for
 * a name, 0 for an empty one, -1 on failure.
 */
#include <errno.h>
#include <string.h>
#include <unistd.h>

#include "velm/net.h"
#include "vlib/error.h"
#include "vlib/filelock.h"

namespace {
constexpr unsigned kLockHost = 0x100;
}

// The name is built in 64 bytes, so szBuf needs room for up to 64.
int VELMLnxGetHostname(char *szBuf)
{
    if (!szBuf) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    if (VLIBCFileLock(kLockHost | VLIB_FILE_LOCK_SH | VLIB_FILE_LOCK_NB, 5) != 0) {
        VLIB_ERR(VLIB_ERR_LOCK_BUSY);
        return -1;
    }
    char szName[64] = "";
    // errno is tested even when gethostname succeeds, so an old ENAMETOOLONG must not be left in
    // it.
    errno = 0;
    int rc;
    if (gethostname(szName, sizeof(szName)) != 0 || errno == ENAMETOOLONG) {
        VLIB_ERR(VLIB_ERR_PARSE);
        rc = -1;
    } else {
        szName[sizeof(szName) - 1] = '\0';
        szName[strcspn(szName, ".")] = '\0';
        memcpy(szBuf, szName, strlen(szName) + 1);
        rc = szName[0] ? 1 : 0;
    }
    VLIBCFileUnlock(kLockHost);
    return rc;
}
