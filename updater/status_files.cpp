// The three files through which the updater reports to the user interface.
#include "updt/status.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "system_paths.hpp"
#include "kvfile_internal.hpp"
#include "vlib/error.h"
#include "vlib/kvfile.h"
#include "vlib/fileutil.h"
#include "vlib/rewrite.hpp"
#include "vlib/root.h"
#include "vlib/walk.hpp"

namespace {

// The user interface reads the progress file while we write it; we never wait for it
// longer than this, we drop the record instead.
constexpr int kLockAttempts = 21;
constexpr useconds_t kLockPauseUs = 337;

bool TakeLock(FILE *fp, int fRetry)
{
    int fd = fileno(fp);
    if (flock(fd, LOCK_EX | LOCK_NB) == 0)
        return true;
    if (!fRetry)
        return false;
    for (int attempt = 2; attempt <= kLockAttempts; ++attempt) {
        // The second attempt follows the first at once.
        if (attempt > 2)
            usleep(kLockPauseUs);
        if (flock(fd, LOCK_EX | LOCK_NB) == 0)
            return true;
    }
    usleep(kLockPauseUs);
    return false;
}

}  // namespace

int UPDTWriteStatusFile(const char *szPath, const char *szText, int fRetry)
{
    if (!szPath || !szText)
        return -1;
    /* The file lies in /tmp: a link or another user's file planted at its name is set
     * aside and the file made anew, never written through. */
    int fd = VLIBCFileRootOwnedOpen(szPath, O_RDWR | O_CREAT, 0644);
    vlib::FilePtr fp(fd < 0 ? nullptr : fdopen(fd, "r+"));
    if (!fp) {
        if (fd >= 0)
            close(fd);
        return -1;
    }
    if (!TakeLock(fp.get(), fRetry))
        return -2;
    int ret = 0;
    // The record must reach the file while the lock is held: flush before unlocking.
    if (fseeko(fp.get(), 0, SEEK_SET) != 0 || fputs(szText, fp.get()) == EOF ||
        fflush(fp.get()) != 0)
        ret = -3;
    flock(fileno(fp.get()), LOCK_UN);
    if (fclose(fp.release()) != 0 && ret == 0)
        ret = -3;
    return ret;
}

int UPDTSetProgress(UPDTSTAGE stage, int value)
{
    char szRecord[32];
    snprintf(szRecord, sizeof(szRecord), "%c:%d:      ", static_cast<char>(stage), value);
    return UPDTWriteStatusFile(vlib::rooted(UPDT_PROGRESS_FILE).c_str(), szRecord, 1);
}

int UPDTSetMessage(const char *szKey, const char *szValue)
{
    if (!szKey || !szValue)
        return -1;
    char szLine[1024];
    snprintf(szLine, sizeof(szLine), "%s=\"%s\"", szKey, szValue);
    return UPDTWriteStatusFile(vlib::rooted(UPDT_MESSAGE_FILE).c_str(), szLine, 1);
}

namespace {

// The lines of the message file the updater keeps: none of a file that is not its own (a
// link, a FIFO, another user's file planted at the name). False when it cannot be read.
bool ReadOwnMessageFile(std::string &text)
{
    text.clear();
    vlib::UniqueFd fd(vlib::TmpOpen(UPDT_MESSAGE_FILE, O_RDONLY));
    if (!fd.Ok())
        return errno == ENOENT || errno == ELOOP || errno == EPERM || errno == ENOTDIR;
    char buf[4096];
    for (ssize_t n; (n = read(fd.Get(), buf, sizeof(buf))) != 0;) {
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 || text.size() > 64 * 1024)
            return false;
        text.append(buf, (size_t)n);
    }
    return true;
}

// The text with the key's line replaced by line (its first one; any later one goes), or
// line added at the end.
std::string WithKeyLine(const std::string &text, const std::string &line)
{
    std::string out;
    bool placed = false;
    for (size_t pos = 0; pos < text.size();) {
        size_t nl = text.find('\n', pos);
        size_t end = nl == std::string::npos ? text.size() : nl + 1;
        std::string_view l(text.data() + pos, end - pos);
        if (!vlib::IsLineOfKey(l, UPDT_MSG_KEY)) {
            out.append(l).append(nl == std::string::npos ? "\n" : "");
        } else if (!placed) {
            out += line;
            placed = true;
        }
        pos = end;
    }
    return placed ? out : out + line;
}

