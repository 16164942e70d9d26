// Releases one hold of every named lock in the mask; the flock goes with the last hold.
#include <sys/file.h>

#include "vlib/error.h"
#include "vlib/filelock.h"

int VLIBCFileUnlock(unsigned int mask)
{
    int rc = 0;
    for (VLIB_FILE_LOCK *e = gFileLockTable; e->bit; ++e) {
        if (!(mask & e->bit) || !e->fp)
            continue;
        if (e->refCount > 1) {
            --e->refCount;
            continue;
        }
        if (flock(fileno(e->fp), LOCK_UN) != 0) {
            VLIB_ERR(VLIB_ERR_LOCK_RELEASE);
            rc = -1;
        }
        if (fclose(e->fp) != 0)
            rc = -1;
        e->fp = nullptr;
        e->refCount = 0;
    }
    return rc;
}
