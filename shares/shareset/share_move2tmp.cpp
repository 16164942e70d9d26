/*
 * Renames a share's folder into "@tmp" under the same root, keeping its relative path plus a time
 * suffix, and hands the new path back in the caller's buffer. ShareMoveAside checks the path,
 * prepares "@tmp", has AsideParentOpen walk to the target's parent, asks the optional callback,
 * then renames between two open folder descriptors. Extended attributes follow last. Removing the
 * folder or putting it back is left to the caller.
 */
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ea/ea_int.hpp"
#include "platform/clock.h"
#include "shareset_int.hpp"
#include "velm/ea.h"
#include "velm/volume.h"
#include "vlib/log.h"
#include "vlib/root.h"

using namespace velm::shareset;

namespace {

int MkdirCode(int err)
{
    return err == ENOSPC ? VLIB_ERR_NO_SPACE : err == EROFS ? VLIB_ERR_READONLY_FS : VELM_ERR_SHARE_MKDIR;
}

/* The folder of a moved-aside path below "@tmp" (a nested share keeps the folders above
 * it), opened and made when missing, one component at a time: no link is followed, and
 * a folder found there is used only when it is ours and closed to others. A descriptor,
 * or -1 with the error set. */
int AsideParentOpen(const std::string &tmpDir, const std::string &parents)
{
    int fd = open(vlib::HostPath(tmpDir).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    std::string made = tmpDir;
    // With parents "a/b" the passes take "a" (0 to 1) and "b" (2 to 3), then at is 4 and the loop
    // ends. Empty parents yield "@tmp" itself.
    for (size_t at = 0; fd >= 0 && at < parents.size();) {
        size_t end = parents.find('/', at);
        if (end == std::string::npos)
            end = parents.size();
        const std::string name = parents.substr(at, end - at);
        at = end + 1;
        made += "/" + name;
        if (mkdirat(fd, name.c_str(), 0700) != 0 && errno != EEXIST) {
            int err = errno;
            VLOG_ERR("Failed to mkdir [%s], errno=%d/%m", made.c_str(), err);
            VLIB_ERR(MkdirCode(err));
            close(fd);
            return -1;
        }
        int next = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        close(fd);
        fd = next;
        struct stat st;
        // Mask 022 tests write access for group and others: 0755 passes, 0775 is refused.
        if (fd >= 0 && (fstat(fd, &st) != 0 || st.st_uid != geteuid() || (st.st_mode & 022) != 0)) {
            VLOG_ERR("[%s] is not a folder of ours: nothing is moved into it", made.c_str());
            close(fd);
            fd = -1;
        }
    }
    // Relies on the caller having cleared the error first; a stale code would be kept here as the
    // cause.
    if (fd < 0 && VLIBCErrGet() == 0)
        VLIB_ERR(VELM_ERR_SHARE_MOVE);
    return fd;
}

}  // namespace

int velm::shareset::ShareMoveAside(const char *szPath, char *szBuf, int cbBuf,
                                   const std::function<bool(const std::string &)> &before)
{
    if (!szPath || !szBuf || cbBuf <= 0) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    std::string path = vlib::SysPath(szPath);
    VOLUME_PATH_INFO info = {};
    if (VELMVolumePathParse(path.c_str(), &info) != 0) {
        VLIB_ERR(VELM_ERR_NO_COMPONENT);
        return -1;
    }
    std::string root;
    if (!PathIsCanonical(path.c_str(), false, &root))
        return -1;
    if (HasMountAtOrBelow(path.c_str())) {
        VLOG_ERR("A file system is mounted inside %s", path.c_str());
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    std::string tmpDir = root + "/@tmp";
    if (!IsFolder(vlib::HostPath(tmpDir)) && FolderMake(vlib::HostPath(tmpDir), kTmpMode) != 0) {
        int err = errno;
        VLOG_ERR("Failed to mkdir [%s], errno=%d/%m", tmpDir.c_str(), err);
        VLIB_ERR(err == ENOSPC ? VLIB_ERR_NO_SPACE : err == EROFS ? VLIB_ERR_READONLY_FS : VELM_ERR_SHARE_MKDIR);
        return -1;
    }
    FolderChmod(vlib::HostPath(tmpDir), kTmpMode);
    // Root "/v", path "/v/a/b" and time 1700 give "/v/@tmp/a/b.1700".
    std::string aside = tmpDir + path.substr(root.size()) + "." + std::to_string((long)PLATTimeNow());
    // Checked before the rename, so a buffer too small leaves the share in place. Later failures
    // empty the buffer again, so it names no path that was never filled.
    if (!CopyFits(szBuf, (size_t)cbBuf, aside))
        return -1;
    std::string from = vlib::HostPath(path), to = vlib::HostPath(aside);
    std::string rest = aside.substr(tmpDir.size() + 1);
    size_t slash = rest.rfind('/');
    VLIBCErrSet(0);
    int parentFd = AsideParentOpen(tmpDir, slash == std::string::npos ? "" : rest.substr(0, slash));
    if (parentFd < 0) {
        szBuf[0] = '\0';
        return -1;
    }
    // The callback learns the final path while the share still stands at its old place; returning
    // false cancels the move, though folders made under "@tmp" remain.
    if (before && !before(aside)) {
        close(parentFd);
        szBuf[0] = '\0';
        return -1;
    }
    std::string fromLeaf;
    int fromFd = velm::ea::WalkPathParent(from, fromLeaf);
    // Without a slash in rest, npos + 1 wraps to 0 and the whole of rest is the leaf name.
    int rc = fromFd >= 0 ? renameat(fromFd, fromLeaf.c_str(), parentFd, rest.substr(slash + 1).c_str()) : -1;
    if (fromFd >= 0)
        close(fromFd);
    int err = errno;
    close(parentFd);
    if (rc != 0) {
        VLIB_ERR(err == EROFS ? VLIB_ERR_READONLY_FS : VELM_ERR_SHARE_MOVE);
        szBuf[0] = '\0';
        return -1;
    }
    // The folder has already moved, so a failure here is logged and the call still succeeds.
    if (VELMEACopy(from.c_str(), to.c_str(), 1, 0, -1, -1, 0, 1) != 0)
        VLOG_ERR("Fail to move the EA of %s to %s.[0x%04X %s:%d]", path.c_str(), aside.c_str(), VLIBCErrGet(),
                 VLIBCErrFileGet(), VLIBCErrLineGet());
    return 0;
}

int VELMShareMove2Tmp(const char *szPath, char *szBuf, int cbBuf)
{
    return ShareMoveAside(szPath, szBuf, cbBuf, nullptr);
}
