// A creation time for files whose file system holds none: the earliest of the
// change, modification and access times, ignoring an access time that is unset.
#include "vlib/fileutil.h"

static struct timespec ToTimespec(const VELMSTAT_TIME &t)
{
    struct timespec ts;
    ts.tv_sec = t.tv_sec;
    ts.tv_nsec = t.tv_nsec;
    return ts;
}

void VLIBCFileCrTimeDerive(struct timespec *pOut, const VELMSTAT *pSt)
{
    if (!pOut || !pSt)
        return;
    struct timespec a = ToTimespec(pSt->st_atim);
    struct timespec m = ToTimespec(pSt->st_mtim);
    struct timespec c = ToTimespec(pSt->st_ctim);
    struct timespec cm = VLIBCFileTimespecCompare(&c, &m) < 0 ? c : m;
    struct timespec all = VLIBCFileTimespecCompare(&cm, &a) < 0 ? cm : a;
    *pOut = VLIBCFileTimespecIsUnset(&all) ? cm : all;
}
