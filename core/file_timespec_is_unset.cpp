// Seconds 0 or -1 stand for "no time held".
#include "vlib/fileutil.h"

int VLIBCFileTimespecIsUnset(const struct timespec *t)
{
    return t->tv_sec == 0 || t->tv_sec == -1 ? 1 : 0;
}
