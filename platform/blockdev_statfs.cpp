#include <errno.h>
#include <sys/vfs.h>

#include "platform/blockdev.h"

int PLATStatfs(const char *szPath, struct statfs *pStat)
{
    if (!szPath || !pStat) {
        errno = EINVAL;
        return -1;
    }
    return statfs(szPath, pStat);
}
