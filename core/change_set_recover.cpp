/*
 * Settles the change a leftover journal describes, under the lock asked for: 0 without a journal,
 * 1 once ChangeSetUndo succeeds, -1 otherwise.
 */
#include <errno.h>
#include <sys/stat.h>

#include <new>
#include <string>

#include "change_set_int.hpp"
#include "vlib/error.h"
#include "vlib/filelock.h"
#include "vlib/log.h"

int VLIBCChangeSetRecover(const char *szJournal, unsigned int lockRequest, int timeoutSec)
{
    VLIB_CHECK_ARG(nullptr != szJournal, -1);
    VLIB_CHECK_ARG('\0' != *szJournal, -1);
    struct stat st;
    if (lstat(szJournal, &st) != 0 && errno == ENOENT)
        return 0;
    if (lockRequest && VLIBCFileLock(lockRequest, timeoutSec) != 0)
        return -1;
    int rc;
    // Caught here so that the lock is still released below when memory runs out.
    try {
        rc = vlib::ChangeSetUndo(szJournal);
    } catch (const std::bad_alloc &) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        rc = -1;
    }
    if (lockRequest)
        VLIBCFileUnlock(vlib::LockMask(lockRequest));
    return rc == 0 ? 1 : -1;
}
