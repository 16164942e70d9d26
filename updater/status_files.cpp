// The three files through which the updater reports to the user interface.
#include "updt/status.h"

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
#include "vlib/error.h"
#include "vlib/kvfile.h"
#include "vlib/fileutil.h"
#include "vlib/rewrite.hpp"
#include "vlib/root.h"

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

int UPDTSetExtraMessage(const char *szText)
{
    std::string path = vlib::rooted(UPDT_MESSAGE_FILE);
    if (VLIBCFileRootOwnedSetAside(path.c_str()) < 0)
        return -1;
    return VLIBCFileSetKeyValue(path.c_str(), UPDT_MSG_KEY, szText, UPDT_MSG_LINE_FORMAT) < 0
               ? -1
               : 0;
}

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
    VLIBCErrorLogSet(vlib::rooted(UPDT_UPDATE_LOG).c_str(), line.get());
}

void UPDTTruncateUpdateLog(void)
{
    std::string path = vlib::rooted(UPDT_UPDATE_LOG);
    struct stat st;
    if (stat(path.c_str(), &st) == 0 && st.st_size > UPDT_UPDATE_LOG_MAX)
        VLIBCErrorLogClear(path.c_str());
}
