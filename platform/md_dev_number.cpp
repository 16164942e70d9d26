/*
 * Finds an array's device numbers. KindOf sorts the descriptor: a simulated array answers from its
 * settings, and other accepted kinds must be block devices according to fstat.
 */
#include <errno.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include "md_sim.hpp"
#include "platform/md.h"

int PlatMdDevNumber(int fd, unsigned *pMajor, unsigned *pMinor)
{
    if (!pMajor || !pMinor) {
        errno = EFAULT;
        return -1;
    }
    int number = -1;
    platmd::Kind kind = platmd::KindOf(fd, number);
    if (kind == platmd::Kind::Bad)
        return -1;
    if (kind == platmd::Kind::Simulated) {
        // The defaults let array 3 answer MD_MAJOR and 3 when its settings give no numbers.
        platmd::Settings s = platmd::Load(number, platmd::Readings(number));
        *pMajor = (unsigned)s.Unsigned("dev_major", MD_MAJOR);
        *pMinor = (unsigned)s.Unsigned("dev_minor", (uint64_t)number);
        return 0;
    }
    struct stat st;
    if (fstat(fd, &st) != 0)
        return -1;
    if (!S_ISBLK(st.st_mode)) {
        errno = ENOTTY;
        return -1;
    }
    *pMajor = major(st.st_rdev);
    *pMinor = minor(st.st_rdev);
    return 0;
}
