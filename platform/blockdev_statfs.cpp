/*
 * Wraps statfs so that a non-zero type declared for the path replaces f_type, while the other
 * fields stay the kernel's.
 */
#include <errno.h>
#include <sys/vfs.h>

#include "fs_kind_sim.hpp"
#include "platform/blockdev.h"

int PLATStatfs(const char *szPath, struct statfs *pStat)
{
    if (!szPath || !pStat) {
        errno = EINVAL;
        return -1;
    }
    if (statfs(szPath, pStat) != 0)
        return -1;
    if (unsigned long magic = velmplat::DeclaredFsMagic(szPath))
        pStat->f_type = (__fsword_t)magic;
    return 0;
}
