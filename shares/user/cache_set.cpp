#include "cache_set.hpp"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "vlib/log.h"

namespace velm {

static VLIB_BDB *OpenCacheFile(const std::string &path, int flags, int dup, bool isPrivate)
{
    return isPrivate ? VLIBCBdbOpenPrivate(path.c_str(), flags, dup)
                     : VLIBCBdbOpen(path.c_str(), flags, dup);
}

VLIB_BDB *CacheOpenLive(const std::string &path, int dup, bool isPrivate)
{
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) {
        VLIB_ERR(VLIB_ERR_NO_FILE);
        return nullptr;
    }
    if (!S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
        VLOG_ERR("[%s] is not a cache file of this system, refused.", path.c_str());
        VLIB_ERR(VLIB_ERR_ACCESS);
        return nullptr;
    }
    return OpenCacheFile(path, O_RDWR, dup, isPrivate);
}

VLIB_BDB *CacheCreateExclusive(const std::string &path, int dup, bool isPrivate)
{
    struct stat st;
    if (lstat(path.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode) || st.st_uid != geteuid() || st.st_nlink != 1) {
            VLOG_ERR("[%s] already exists, refused.", path.c_str());
            VLIB_ERR(VLIB_ERR_ACCESS);
            return nullptr;
        }
        unlink(path.c_str());
    }
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                  isPrivate ? 0600 : 0644);
    if (fd < 0) {
        VLOG_ERR("errno=%d/%m, cannot create [%s].", errno, path.c_str());
        VLIB_ERR(errno == EEXIST ? VLIB_ERR_ACCESS : VLIB_ERR_OPEN);
        return nullptr;
    }
    close(fd);
    /* The empty file is ours alone; the database takes it over from its first byte. */
    return OpenCacheFile(path, O_RDWR | O_CREAT | O_TRUNC, dup, isPrivate);
}

int CacheStatErrCode(int err)
{
    switch (err) {
    case EACCES:
        return VLIB_ERR_ACCESS;
    case ENOMEM:
        return VLIB_ERR_NO_MEMORY;
    case ENOENT:
        return VELM_ERR_NO_SOURCE;
    default:
        return VLIB_ERR_STAT;
    }
}

}  // namespace velm
