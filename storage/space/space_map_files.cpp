// The files of the space map writer: the map itself and its dated history copies, each
// written to a fixed ".tmp" name and renamed over the target once complete.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "build_int.hpp"
#include "platform/clock.h"
#include "velm/space_ops.h"
#include "vlib/log.h"
#include "vlib/rewrite.hpp"
#include "vlib/root.h"

namespace {

enum class Kind { Map, History };

void OpenFailed(Kind kind, const char *szTmp)
{
    if (kind == Kind::Map)
        VLOG_ERR("Failed to fopen '%s', errno=%m", szTmp);
    else
        VLOG_ERR("Failed to fopen %s, errno=%m", szTmp);
}

// A fresh file at the .tmp name: whatever stood there (a link, an old copy) is removed
// first, and the new one is made exclusively, 0644 whatever the umask.
FILE *CreateFresh(const std::string &tmp)
{
    if (unlink(tmp.c_str()) != 0 && errno != ENOENT)
        return nullptr;
    int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return nullptr;
    FILE *fp = fchmod(fd, 0644) == 0 ? fdopen(fd, "w") : nullptr;
    if (!fp) {
        close(fd);
        unlink(tmp.c_str());
    }
    return fp;
}

bool Finish(FILE *fp)
{
    bool ok = fflush(fp) == 0 && !ferror(fp) && fsync(fileno(fp)) == 0;
    return fclose(fp) == 0 && ok;
}

int WriteAndRename(Kind kind, const char *szTmp, const char *szTarget, const SPACE_INFO *pList)
{
    std::string tmp = vlib::rooted(szTmp), target = vlib::rooted(szTarget);
    FILE *fp = CreateFresh(tmp);
    if (!fp) {
        OpenFailed(kind, szTmp);
        return -1;
    }
    SPACE_MAP_OUT out = {fp, kind == Kind::Map ? SPACE_MAP_DETAIL_MAP : SPACE_MAP_DETAIL_HISTORY};
    bool written = SpaceMapWrite(&out, pList) == 0;
    if (!Finish(fp) || !written) {
        VLOG_ERR("Failed to write %s, errno=%m", szTmp);
        unlink(tmp.c_str());
        return -1;
    }
    if (rename(tmp.c_str(), target.c_str()) != 0) {
        if (kind == Kind::Map)
            VLOG_ERR("Failed to rename %s to %s, errno=%m", szTmp, szTarget);
        else
            VLOG_ERR("Failed to rename '%s' to '%s', errno=%m", szTmp, szTarget);
        unlink(tmp.c_str());
        return -1;
    }
    // The new map stands after a power cut only once the folder's rename is synced.
    if (!vlib::SyncFolderHolding(target)) {
        VLOG_ERR("Failed to sync the folder of %s, errno=%m", szTarget);
        VLIB_ERR(VLIB_ERR_WRITE);
        return -1;
    }
    return 0;
}

// /etc/space as a real folder: made 0700 when missing, never a link to elsewhere.
bool HistoryFolder()
{
    std::string dir = vlib::rooted(SPACE_HISTORY_FOLDER);
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
        VLOG_ERR("Failed to mkdir : %s , errno=%m", SPACE_HISTORY_FOLDER);
        return false;
    }
    struct stat st;
    if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        errno = ENOTDIR;
        VLOG_ERR("Failed to mkdir : %s , errno=%m", SPACE_HISTORY_FOLDER);
        return false;
    }
    return true;
}

}  // namespace

int velm::SpaceMapFileWrite(const SPACE_INFO *pList)
{
    return WriteAndRename(Kind::Map, SPACE_MAP_TMP_FILE, SPACE_MAP_FILE, pList);
}

int velm::SpaceMapHistoryWrite(const SPACE_INFO *pList)
{
    time_t now = PLATTimeNow();
    if (!HistoryFolder())
        return -1;
    struct tm tmNow;
    char szStamp[32] = {};
    localtime_r(&now, &tmNow);
    strftime(szStamp, sizeof(szStamp), "%Y%m%d_%H%M%S", &tmNow);
    char szName[128], szTmp[128];
    snprintf(szName, sizeof(szName), "/etc/space/space_history_%s.xml", szStamp);
    snprintf(szTmp, sizeof(szTmp), "/etc/space/space_history_%s.xml.tmp", szStamp);
    return WriteAndRename(Kind::History, szTmp, szName, pList);
}

void velm::SpaceMapHistoryPrune(void)
{
    std::string dir = vlib::rooted(SPACE_HISTORY_FOLDER);
    DIR *d = opendir(dir.c_str());
    if (!d) {
        VLOG_ERR("Failed to opendir '%s', errno=%m", SPACE_HISTORY_FOLDER);
        return;
    }
    std::vector<std::string> names;
    try {
        while (struct dirent *ent = readdir(d)) {
            struct stat64 st;
            std::string path = dir + "/" + ent->d_name;
            if (strlen(ent->d_name) > 13 && strncmp(ent->d_name, "space_history", 13) == 0 &&
                lstat64(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
                names.push_back(ent->d_name);
        }
    } catch (const std::bad_alloc &) {
        VLOG_ERR("Failed to alloc list, errno=%X", VLIB_ERR_NO_MEMORY);
        closedir(d);
        return;
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    for (size_t i = 0; i + SPACE_HISTORY_KEEP < names.size(); ++i)
        unlink((dir + "/" + names[i]).c_str());
}
