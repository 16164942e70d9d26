// For forked children: drop this process's copies of the lock files without releasing
// the flocks, which the parent still holds through the same open files.
#include "vlib/filelock.h"

int VLIBCFileLockCloseAll(void)
{
    int rc = 0;
    for (VLIB_FILE_LOCK *e = gFileLockTable; e->bit; ++e) {
        if (e->fp && fclose(e->fp) != 0)
            rc = -1;
        e->fp = nullptr;
        e->refCount = 0;
    }
    return rc;
}
