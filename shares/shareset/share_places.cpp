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

/* The acts of the record, one a line, each split at its tabs; false when it is damaged. */
bool ActsParse(const std::string &text, std::vector<std::vector<std::string>> &acts)
{
    for (size_t at = 0; at < text.size();) {
        size_t nl = text.find('\n', at);
        if (nl == std::string::npos)
            return false;
        std::vector<std::string> act;
        for (size_t f = at;;) {
            size_t tab = text.find('\t', f);
            if (tab == std::string::npos || tab > nl) {
                act.push_back(text.substr(f, nl - f));
                break;
            }
            act.push_back(text.substr(f, tab - f));
            f = tab + 1;
        }
        if (!ActKnown(act))
            return false;
        acts.push_back(act);
        at = nl + 1;
    }
    return true;
}

/* A change cut off after it acted outside the files it rewrites: put back, its acts are
 * undone, newest first; made (its token staged in it stands), they are finished. The record
 * stays while an act cannot be undone, so that the next share change tries again. */
int DataMoveRecover()
{
    std::string moving, moved;
    if (!ReadSmall(vlib::rooted(kMoving), moving))
        return errno == ENOENT ? 0 : -1;
    if (!ReadSmall(vlib::rooted(kMoved), moved) && errno != ENOENT)
        return -1;
    std::vector<std::vector<std::string>> acts;
    if (!ActsParse(moving, acts)) {
        VLOG_ERR("The record of a share change's acts is damaged; left at %s", kMoving);
        VLIB_ERR(VLIB_ERR_READ);
        return -1;
    }
    if (moved == moving) {
        for (const auto &act : acts)
            ActSettle(act);
    } else {
        for (auto it = acts.rbegin(); it != acts.rend(); ++it)
            if (ActUndo(*it, true) != 0)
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

int SharePlaces::ActMark(const std::vector<std::string> &act)
{
    std::string line;
    for (const std::string &field : act) {
        if (field.find_first_of("\t\n") != std::string::npos) {
            VLIB_ERR(VLIB_ERR_BAD_PARAM);
            return -1;
        }
        line += (line.empty() ? "" : "\t") + field;
    }
    const std::string text = marks_ + line + "\n";
    if (!set_ || VLIBCChangeSetStage(set_, vlib::rooted(kMoved).c_str(), text.data(), text.size(), 0600) != 0)
        return -1;
    if (WriteSynced(vlib::rooted(kMoving), text)) {
        marks_ = text;
        return 0;
    }
    VLOG_ERR("Cannot record the act %s of a share change: %m", act.empty() ? "" : act[0].c_str());
    VLIB_ERR(VLIB_ERR_WRITE);
    return -1;
}

void SharePlaces::ActsUndo()
{
    std::vector<std::vector<std::string>> acts;
    bool undone = ActsParse(marks_, acts);
    for (auto it = acts.rbegin(); it != acts.rend(); ++it)
        undone = ActUndo(*it, false) == 0 && undone;
    marks_.clear();
    if (undone)
        ShareDataMoveEnd();
    else
        VLOG_ERR("The acts of the change of the shares are not all undone: the next share change tries again");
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
    /* A change cut off while this one waited for the locks is finished under them, as the
     * next change finishes it: the change set's own put-back would leave the share database
     * and the acts of that change as they stand. */
    if (VLIBCFileLock(kLockRequest, kLockTimeout) != 0)
        return;
    if (ShareCutOffCheck() == 0)
        set_ = VLIBCChangeSetBegin(vlib::rooted(kJournal).c_str(), kLockRequest, kLockTimeout);
    {
        ErrKeep keep;
        VLIBCFileUnlock(kLockRequest & ~(unsigned)VLIB_FILE_LOCK_MODE_MASK);
    }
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
    if (pSet && VLIBCChangeSetCommit(pSet) == 0) {
        std::vector<std::vector<std::string>> acts;
        ActsParse(marks_, acts);
        for (const auto &act : acts)
            ActSettle(act);
        marks_.clear();
        ShareDataMoveEnd();
        return 0;
    }
    ActsUndo();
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
        ActsUndo();
    }
}

}  // namespace velm::shareset
