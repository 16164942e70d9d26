#include <strings.h>
#include <unistd.h>

#include "ea/ea_int.hpp"
#include "index_int.hpp"
#include "vlib/error.h"
#include "vlib/log.h"
#include "vlib/path_within.hpp"

using namespace velm::index;

namespace {

/* A path made ready for queueing: normalised, indexable, with the share holding it. */
struct Target {
    std::string path;
    ShareHolder share;
    bool inRecycle = false;
};

/* A link in a share may lead anywhere: a path given on a volume must resolve into the share
 * that holds it as given. */
bool StaysInGivenShare(const char *szPath, const Target &t)
{
    std::string given;
    if (!AbsolutePath(szPath, given))
        return false;
    if (!FileIndexPathIsIndexable(given))
        return true;
    ShareHolder share;
    return VELMShareGetByAttrStr(given.c_str(), VELM_SHARE_ATTR_PATH, &share.p) == 0 &&
           strcasecmp(share.p->szName, t.share.p->szName) == 0;
}

/* The resolved path is what the record carries: it may hold no line end (a link's target
 * could otherwise forge records) and must lie in the share it is queued for. */
bool Resolve(const char *szPath, Target &t)
{
    if (!FileIndexPathNormalize(szPath, t.path) || HasLineEnd(t.path.c_str()) ||
        !FileIndexPathIsIndexable(t.path) ||
        VELMShareGetByAttrStr(t.path.c_str(), VELM_SHARE_ATTR_PATH, &t.share.p) != 0 ||
        !vlib::PathWithin(t.path, t.share.p->szPath) || !StaysInGivenShare(szPath, t)) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return false;
    }
    t.inRecycle = InRecycle(t.path, t.share.p->szPath);
    return true;
}

bool IndexOn(const Target &t)
{
    if (t.share.p->status & VELM_SHARE_STATUS_FILEINDEX)
        return true;
    VLIB_ERR(VELM_ERR_FINDEX_OFF);
    return false;
}

std::string Record(int mode, const std::string &rel, const std::string &rel2)
{
    switch (mode) {
    case VELM_FINDEX_ADD: return "a:" + rel + "\n";
    case VELM_FINDEX_DEL_FAIL: return "d:" + rel + "\n";
    case VELM_FINDEX_MOVE_TO: return "A:" + rel + "\n";
    case VELM_FINDEX_RENAME: return "N:" + rel + ":" + rel2 + "\n";
    case VELM_FINDEX_UPDATE: return "U:" + rel + "\n";
    case VELM_FINDEX_DELETE: return "D:" + rel + "\n";
    case VELM_FINDEX_REBUILD: return "R:\n";
    default: return std::string();
    }
}

/* Appends one record to the queue of the share. The queue lies in the share's folder of
 * the volume's companion folder, which others can write: both folders are held open and
 * never reached through a link. */
void Queue(const VELMSHARE &share, int mode, const std::string &rel, const std::string &rel2)
{
    std::string line = Record(mode, rel, rel2);
    if (line.empty())
        return;
    std::string sharePath = share.szPath;
    while (sharePath.size() > 1 && sharePath.back() == '/')
        sharePath.pop_back();
    velm::ea::CompanionDir ea, dir;
    if (ea.Open(sharePath, false) != 1 ||
        ea.OpenSub(sharePath.substr(sharePath.rfind('/') + 1), false, dir) != 1)
        return;
    const std::string queue = VELM_FILEINDEX_QUEUE_SUFFIX;
    if (mode == VELM_FINDEX_REBUILD && QueueHasLineEndingAt(dir.DirFd(), queue, "R:"))
        return;
    int fd = QueueOpenAt(dir.DirFd(), queue, kFileQueueMode, kFileQueueTries, true);
    if (fd < 0)
        return;
    QueueAppend(fd, line);
    close(fd);
}

void Rename(const Target &to, const char *szOld)
{
    Target from;
    if (!Resolve(szOld, from))
        return;
    if (to.inRecycle && from.inRecycle) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return;
    }
    if (to.inRecycle) {
        Queue(*from.share.p, VELM_FINDEX_DELETE, RelativeTo(from.path, from.share.p->szPath), "");
        return;
    }
    if (from.inRecycle) {
        Queue(*to.share.p, VELM_FINDEX_MOVE_TO, RelativeTo(to.path, to.share.p->szPath), "");
        return;
    }
    // Each path is queued relative to, and in, its own share.
    if (strcasecmp(to.share.p->szName, from.share.p->szName) != 0) {
        if (from.share.p->status & VELM_SHARE_STATUS_FILEINDEX)
            Queue(*from.share.p, VELM_FINDEX_DELETE, RelativeTo(from.path, from.share.p->szPath),
                  "");
        Queue(*to.share.p, VELM_FINDEX_MOVE_TO, RelativeTo(to.path, to.share.p->szPath), "");
        return;
    }
    Queue(*to.share.p, VELM_FINDEX_RENAME, RelativeTo(to.path, to.share.p->szPath),
          RelativeTo(from.path, from.share.p->szPath));
}

}  // namespace

void VELMFileIndexAdd(const char *szPath, const char *szPath2, int mode)
{
    if (!FileIndexSupported()) {
        VLIB_ERR(VELM_ERR_INDEX_UNSUPPORTED);
        return;
    }
    if (!szPath || (mode == VELM_FINDEX_RENAME && !szPath2) || HasLineEnd(szPath) ||
        (mode == VELM_FINDEX_RENAME && HasLineEnd(szPath2))) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return;
    }
    Target t;
    if (!Resolve(szPath, t) || !IndexOn(t))
        return;
    if (mode == VELM_FINDEX_RENAME) {
        Rename(t, szPath2);
        return;
    }
    if (t.inRecycle) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return;
    }
    Queue(*t.share.p, mode, RelativeTo(t.path, t.share.p->szPath), "");
}
