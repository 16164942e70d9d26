#include <errno.h>
#include <fcntl.h>
#include <string.h>

#include "ea_int.hpp"
#include "vlib/error.h"

using namespace velm::ea;

namespace {

/* Opens a companion relative to its "@eaDir" (and per-file directory) held open, which a
 * creating open makes when missing: a link planted at any of them is refused (errno EPERM,
 * never read as a missing companion). */
int OpenThrough(int type, const std::string &path, const std::string &companion, int flags)
{
    bool create = (flags & O_CREAT) != 0;
    CompanionDir ea, dir;
    int there = ea.Open(path, create);
    if (there == 1 && type == VELM_EA_TYPE_FILEDIR)
        there = ea.OpenSub(SplitPath(path).name, create, dir);
    if (there <= 0) {
        errno = there == 0 ? ENOENT : EPERM;
        return -1;
    }
    const CompanionDir &in = type == VELM_EA_TYPE_FILEDIR ? dir : ea;
    return in.OpenAt(companion.substr(companion.rfind('/') + 1), flags, 0777);
}

int EAOpen(int type, const char *szPath, const char *szSuffix, int flags)
{
    std::string companion;
    if (strchr(szSuffix, '/')) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        errno = ENOENT;
        return -1;
    }
    if (!CompanionPath(type, szPath, szSuffix, 4096, companion))
        return -1;
    if (type == VELM_EA_TYPE_FILEDIR)
        return OpenThrough(type, szPath, companion, flags);
    int fd = OpenThrough(type, szPath, companion, flags & ~O_CREAT);
    if (fd >= 0 || errno != ENOENT)
        return fd;
    if (VELMEAUpgrade(szPath, szSuffix) < 0)
        return -1;
    return OpenThrough(type, szPath, companion, flags);
}

/* The "._" file beside the file, walked with no link at any component and never waited on
 * when it is a FIFO; one opened for writing must have no second name. */
int AdOpen(const char *szPath, int flags)
{
    char ad[4096];
    if (VELMEAAdPath(szPath, ad, sizeof(ad)) != 0)
        return -1;
    int fd = WalkPath(ad, flags & ~(O_CREAT | O_TRUNC));
    if (fd < 0 && errno == ENOENT) {
        VLIB_ERR(VLIB_ERR_NO_FILE);
        errno = ENOENT;
    }
    return OneNameForWriting(fd, flags, ad);
}

}  // namespace

int VELMEAOpen(int type, const char *szPath, const char *szSuffix, int openFlags, int kind)
{
    if (!szPath || !*szPath || (kind == VELM_EA_KIND_COMPANION && !szSuffix)) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        errno = ENOENT;
        return -1;
    }
    try {
        if (kind == VELM_EA_KIND_COMPANION)
            return EAOpen(type, szPath, szSuffix, openFlags);
        if (kind == VELM_EA_KIND_AD)
            return AdOpen(szPath, openFlags);
    } catch (...) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return -1;
    }
    VLIB_ERR(VLIB_ERR_BAD_PARAM);
    return -1;
}
