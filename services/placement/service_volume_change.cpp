#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <string>

#include "placement_int.hpp"
#include "services_int.hpp"
#include "velm/fs.h"
#include "velm/service.h"
#include "velm/share_set.h"
#include "vlib/error.h"
#include "vlib/log.h"
#include "vlib/proc_run.hpp"
#include "vlib/root.h"
#include "vlib/syncfs.hpp"
#include "vlib/walk.hpp"

namespace {

const uid_t kDataUid = 1024;
const gid_t kDataGid = 100;
const int kVolumeTypeOther = 16;

/* Where the data lies on each volume: the folder, below the middle folder when one is. */
struct MovePaths {
    std::string folder, middle, oldPath, newPath;
};

bool PathsMake(const VELM_SERVICE_INFO &serv, const std::string &oldVol, const std::string &newVol, MovePaths &m)
{
    std::string name = velm::FieldText(serv.szName);
    if (serv.dataKind == VELM_SERVICE_DATA_HIDDEN) {
        m.folder = "@" + name;
    } else {
        m.folder = name;
        m.middle = "@database";
    }
    std::string rel = m.middle.empty() ? m.folder : m.middle + "/" + m.folder;
    m.oldPath = oldVol + "/" + rel;
    m.newPath = newVol + "/" + rel;
    if (m.oldPath.size() > VELM_SERVICE_MOVE_PATH_MAX || m.newPath.size() > VELM_SERVICE_MOVE_PATH_MAX) {
        VLIB_ERR(VELM_ERR_SERVICE_PATH_LONG);
        return false;
    }
    // The data is copied, renamed and removed only as the service's own folders.
    if (name.empty() || !velm::ServicePathBelowVolume(m.oldPath, true) ||
        !velm::ServicePathBelowVolume(m.newPath, true)) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        VLOG_ERR("Invalid data paths of service %s: %s, %s", name.c_str(), m.oldPath.c_str(), m.newPath.c_str());
        return false;
    }
    return true;
}

bool MiddlePrepare(const std::string &newVol, const std::string &middle)
{
    std::string dir = vlib::HostPath(newVol + "/" + middle);
    if (VELMFSMkdirP(dir.data(), nullptr, 0, kDataUid, kDataGid, 0755) != 0) {
        VLOG_ERR("Failed to prepare dir [%s] [0x%04X %s:%d]", dir.c_str(), VLIBCErrGet(), VLIBCErrFileGet(),
                 VLIBCErrLineGet());
        return false;
    }
    return true;
}

bool RemoveOk(const std::string &path)
{
    int rc = velm::ServiceRemoveTree("-rf", path);
    if (rc != 0) {
        VLIB_ERR(VELM_ERR_SERVICE_RMDIR);
        VLOG_ERR("Execute [rm -rf %s] failed, %m[0x%04X %s:%d]", path.c_str(), VLIBCErrGet(), VLIBCErrFileGet(),
                 VLIBCErrLineGet());
        return false;
    }
    return true;
}

/* "@tmp" of the new path's volume, and the staging path in it. */
bool StagingOf(const std::string &newPath, std::string &tmpDir, std::string &staging)
{
    VOLUME_PATH_INFO root;
    if (VELMVolumePathParse(newPath.c_str(), &root) != 0) {
        VLOG_ERR("Get Volume number failed.");
        return false;
    }
    tmpDir = std::string(root.szVolPath) + "/@tmp";
    staging = tmpDir + newPath.substr(newPath.rfind('/'));
    return true;
}

/* The staging folder in "@tmp", which everyone may write: made afresh here once whatever
 * stood at its name is gone, and held by descriptor, so that the copy goes into it (never
 * through a link or into a folder someone else put there) whatever its name leads to. */
bool StagingMake(int tmpFd, const std::string &leaf, const std::string &staging, vlib::UniqueFd &fd)
{
    if (!RemoveOk(staging))
        return false;
    if (mkdirat(tmpFd, leaf.c_str(), 0700) != 0) {
        VLIB_ERR(errno == ENOSPC ? VLIB_ERR_NO_SPACE : errno == EROFS ? VLIB_ERR_READONLY_FS : VELM_ERR_SHARE_MKDIR);
        VLOG_ERR("mkdir tmp dir failed [%s], %m", staging.c_str());
        return false;
    }
    fd = vlib::UniqueFd(vlib::WalkOpenAt(tmpFd, leaf, O_RDONLY | O_DIRECTORY, 0, vlib::kWalkOurs));
    return fd.Ok();
}

/* Moves the staging folder to the new path. What is moved must be that folder: anything
 * else swapped in at its name is moved back out and the move refused. */
