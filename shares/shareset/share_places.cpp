#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "nfs/nfs_int.hpp"
#include "share/share_int.hpp"
#include "shareset_int.hpp"
#include "velm/nfs.h"
#include "velm/share_recycle.h"
#include "vlib/filelock.h"
#include "vlib/log.h"
#include "vlib/root.h"
#include "vlib/velminfo.h"

namespace velm::shareset {

namespace {

constexpr const char *kJournal = "/etc/.share.journal";
constexpr unsigned kLockRequest =
    VLIB_LOCK_VELMINFO | velm::kLockSmb | velm::kLockExports | VLIB_FILE_LOCK_EX | VLIB_FILE_LOCK_NB;
constexpr int kLockTimeout = 5;
/* Written (and synced) before a share's data leaves its old place; outside the change. */
constexpr const char *kMoving = "/etc/.share.moving";
/* The same text, staged in the change: there only when the change was made. */
constexpr const char *kMoved = "/etc/.share.moved";

/* The file replaced whole (a cut-off leaves the old text or the new), synced with its folder. */
bool WriteSynced(const std::string &path, const std::string &text)
{
    const std::string tmp = path + ".new";
    int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    bool ok = write(fd, text.data(), text.size()) == (ssize_t)text.size() && fsync(fd) == 0;
    close(fd);
    ok = ok && rename(tmp.c_str(), path.c_str()) == 0;
    if (!ok) {
        int err = errno;
        unlink(tmp.c_str());
        errno = err;
        return false;
    }
    const std::string dir = path.substr(0, path.rfind('/'));
    int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ok = dfd >= 0 && fsync(dfd) == 0;
    if (dfd >= 0)
        close(dfd);
    return ok;
}

/* The whole file; false with errno when it cannot be read (ENOENT: there is none). */
bool ReadSmall(const std::string &path, std::string &text)
{
    text.clear();
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof(buf))) > 0)
        text.append(buf, (size_t)n);
    int err = errno;
    close(fd);
    errno = err;
    return n == 0;
}

bool Exists(const std::string &path)
{
    struct stat st;
    return lstat(vlib::HostPath(path).c_str(), &st) == 0;
}

/* One line of the record ("rename|move\tsrc\tdst"): the data back at src. 0 / -1. */
int DataMoveBack(const std::string &line)
{
    size_t a = line.find('\t'), b = a == std::string::npos ? a : line.find('\t', a + 1);
    if (b == std::string::npos) {
        VLOG_ERR("The record of a share's data move is damaged; left at %s", kMoving);
        VLIB_ERR(VLIB_ERR_READ);
        return -1;
    }
    const std::string kind = line.substr(0, a), src = line.substr(a + 1, b - a - 1), dst = line.substr(b + 1);
    if (Exists(src)) {
        if (kind == "move" && VELMShareMove(src.c_str(), dst.c_str(), VELM_SHARE_MOVE_DROP_TMP, nullptr) != 0)
            VLOG_ERR("The copy of %s for %s stays in its @tmp", src.c_str(), dst.c_str());
        if (Exists(dst))
            VLOG_ERR("A change of share data cut off: %s stays beside %s", dst.c_str(), src.c_str());
        return 0;
    }
    if (!Exists(dst))
        return 0;
    int rc = kind == "rename" ? FolderRename(dst, src)
                              : VELMShareMove(dst.c_str(), src.c_str(), VELM_SHARE_MOVE_ALL, nullptr);
    if (rc != 0) {
        VLOG_ERR("Cannot put the data of a share cut off back from %s to %s [0x%04X]", dst.c_str(), src.c_str(),
                 VLIBCErrGet());
        return -1;
    }
    VLOG_ERR("A change of share data cut off: the data is back at %s", src.c_str());
    return 0;
}

/* A change cut off after its share's data left the old place, and put back: the data goes
 * back to the place smb.conf (put back) names. A change that was made keeps it. */
int DataMoveRecover()
{
    std::string moving, moved;
    if (!ReadSmall(vlib::rooted(kMoving), moving))
        return errno == ENOENT ? 0 : -1;
    if (!ReadSmall(vlib::rooted(kMoved), moved) && errno != ENOENT)
        return -1;
    if (moved != moving) {
        std::vector<std::string> lines;
        for (size_t at = 0; at < moving.size();) {
            size_t nl = moving.find('\n', at);
            if (nl == std::string::npos) {
                VLOG_ERR("The record of a share's data move is damaged; left at %s", kMoving);
                VLIB_ERR(VLIB_ERR_READ);
                return -1;
            }
            lines.push_back(moving.substr(at, nl - at));
            at = nl + 1;
        }
        for (auto it = lines.rbegin(); it != lines.rend(); ++it)
            if (DataMoveBack(*it) != 0)
                return -1;
    }
    ShareDataMoveEnd();
    return 0;
}

}  // namespace

