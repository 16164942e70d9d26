/*
 * Turns a change to a file or folder into one line of the media index queue and wakes the indexing
 * daemon. The entry point checks its arguments, then QueuedPaths normalises the paths, drops
 * changes outside indexed places and settles the final mode. Only then is the line built, given
 * its optional prefix and appended. The caller gets no result back, so a refused or failed record
 * shows up at most as an error code or a log line.
 */
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ea/ea_int.hpp"
#include "index_int.hpp"
#include "velm/service.h"
#include "vlib/error.h"
#include "vlib/kvfile.h"
#include "vlib/log.h"
#include "vlib/path_within.hpp"
#include "vlib/proc.h"
#include "vlib/root.h"
#include "vlib/walk.hpp"

using namespace velm::index;

namespace {

const char kHomesLink[] = "/var/services/homes/";

/* realpath of a path under a fixed system folder, as the system root places it. */
bool RealRooted(const std::string &path, std::string &out)
{
    // With a null buffer realpath allocates the result, so it is copied and then freed here.
    char *real = realpath(vlib::rooted(path).c_str(), nullptr);
    if (!real)
        return false;
    out = real;
    free(real);
    return true;
}

/* A path through the homes link is resolved; false when the resolved path leaves the homes
 * folder the link leads to (a link inside a home may point anywhere). */
bool MediaIndexPathNormalize(const char *szPath, std::string &out)
{
    // A path that cannot be made absolute is passed on as given and still counts as a success.
    if (!AbsolutePath(szPath, out)) {
        out = szPath;
        return true;
    }
    std::string real, homes;
    // A path outside the homes link, or one that does not resolve because it is already gone,
    // keeps its absolute form and is accepted.
    if (out.compare(0, strlen(kHomesLink), kHomesLink) != 0 || !RealRooted(out, real))
        return true;
    out = real;
    // Both sides are resolved before they are compared, because a resolved path no longer starts
    // with the name of the link.
    return RealRooted(kHomesLink, homes) && vlib::PathWithin(real, homes);
}

/* The normalised path, refused (0x0D00) when it leaves the homes folder or its resolved
 * form holds a line end, which would forge further records. */
bool Normalized(const char *szPath, std::string &out)
{
    if (MediaIndexPathNormalize(szPath, out) && !HasLineEnd(out.c_str()))
        return true;
    VLIB_ERR(VLIB_ERR_BAD_PARAM);
    return false;
}

// Uses lstat, so a dangling link exists and a link to a folder is not reported as a folder. pDir
// is written only when the path exists.
bool Exists(const std::string &path, bool *pDir = nullptr)
{
    struct stat st;
    if (lstat(path.c_str(), &st) != 0)
        return false;
    if (pDir)
        *pDir = S_ISDIR(st.st_mode);
    return true;
}

// A lookup that returns zero or less counts as no; the value is compared in any case.
bool ConfYes(const char *szFile, const char *szKey)
{
    char value[16] = "";
    if (VLIBCFileGetKeyValue(vlib::rooted(szFile).c_str(), szKey, value, sizeof(value), 0) <= 0)
        return false;
    return strcasecmp(value, "yes") == 0;
}

// Tells whether the path is szFolder, or lies below it, directly inside a user's home. With the
// home /volume1/homes/u1 and the folder photo, the path /volume1/homes/u1/Photo/a.jpg leaves
// Photo/a.jpg: its first 5 characters match in any case and a slash follows. Photos/a.jpg fails,
// because an "s" follows instead.
bool MediaIndexIsPersonalLibrary(const std::string &path, const char *szFolder)
{
    VELM_HOME_CHECK_RESULT *pRes = nullptr;
    bool match = false;
    if (VELMServiceHomePathCheck(path.c_str(), 0, 0, &pRes) == 1 && pRes && pRes->szHomePath) {
        std::string home;
        if (!RealRooted(pRes->szHomePath, home))
            home = pRes->szHomePath;
        // The slash test keeps the home /volume1/homes/u1 from matching /volume1/homes/u10, and
        // the size test keeps that index inside the path.
        if (path.size() > home.size() && path.compare(0, home.size(), home) == 0 &&
            path[home.size()] == '/') {
            std::string rest = path.substr(home.size() + 1);
            size_t n = strlen(szFolder);
            match = strncasecmp(rest.c_str(), szFolder, n) == 0 &&
                    (rest.size() == n || rest[n] == '/');
        }
    }
    VELMServiceHomeCheckResultFree(pRes);
    return match;
}

// Compares the second folder of a /volume path with "homes" in any case. For /volume1/homes/u1 the
// slashes are found at 8 and 14, so 5 characters from position 9 are taken; without a third slash
// the rest of the path is used.
bool InHomesShare(const std::string &path)
{
    if (path.compare(0, 7, "/volume") != 0)
        return false;
    size_t a = path.find('/', 1);
    if (a == std::string::npos)
        return false;
    size_t b = path.find('/', a + 1);
    std::string second = path.substr(a + 1, b == std::string::npos ? std::string::npos : b - a - 1);
    return strcasecmp(second.c_str(), "homes") == 0;
}

// The recycle bin is ruled out first and reported through pInRecycle, because a rename treats a
// bin differently from a place that is merely not indexed.
bool MediaIndexPathIsIndexed(const std::string &path, bool *pInRecycle)
{
    if (pInRecycle)
        *pInRecycle = false;
    if (VELMShareIsShareRecycle(path.c_str()) == 1) {
        if (pInRecycle)
            *pInRecycle = true;
        return false;
    }
    // Inside the homes share the share's own status is not asked: the path counts only when a
    // personal library is switched on and the path lies in its photo or music folder.
    if (InHomesShare(path)) {
        if (ConfYes("/var/packages/PictureDeck/etc/settings.conf", "runpersonalpicturedeck") &&
            MediaIndexIsPersonalLibrary(path, "photo"))
            return true;
        return ConfYes("/var/packages/SoundDeck/etc/audio.conf", "enable_personal_library") &&
               MediaIndexIsPersonalLibrary(path, "music");
    }
    ShareHolder share;
    // A path whose share cannot be looked up counts as not indexed.
    if (VELMShareGetByAttrStr(path.c_str(), VELM_SHARE_ATTR_PATH, &share.p) != 0)
        return false;
    return (share.p->status & VELM_SHARE_STATUS_MEDIAINDEX) != 0;
}

// Builds the queue line from a letter for the mode and the path. A rename carries the new path
// first: a file moved from /volume1/x/a to /volume1/x/b gives "n:/volume1/x/b:/volume1/x/a".
std::string Record(int mode, const std::string &path, const std::string &path2)
{
    switch (mode) {
    case VELM_MINDEX_FILE_ADD: return "a:" + path + "\n";
    case VELM_MINDEX_FILE_DEL: return "d:" + path + "\n";
    case VELM_MINDEX_DIR_ADD: return "A:" + path + "\n";
    case VELM_MINDEX_FILE_RENAME: return "n:" + path + ":" + path2 + "\n";
    case VELM_MINDEX_DIR_DEL: return "D:" + path + "\n";
    case VELM_MINDEX_O_UPPER: return "O:" + path + "\n";
    case VELM_MINDEX_O_LOWER: return "o:" + path + "\n";
    case VELM_MINDEX_REBUILD: return "R:" + path + "\n";
    case VELM_MINDEX_DIR_RENAME: return "N:" + path + ":" + path2 + "\n";
    default: return std::string();
    }
}

/* Wakes the media daemon; a stopped daemon leaves the time stamp of the first record. */
void WakeDaemon()
{
    std::string stamp = vlib::rooted(VELM_MEDIA_TIMESTAMP);
    // Read as every pid file is: 0, 1 (init, which SIGUSR1 may halt) and anything but one
    // number name no daemon and are never signalled.
    pid_t pid = 0;
    // O_NONBLOCK keeps a FIFO at this name from hanging the open, and fstat then lets only a
    // regular file through. The pid is read by way of the open descriptor, so the file read is the
    // one that was checked.
    int fd = open(vlib::rooted(VELM_MEDIA_PIDFILE).c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat st;
    if (fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
        pid = (pid_t)VLIBCProcReadPidFile(vlib::FdPath(fd).c_str());
    if (fd >= 0)
        close(fd);
    if (pid > 1 && kill(pid, SIGUSR1) == 0) {
        // A daemon that took the signal needs no stamp; removing it lets the next stop record its
        // own first time.
        unlink(stamp.c_str());
        return;
    }
    /* The stamp of the first record stays; whatever else stands at its name (another
     * user's file, a link, a folder) is set aside and the stamp made anew. */
    if (vlib::UniqueFd(vlib::TmpOpen(VELM_MEDIA_TIMESTAMP, O_RDONLY)).Ok())
        return;
    vlib::UniqueFd sfd(vlib::TmpOpen(VELM_MEDIA_TIMESTAMP, O_WRONLY | O_CREAT | O_TRUNC, 0644));
    if (!sfd.Ok())
        return;
    // The umask may have narrowed the mode given at creation, so it is set again on the
    // descriptor.
    fchmod(sfd.Get(), 0644);
    VLOG_ERR("Indexing daemon is not running");
}

int MediaIndexQueueWrite(const std::string &line, int mode, const std::string &path)
{
    std::string queue = vlib::rooted(VELM_MEDIA_QUEUE);
    // A rebuild already waiting for this path is not queued twice. Comparing the end of the line
    // also finds a record with a prefix, such as "p:1:R:/volume1/x".
    if (mode == VELM_MINDEX_REBUILD && QueueHasLineEnding(queue, "R:" + path))
        return -1;
    // Lives until the return, so the append and the signal to the daemon run under it as well as
    // the open.
    velm::ea::EuidRoot root;
    int fd = QueueOpen(queue, kMediaQueueMode, kMediaQueueTries, false);
    if (fd < 0) {
        VLOG_ERR("%m: failed to open %s", queue.c_str());
        return -1;
    }
    int ret = QueueAppend(fd, line);
    // The record must be in the queue before the daemon is woken, or it could look and find
    // nothing new.
    if (ret == 0)
        WakeDaemon();
    close(fd);
    return ret;
}

/* The paths the record carries and its final mode; false when nothing is to be queued. */
bool QueuedPaths(const char *szPath, const char *szPath2, int &mode, std::string &path,
                 std::string &path2)
{
    switch (mode) {
    case VELM_MINDEX_O_UPPER:
    case VELM_MINDEX_O_LOWER:
        // These two modes take the path as given, without normalising it or asking whether it is
        // indexed.
        path = szPath;
        return true;
    case VELM_MINDEX_REBUILD:
        if (!Normalized(szPath, path))
            return false;
        // A path that does not exist is queued in the caller's own form without an index check; an
        // existing one must lie in an indexed place.
        if (!Exists(path))
            path = szPath;
        else if (!MediaIndexPathIsIndexed(path, nullptr))
            return false;
        return true;
    case VELM_MINDEX_FILE_RENAME:
    case VELM_MINDEX_DIR_RENAME: {
        if (!Normalized(szPath, path) || !Normalized(szPath2, path2))
            return false;
        bool newBin = false, oldBin = false, dir = false;
        bool newIdx = MediaIndexPathIsIndexed(path, &newBin);
        bool oldIdx = MediaIndexPathIsIndexed(path2, &oldBin);
        // Here path is the new place and path2 the old one. The move must already have happened,
        // since the new path has to exist, and what stands there decides between the file and
        // folder modes, whichever of the two the caller gave.
        if ((!newIdx && !oldIdx) || !Exists(path, &dir))
            return false;
        // A move into the bin becomes a deletion of the old path: a file /volume1/photo/a.jpg
        // thrown away is queued as "d:/volume1/photo/a.jpg".
        if (oldIdx && newBin) {
            mode = dir ? VELM_MINDEX_DIR_DEL : VELM_MINDEX_FILE_DEL;
            path = path2;
            path2.clear();
        } else if (newIdx && oldBin) {
            // Something restored from the bin is queued as an addition of the new path, because
            // bin paths are not indexed and there is no old entry to rename.
            mode = dir ? VELM_MINDEX_DIR_ADD : VELM_MINDEX_FILE_ADD;
            path2.clear();
        } else {
            // Also reached when just one side is indexed and no bin is involved; the record then
            // still names both paths.
            mode = dir ? VELM_MINDEX_DIR_RENAME : VELM_MINDEX_FILE_RENAME;
        }
        return true;
    }
    case VELM_MINDEX_FILE_ADD:
    case VELM_MINDEX_FILE_DEL:
    case VELM_MINDEX_DIR_ADD:
    case VELM_MINDEX_DIR_DEL:
        // Existence is not tested, as a deleted path may be gone by now.
        return Normalized(szPath, path) && MediaIndexPathIsIndexed(path, nullptr);
    default:
        VLOG_ERR("unsupported mode: %d, path: %s", mode, szPath);
        return false;
    }
}

}  // namespace

void VELMMediaIndexAddEx(const char *szPath, const char *szPath2, int mode, const char *szPrefix,
                         int blPrefixFlag)
{
    if (!VELMIndexIsMediaSupported())
        return;
    bool rename = mode == VELM_MINDEX_FILE_RENAME || mode == VELM_MINDEX_DIR_RENAME;
    // The raw arguments are checked for line ends because some modes queue them without going
    // through Normalized, which checks again after links are resolved.
    if (!szPath || (rename && !szPath2) || HasLineEnd(szPath) || (szPath2 && HasLineEnd(szPath2)) ||
        (szPrefix && HasLineEnd(szPrefix))) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return;
    }
    std::string path, path2;
    // May change mode, so the record has to be built after this call.
    if (!QueuedPaths(szPath, szPath2, mode, path, path2))
        return;
    std::string line = Record(mode, path, path2);
    // The prefix "p" with the flag set turns "a:/volume1/x" into "p:1:a:/volume1/x".
    if (szPrefix)
        line = std::string(szPrefix) + ":" + (blPrefixFlag ? "1" : "0") + ":" + line;
    MediaIndexQueueWrite(line, mode, path);
}
