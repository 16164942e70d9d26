#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <string_view>

#include "index_int.hpp"
#include "platform/clock.h"
#include "vlib/error.h"
#include "vlib/log.h"

namespace velm::index {

bool HasLineEnd(const char *szPath)
{
    return strpbrk(szPath, "\r\n") != nullptr;
}

bool AbsolutePath(const char *szPath, std::string &abs)
{
    if (szPath[0] == '/') {
        abs = szPath;
        return true;
    }
    char cwd[PATH_MAX];
    if (!getcwd(cwd, sizeof(cwd)))
        return false;
    const char *rest = strncmp(szPath, "./", 2) == 0 ? szPath + 2 : szPath;
    abs = std::string(cwd) + "/" + rest;
    return true;
}

bool FileIndexPathNormalize(const char *szPath, std::string &out)
{
    std::string abs;
    if (!AbsolutePath(szPath, abs))
        return false;
    char *real = realpath(abs.c_str(), nullptr);
    if (real) {
        out = real;
        free(real);
    } else {
        if (errno == ENOMEM)
            VLOG_ERR("Out of memory");
        out = abs;
    }
    return true;
}

bool FileIndexPathIsIndexable(const std::string &path)
{
    int vol = -1;
    int used = 0;
    if (sscanf(path.c_str(), "/volume%d/%n", &vol, &used) != 1 || used == 0 || vol < 0)
        return false;
    if (path.size() <= (size_t)used)
        return false;
    for (const char *bad : {"/@eaDir", "/VELM@.fileindexdb", "/VELM@file_index_queue",
                            "/.VELMPPSDB", "/.DS_Store"})
        if (path.find(bad) != std::string::npos)
            return false;
    return true;
}

std::string RelativeTo(const std::string &path, const char *szSharePath)
{
    size_t n = strlen(szSharePath);
    if (path.size() <= n)
        return std::string();
    return path.substr(path[n] == '/' ? n + 1 : n);
}

bool InRecycle(const std::string &path, const char *szSharePath)
{
    constexpr std::string_view bin = "#recycle";
    std::string rest = RelativeTo(path, szSharePath);
    return rest.compare(0, bin.size(), bin) == 0 &&
           (rest.size() == bin.size() || rest[bin.size()] == '/');
}

int QueueOpen(const std::string &path, mode_t mode, int tries, bool sync)
{
    return QueueOpenAt(AT_FDCWD, path, mode, tries, sync);
}

/* A queue lies in a folder others may write: what was opened must be a regular file of one
 * name (a FIFO is never waited on, a second name would lead to a file elsewhere), and it is
 * used blocking again. The descriptor, or -1 with it closed. */
static int QueueChecked(int fd, const std::string &path)
{
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1 ||
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        VLOG_ERR("%s is not a queue file of one name, refused.", path.c_str());
        close(fd);
        errno = EPERM;
        return -1;
    }
    return fd;
}

int QueueOpenAt(int dirFd, const std::string &path, mode_t mode, int tries, bool sync)
{
    const int flags = O_RDWR | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | (sync ? O_SYNC : 0);
    int failures = 0;
    int races = 0;
    while (failures < tries) {
        int fd = openat(dirFd, path.c_str(), flags);
        if (fd >= 0)
            return QueueChecked(fd, path);
        if (errno == EACCES) {
            failures++;
            PLATPause(1);
            continue;
        }
        if (errno != ENOENT)
            return -1;
        fd = openat(dirFd, path.c_str(), flags | O_CREAT | O_EXCL, mode);
        if (fd >= 0) {
            if (fchmod(fd, mode) != 0)
                VLOG_ERR("Failed to chmod %s (%s).", path.c_str(), strerror(errno));
            return QueueChecked(fd, path);
        }
        // Another writer created it first: open it at once (bounded all the same).
        if (errno == EEXIST && ++races < tries)
            continue;
        VLOG_ERR("Failed to open %s (%s).", path.c_str(), strerror(errno));
        failures++;
        PLATPause(1);
    }
    return -1;
}

/* The daemon holds the queue only while it takes records out. Anyone who may open the queue
 * may take its flock too (the file-index queue is open to every user of the share, the media
 * queue to every reader), so the wait has a limit: a holder that keeps it longer costs the
 * record, never a hang. Such a holder costs the whole wait once: later records for that queue
 * wait a second only, until its lock is taken again (a copy of many files would otherwise wait
 * the whole limit for each). */
constexpr int kQueueLockTries = 300;
constexpr int kQueueLockTriesWhileHeld = 10;
constexpr unsigned long kQueueLockPauseMs = 100;

struct HeldQueue {
    std::mutex lock;
    bool set = false;
    dev_t dev = 0;
    ino_t ino = 0;
};
static HeldQueue gHeld;