void ShareDataMoveEnd()
{
    if (unlink(vlib::rooted(kMoving).c_str()) != 0 && errno != ENOENT)
        VLOG_ERR("Cannot remove %s: %m", kMoving);
    if (unlink(vlib::rooted(kMoved).c_str()) != 0 && errno != ENOENT)
        VLOG_ERR("Cannot remove %s: %m", kMoved);
}

int SharePlaces::DataMoveMark(const std::string &src, const std::string &dst, bool rename)
{
    if (src.find_first_of("\t\n") != std::string::npos || dst.find_first_of("\t\n") != std::string::npos) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    const std::string text = marks_ + (rename ? "rename" : "move") + "\t" + src + "\t" + dst + "\n";
    if (!set_ || VLIBCChangeSetStage(set_, vlib::rooted(kMoved).c_str(), text.data(), text.size(), 0600) != 0)
        return -1;
    if (WriteSynced(vlib::rooted(kMoving), text)) {
        marks_ = text;
        return 0;
    }
    VLOG_ERR("Cannot record the move of share data from %s: %m", src.c_str());
    VLIB_ERR(VLIB_ERR_WRITE);
    return -1;
}

/* The share database may hold what the change had stored: before the change is put back
 * it is marked as reflecting no smb.conf, so that the next open reads smb.conf, as put back,
 * again (and goes on trying until it can). */
int ShareCutOffRecover()
{
    velm::ShareLock lock(true);
    if (!lock.Held())
        return -1;
    velm::ShareDBHolder db;
    if (VELMShareDBOpen(&db.p, velm::ShareDBPath().c_str()) < 0) {
        VLOG_ERR("Cannot mark the shares to be read again after a change cut off [0x%04X]", VLIBCErrGet());
        return -1;
    }
    velm::ShareDBSyncTimeClear(db.p->pDb);
    VELMShareDBClose(db.p);
    db.p = nullptr;
    VLIB_CHANGE_SET *pSet = VLIBCChangeSetBegin(vlib::rooted(kJournal).c_str(), kLockRequest, kLockTimeout);
    if (!pSet || VLIBCChangeSetCommit(pSet) != 0) {
        VLOG_ERR("Cannot put back the change of the shares cut off [0x%04X]", VLIBCErrGet());
        return -1;
    }
    if (DataMoveRecover() != 0)
        return -1;
    return lock.Release();
}

int ShareCutOffCheck()
{
    if (access(vlib::rooted(kJournal).c_str(), F_OK) != 0 && access(vlib::rooted(kMoving).c_str(), F_OK) != 0)
        return 0;
    return ShareCutOffRecover();
}

SharePlaces::SharePlaces()
{
    if (ShareCutOffCheck() != 0)
        return;
    set_ = VLIBCChangeSetBegin(vlib::rooted(kJournal).c_str(), kLockRequest, kLockTimeout);
    if (!set_) {
        VLOG_ERR("Cannot begin the change of the shares [0x%04X %s:%d]", VLIBCErrGet(), VLIBCErrFileGet(),
                 VLIBCErrLineGet());
        return;
    }
    /* A token left by a change made whose record went: never taken for this change's. */
    if (access(vlib::rooted(kMoving).c_str(), F_OK) != 0 && errno == ENOENT &&
        unlink(vlib::rooted(kMoved).c_str()) != 0 && errno != ENOENT)
        VLOG_ERR("Cannot remove %s: %m", kMoved);
    for (const std::string &file : {velm::SmbConfPath(), vlib::rooted(VELM_NFS_EXPORTS),
                                    vlib::rooted(VELM_NFS_EXPORTS_MAP), vlib::rooted(VLIB_VELMINFO_CONF),
                                    vlib::rooted(VELM_SHARE_MAP)}) {
        if (VLIBCChangeSetRoute(set_, file.c_str()) != 0) {
            Abort();
            return;
        }
    }
}

int SharePlaces::Commit()
{
    VLIB_CHANGE_SET *pSet = set_;
    set_ = nullptr;
    if (pSet && VLIBCChangeSetCommit(pSet) == 0)
        return 0;
    VLOG_ERR("The change of the shares is put back [0x%04X %s:%d]", VLIBCErrGet(), VLIBCErrFileGet(),
             VLIBCErrLineGet());
    return -1;
}

void SharePlaces::Abort()
{
    VLIB_CHANGE_SET *pSet = set_;
    set_ = nullptr;
    if (pSet) {
        ErrKeep keep;
        if (VLIBCChangeSetAbort(pSet) != 0)
            VLOG_ERR("The change of the shares could not be put back whole: the next share change finishes it");
    }
}

}  // namespace velm::shareset
