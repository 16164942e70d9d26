#include <errno.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "velm/fs.h"
#include "velm/storage_err.h"
#include "vlib/log.h"

namespace {

struct MkdirRequest {
    bool replaceNonDir;
    bool setOwner;
    uid_t uid;
    gid_t gid;
    mode_t mode;
};

// Restores the file-creation mask when the call set it.
struct UmaskGuard {
    bool set = false;
    mode_t old = 0;
    ~UmaskGuard()
    {
        if (set)
            umask(old);
    }
};

int MakeDir(const char *szPrefix, const MkdirRequest &req)
{
    if (mkdir(szPrefix, req.mode) != 0) {
        VLIB_ERR(VELM_ERR_MKDIR);
        return -1;
    }
    if (req.setOwner && chown(szPrefix, req.uid, req.gid) != 0) {
        VLIB_ERR(VELM_ERR_MKDIR);
        return -1;
    }
    return 0;
}

// One prefix of the path: go on, create, or (when asked) replace what is in the way.
// With replaceNonDir a symbolic link is never followed: a link to a directory is
// refused, since replacing it would replace a directory and following it would
// create directories outside the path; any other link is removed itself (never
// what it points at) like a file in the way.
int Step(const char *szPrefix, bool last, const MkdirRequest &req)
{
    struct stat st;
    int rc = req.replaceNonDir ? lstat(szPrefix, &st) : stat(szPrefix, &st);
    if (rc != 0) {
        if (errno != ENOENT) {
            VLIB_ERR(VELM_ERR_MKDIR);
            return -1;
        }
        return MakeDir(szPrefix, req);
    }
    if (S_ISDIR(st.st_mode))
        return 0;
    struct stat target;
    bool linkToDir = S_ISLNK(st.st_mode) && stat(szPrefix, &target) == 0 && S_ISDIR(target.st_mode);
    if (!req.replaceNonDir || linkToDir) {
        VLIB_ERR(last ? VELM_ERR_NOT_DIR_LAST : VELM_ERR_NOT_DIR_INNER);
        errno = last ? EEXIST : ENOTDIR;
        return -1;
    }
    if (unlink(szPrefix) != 0) {
        VLIB_ERR(VELM_ERR_MKDIR);
        return -1;
    }
    return MakeDir(szPrefix, req);
}

}  // namespace

int VELMFSMkdirP(char *szPath, char **pszStopAt, int replaceNonDir, uid_t uid, gid_t gid,
                 mode_t mode)
{
    VLIB_CHECK_ARG(((void *)0) != szPath, -1);
    VLIB_CHECK_ARG(0 != *szPath, -1);
    std::string work;
    try {
        work = szPath;
    } catch (...) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return -1;
    }
    MkdirRequest req;
    req.replaceNonDir = replaceNonDir != 0;
    req.setOwner = uid != (uid_t)-1 || gid != (gid_t)-1;
    req.uid = uid != (uid_t)-1 ? uid : geteuid();
    req.gid = gid != (gid_t)-1 ? gid : getegid();
    UmaskGuard mask;
    if (mode == (mode_t)-1) {
        req.mode = 0777;
    } else {
        req.mode = mode;
        mask.old = umask(0);
        mask.set = true;
    }

    size_t len = work.size();
    while (len > 1 && work[len - 1] == '/')
        --len;  // a path ending in '/' ends at its last component
    size_t pos = work[0] == '/' ? 1 : 0;
    int result = 0;
    size_t stop = 0;
    while (pos < len) {
        size_t end = work.find('/', pos);
        if (end == std::string::npos || end > len)
            end = len;
        if (end > pos) {
            std::string prefix = work.substr(0, end);
            if (Step(prefix.c_str(), end == len, req) != 0) {
                result = -1;
                stop = end;
                break;
            }
        }
        pos = end + 1;
    }
    // On success the caller sees the end of the path (an empty string), trailing
    // slashes included.
    if (pszStopAt)
        *pszStopAt = szPath + (result == 0 ? work.size() : stop);
    return result;
}