bool StagingPlace(int tmpFd, const std::string &leaf, int stagingFd, const MovePaths &m,
                  const std::string &staging)
{
    std::string newLeaf;
    vlib::UniqueFd parent(vlib::WalkParent(vlib::HostPath(m.newPath), newLeaf));
    if (!parent.Ok() || renameat(tmpFd, leaf.c_str(), parent.Get(), newLeaf.c_str()) != 0) {
        VLIB_ERR(errno == EROFS ? VLIB_ERR_READONLY_FS : VLIB_ERR_RENAME);
        VLOG_ERR("Rename from %s to %s failed, %m", staging.c_str(), m.newPath.c_str());
        return false;
    }
    struct stat moved, ours;
    if (fstatat(parent.Get(), newLeaf.c_str(), &moved, AT_SYMLINK_NOFOLLOW) == 0 && fstat(stagingFd, &ours) == 0 &&
        moved.st_dev == ours.st_dev && moved.st_ino == ours.st_ino)
        return true;
    renameat(parent.Get(), newLeaf.c_str(), tmpFd, leaf.c_str());
    VLIB_ERR(VLIB_ERR_ACCESS);
    VLOG_ERR("Rename from %s to %s refused: the staging folder was replaced", staging.c_str(), m.newPath.c_str());
    return false;
}

/* A database folder on an internal volume: copied into "@tmp" of the new volume and
 * renamed into place, so that a failed copy never leaves a half database there. */
bool DatabaseMove(const MovePaths &m, const std::string &tmpDir,
                  const std::string &staging)
{
    std::string leaf = staging.substr(staging.rfind('/') + 1);
    std::string tmpLeaf;
    vlib::UniqueFd volFd(vlib::WalkParent(vlib::HostPath(tmpDir), tmpLeaf));
    // A link in place of "@tmp" would take the removal and the copy elsewhere.
    vlib::UniqueFd tmpFd(volFd.Ok() ? vlib::WalkMakeDirAt(volFd.Get(), tmpLeaf, 0777) : -1);
    if (!tmpFd.Ok()) {
        VLIB_ERR(errno == ENOSPC ? VLIB_ERR_NO_SPACE : errno == EROFS ? VLIB_ERR_READONLY_FS : VELM_ERR_SHARE_MKDIR);
        VLOG_ERR("mkdir tmp dir failed [%s], %m", tmpDir.c_str());
        return false;
    }
    vlib::UniqueFd stagingFd;
    if (!StagingMake(tmpFd.Get(), leaf, staging, stagingFd))
        return false;
    // The old copy is read through its descriptor, walked from its volume's root: a link
    // another user swapped in above it would have root copy its own files onto the volume.
    vlib::UniqueFd oldFd(velm::ServiceFolderOpen(m.oldPath));
    if (!oldFd.Ok() ||
        vlib::RunRooted("/bin/cp", "-a", (vlib::FdPath(oldFd.Get()) + "/.").c_str(),
                        vlib::FdPath(stagingFd.Get()).c_str()) != 0) {
        VLIB_ERR(VELM_ERR_SHARE_COPY);
        VLOG_ERR("Execute [cp -a %s %s] failed, %m[0x%04X %s:%d]", m.oldPath.c_str(), staging.c_str(),
                 VLIBCErrGet(), VLIBCErrFileGet(), VLIBCErrLineGet());
        return false;
    }
    if (!StagingPlace(tmpFd.Get(), leaf, stagingFd.Get(), m, staging))
        return false;
    // The link, and then the old copy, go over only once the new one is durable.
    if (!vlib::SyncFileSystem(vlib::HostPath(m.newPath))) {
        VLOG_ERR("%s is not durable: the old copy stays", m.newPath.c_str());
        return false;
    }
    return true;
}

/* Whether the service's link names path. */
bool LinkNames(const VELM_SERVICE_INFO &serv, const std::string &path)
{
    char target[sizeof(serv.szLinkTarget)];
    ssize_t n = readlink(vlib::rooted(serv.szLinkPath).c_str(), target, sizeof(target));
    return n >= 0 && (size_t)n < sizeof(target) && path.compare(0, std::string::npos, target, (size_t)n) == 0;
}

/* The new copy, whole and durable at its place, takes the old folder's mode (the share move
 * opens a share's folder to everyone), then the service's link (renewed durably), and only
 * then the old copy goes: a cut while it is removed leaves the link on the whole new copy,
 * and a retry on the new volume finds the move done. A link that cannot be renewed takes
 * the new copy away again, the old one and its link stay; one renewed whose folder could not
 * be synced keeps both copies. */