static bool HeldBefore(const struct stat &st)
{
    std::lock_guard<std::mutex> guard(gHeld.lock);
    return gHeld.set && gHeld.dev == st.st_dev && gHeld.ino == st.st_ino;
}

static void HeldSet(const struct stat &st, bool held)
{
    std::lock_guard<std::mutex> guard(gHeld.lock);
    if (held) {
        gHeld.set = true;
        gHeld.dev = st.st_dev;
        gHeld.ino = st.st_ino;
    } else if (gHeld.set && gHeld.dev == st.st_dev && gHeld.ino == st.st_ino) {
        gHeld.set = false;
    }
}

static bool QueueLock(int fd)
{
    struct stat st = {};
    bool known = fstat(fd, &st) == 0;
    bool heldBefore = known && HeldBefore(st);
    int tries = heldBefore ? kQueueLockTriesWhileHeld : kQueueLockTries;
    for (int i = 0;; ++i) {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
            if (heldBefore)
                HeldSet(st, false);
            return true;
        }
        if (errno == EINTR)
            continue;
        if (errno != EWOULDBLOCK) {
            VLOG_ERR("Failed to lock file. (%s)", strerror(errno));
            return false;
        }
        if (i + 1 >= tries) {
            VLOG_ERR("Failed to lock file. (held by another process for %lu s%s, the record is not written)",
                     tries * kQueueLockPauseMs / 1000, heldBefore ? " again" : "");
            VLIB_ERR(VLIB_ERR_LOCK_BUSY);
            if (known && !heldBefore)
                HeldSet(st, true);
            return false;
        }
        PLATPauseMs(kQueueLockPauseMs);
    }
}

int QueueAppend(int fd, const std::string &line)
{
    if (!QueueLock(fd))
        return -1;
    int ret = 0;
    // A record written in part (the disk filled up) is cut off again: the next one would
    // join it into one record of a path nobody named.
    struct stat st;
    off_t before = fstat(fd, &st) == 0 ? st.st_size : -1;
    ssize_t n = write(fd, line.data(), line.size());
    if (n != (ssize_t)line.size()) {
        VLOG_ERR("Failed to write data. (%s)", n < 0 ? strerror(errno) : "short write");
        if (n > 0 && (before < 0 || ftruncate(fd, before) != 0))
            VLOG_ERR("Failed to cut off the part of the record written. (%s)", strerror(errno));
        ret = -1;
    }
    if (flock(fd, LOCK_UN) != 0)
        VLOG_ERR("Failed to unlock file. (%s)", strerror(errno));
    return ret;
}

/* How much of a queue's end the duplicate test reads: a queue others can write may be of any
 * size (a sparse file of gigabytes), and a record further back, missed, costs no more than a
 * second request of the same rebuild. */
constexpr off_t kQueueTailRead = 1 << 20;

/* The queue's end is read in blocks, keeping only the end of the current line (of a line cut
 * by the start of what is read, its end is all that counts). */
static bool FileHasLineEnding(int dirFd, const std::string &path, const std::string &tail)
{
    int fd = openat(dirFd, path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat st;
    bool found = false;
    const bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    const bool cut = regular && st.st_size > kQueueTailRead;
    if (regular && (!cut || lseek(fd, st.st_size - kQueueTailRead, SEEK_SET) >= 0)) {
        std::string end;  // the end of the line read so far, at least its last tail.size() bytes
        auto lineEnds = [&] {
            return end.size() >= tail.size() &&
                   strncasecmp(end.data() + end.size() - tail.size(), tail.data(), tail.size()) == 0;
        };
        char buf[8192];
        ssize_t n;
        // What another writer adds meanwhile is not read: the queue might grow for ever.
        off_t left = cut ? kQueueTailRead : st.st_size;
        while (!found && left > 0 && (n = read(fd, buf, (size_t)std::min<off_t>(left, sizeof(buf)))) > 0) {
            left -= n;
            for (ssize_t i = 0; i < n && !found; i++) {
                if (buf[i] == '\n') {
                    found = lineEnds();
                    end.clear();
                    continue;
                }
                end += buf[i];
                if (end.size() > 2 * tail.size() + 64)
                    end.erase(0, end.size() - tail.size());
            }
        }
        found = found || lineEnds();
    }
    close(fd);
    return found;
}

bool QueueHasLineEnding(const std::string &queue, const std::string &tail)
{
    return QueueHasLineEndingAt(AT_FDCWD, queue, tail);
}

bool QueueHasLineEndingAt(int dirFd, const std::string &queue, const std::string &tail)
{
    return FileHasLineEnding(dirFd, queue + ".tmp", tail) || FileHasLineEnding(dirFd, queue, tail);
}

}  // namespace velm::index