// Replaces the message file by a new one made in a private folder in /tmp and moved over
// it: whatever stands at the name is replaced, never written through (a folder there is
// set aside).
bool ReplaceMessageFile(const std::string &text)
{
    const std::string name = std::string(UPDT_MESSAGE_FILE).substr(strlen("/tmp/"));
    vlib::Scratch scratch("/tmp");
    if (scratch.Make(name + ".") != 0)
        return false;
    vlib::UniqueFd out(openat(scratch.Fd(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    return out.Ok() && write(out.Get(), text.data(), text.size()) == (ssize_t)text.size() &&
           fchmod(out.Get(), 0644) == 0 && fsync(out.Get()) == 0 && scratch.Place(name, name) == 0;
}

}  // namespace

int UPDTSetExtraMessage(const char *szText)
{
    if (!szText)
        return -1;
    std::string old;
    if (!ReadOwnMessageFile(old))
        return -1;
    std::string line(strlen(UPDT_MSG_KEY) + strlen(szText) + 8, '\0');
    int n = snprintf(line.data(), line.size(), UPDT_MSG_LINE_FORMAT, UPDT_MSG_KEY, szText);
    line.resize(n > 0 ? (size_t)n : 0);
    return ReplaceMessageFile(WithKeyLine(old, line)) ? 0 : -1;
}

int UPDTClearExtraMessage(void)
{
    std::string old;
    if (!ReadOwnMessageFile(old))
        return -1;
    const std::string kept = WithKeyLine(old, "");
    if (kept == old || kept == old + "\n")
        return 0;  // no such line: the file stays as it is
    return ReplaceMessageFile(kept) ? 0 : -1;
}

namespace {

// The update log, reached by descriptor: a regular file of the system's, of one name, never
// through a link at its name nor waited on as a FIFO. With O_CREAT whatever else stands at
// the name (a link to another file, a second name of one, a FIFO) is set aside and the log
// made anew; without it, anything else is refused. The folder's descriptor goes to pDir.
vlib::UniqueFd OpenUpdateLog(int flags, vlib::UniqueFd *pDir = nullptr)
{
    std::string path = vlib::rooted(UPDT_UPDATE_LOG);
    std::string folder = path.substr(0, path.rfind('/'));
    vlib::UniqueFd dir(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.Ok())
        return dir;
    vlib::UniqueFd fd(vlib::OursOpenAt(dir.Get(), path.substr(folder.size() + 1), flags, 0644));
    if (pDir)
        *pDir = std::move(dir);
    return fd;
}

}  // namespace

void UPDTWriteUpdateLog(const char *szMessage)
{
    if (!szMessage)
        return;
    size_t cbLine = strlen(szMessage) + 24;
    std::unique_ptr<char, decltype(&free)> line(static_cast<char *>(malloc(cbLine)), &free);
    if (!line)
        return;
    char szTime[32] = "";
    time_t now = time(nullptr);
    struct tm tmNow;
    if (localtime_r(&now, &tmNow))
        strftime(szTime, sizeof(szTime), "%Y/%m/%d %H:%M:%S", &tmNow);
    snprintf(line.get(), cbLine, "%s\t%s", szTime, szMessage);
    vlib::UniqueFd dir;
    vlib::UniqueFd log(OpenUpdateLog(O_WRONLY | O_APPEND | O_CREAT, &dir));
    if (!log.Ok())
        return;
    struct stat st;
    const bool empty = fstat(log.Get(), &st) == 0 && st.st_size == 0;
    // The line goes to the file opened and checked here, not to whatever the name holds now.
    if (VLIBCErrorLogSet(vlib::FdPath(log.Get()).c_str(), line.get()) == 0 && empty)
        fsync(dir.Get());  // a log made now keeps its lines only once its name is durable
}

void UPDTTruncateUpdateLog(void)
{
    vlib::UniqueFd log(OpenUpdateLog(O_WRONLY));
    struct stat st;
    if (log.Ok() && fstat(log.Get(), &st) == 0 && st.st_size > UPDT_UPDATE_LOG_MAX)
        VLIBCErrorLogClear(vlib::FdPath(log.Get()).c_str());
}