int LinkThenRetire(const VELM_SERVICE_INFO &serv, const std::string &oldVol, const MovePaths &m, mode_t oldMode)
{
    VOLUME_PATH_INFO root;
    vlib::UniqueFd fd;
    if (VELMVolumePathParse(m.newPath.c_str(), &root) == 0)
        fd = vlib::UniqueFd(vlib::WalkOpenBelow(vlib::HostPath(root.szVolPath).c_str(),
                                                m.newPath.substr(strlen(root.szVolPath) + 1), O_RDONLY | O_DIRECTORY));
    if (!fd.Ok() || fchmod(fd.Get(), oldMode & 07777) != 0)
        VLOG_ERR("%s keeps the mode the move gave it", m.newPath.c_str());
    if (VELMServiceLinkSet(serv.id, m.newPath.c_str()) != 0) {
        const int code = VLIBCErrGet(), line = VLIBCErrLineGet();
        const char *file = VLIBCErrFileGet();
        VLOG_ERR("[%X] Failed to Set link for sharename = %s: the old copy stays", code, serv.szName);
        // A link renewed but not known durable names the new copy now and may name the old
        // one again after a power cut: both stay.
        if (LinkNames(serv, m.newPath))
            VLOG_ERR("The link of %s names the new copy %s: it stays too", serv.szName, m.newPath.c_str());
        else if (!RemoveOk(m.newPath))
            VLOG_ERR("The new copy %s stays beside the old one", m.newPath.c_str());
        VLIBCErrSetEx(code, file, line);
        return -1;
    }
    // The data is whole at its new place, and the link names it: a copy left at the old one
    // is only logged.
    if (VELMVolumeIsWritable(oldVol.c_str()) == 1 && !RemoveOk(m.oldPath))
        VLOG_ERR("The old copy %s stays", m.oldPath.c_str());
    return 0;
}

int DatabaseChange(const VELM_SERVICE_INFO &serv, const std::string &oldVol, const MovePaths &m, mode_t oldMode)
{
    std::string tmpDir, staging;
    bool ok = StagingOf(m.newPath, tmpDir, staging) && DatabaseMove(m, tmpDir, staging);
    struct stat st;
    if (!staging.empty() && velm::ServicePathBelowVolume(staging, true) &&
        lstat(vlib::HostPath(staging).c_str(), &st) == 0)
        velm::ServiceRemoveTree("-rf", staging);
    if (!ok) {
        VLOG_ERR("change database volume from %s to %s failed.", oldVol.c_str(), m.newPath.c_str());
        return -1;
    }
    return LinkThenRetire(serv, oldVol, m, oldMode);
}

int VolumeChange(const VELM_SERVICE_INFO &serv, const char *szNewVolume)
{
    if (serv.dataKind == VELM_SERVICE_DATA_SHARE)
        return 0;
    if (serv.dataKind != VELM_SERVICE_DATA_HIDDEN && serv.dataKind != VELM_SERVICE_DATA_DATABASE) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    std::string oldVol = velm::FieldText(serv.szVolume), newVol = szNewVolume;
    if (!velm::IsVolumeRoot(newVol.c_str()) || !velm::IsVolumeRoot(oldVol.c_str())) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        VLOG_ERR("Not a volume: %s or %s", oldVol.c_str(), newVol.c_str());
        return -1;
    }
    MovePaths m;
    if (!PathsMake(serv, oldVol, newVol, m))
        return -1;
    if (!m.middle.empty() && !MiddlePrepare(newVol, m.middle))
        return -1;
    if (CheckTargetFolderSize(m.folder.c_str(), m.middle.empty() ? nullptr : m.middle.c_str(), oldVol.c_str(),
                              newVol.c_str()) != 0) {
        VLOG_ERR("Failed to get check free space. [Volume %s] ", newVol.c_str());
        VLIB_ERR(VELM_ERR_SERVICE_NO_ROOM);
        return -1;
    }
    VOLUME_ID id;
    if (VELMVolumePathTypeGet(m.newPath.c_str(), &id) != 1) {
        VLOG_ERR("Failed to check volume type: newpath = %s [0x%04X %s:%d]", m.newPath.c_str(), VLIBCErrGet(),
                 VLIBCErrFileGet(), VLIBCErrLineGet());
        return -1;
    }
    struct stat st;
    if (lstat(vlib::HostPath(m.oldPath).c_str(), &st) != 0) {
        std::string host = vlib::HostPath(m.newPath);
        return VELMFSMkdirP(host.data(), nullptr, 0, (uid_t)-1, (gid_t)-1, (mode_t)-1) == 0 ? 0 : -1;
    }
    if (id.volType == VOLUME_TYPE_USB || id.volType == VOLUME_TYPE_SATA || id.volType == kVolumeTypeOther) {
        if (VELMCopyDirToExternal(m.oldPath.c_str(), m.newPath.c_str(), 1, nullptr) != 0)
            return -1;
    } else if (serv.dataKind == VELM_SERVICE_DATA_DATABASE) {
        return DatabaseChange(serv, oldVol, m, st.st_mode);
    } else if (VELMShareMove(m.oldPath.c_str(), m.newPath.c_str(), VELM_SHARE_MOVE_ALL | VELM_SHARE_MOVE_KEEP_SOURCE,
                             nullptr) != 0) {
        return -1;
    }
    return LinkThenRetire(serv, oldVol, m, st.st_mode);
}

}  // namespace

int VELMServiceVolumeChange(const VELM_SERVICE_INFO *pServ, const char *szNewVolume)
{
    VLIB_CHECK_ARG(((void *)0) != pServ, -1);
    VLIB_CHECK_ARG(((void *)0) != szNewVolume, -1);
    VLIB_CHECK_ARG(0 != *szNewVolume, -1);
    return velm::Guarded(-1, [&] { return VolumeChange(*pServ, szNewVolume); });
}
