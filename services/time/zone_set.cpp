#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <syslog.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <string_view>

#include "platform/timezone.h"
#include "services_int.hpp"
#include "velm/timezone.h"
#include "vlib/filelock.h"
#include "vlib/kvfile.h"
#include "vlib/log.h"
#include "vlib/proc.h"
#include "vlib/rewrite.hpp"
#include "vlib/root.h"
#include "vlib/velminfo.h"

#define ZONE_LOG(fmt, ...) VLIBCLog(LOG_ERR, "%s(%d): " fmt, __func__, __LINE__, ##__VA_ARGS__)

namespace {

constexpr int kErrCopyFailed = 0x8000;
constexpr char kZoneMagic[] = "TZif";

/* A relative name of plain components: never absolute, no "." or "..", no control
 * character, so that it names a file inside the zone folder. */
bool ZoneNameValid(std::string_view zone)
{
    if (zone.empty() || zone.front() == '/')
        return false;
    for (unsigned char c : zone)
        if (c < 0x20 || c == 0x7F)
            return false;
    size_t pos = 0;
    while (pos <= zone.size()) {
        size_t slash = zone.find('/', pos);
        std::string_view part = zone.substr(pos, slash == std::string_view::npos ? slash : slash - pos);
        if (part.empty() || part == "." || part == "..")
            return false;
        if (slash == std::string_view::npos)
            break;
        pos = slash + 1;
    }
    return true;
}

/* The rules file must be a regular file itself (not a link) and lie inside the folder
 * once every link of the folders on its way is resolved. */
bool RulesFileInside(const std::string &rules, const std::string &folder)
{
    struct stat st;
    if (lstat(rules.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    char szReal[PATH_MAX], szFolder[PATH_MAX];
    if (!realpath(rules.c_str(), szReal) || !realpath(folder.c_str(), szFolder))
        return false;
    size_t n = strlen(szFolder);
    return strncmp(szReal, szFolder, n) == 0 && szReal[n] == '/';
}

void ShortRuleWrite(const char *szZone)
{
    char szRule[80];
    std::string list = vlib::rooted(VELM_ZONE_LIST_PATH);
    if (VLIBCFileGetKeyValue(list.c_str(), szZone, szRule, sizeof(szRule), 0) <= 0) {
        VLIBCLog(LOG_ERR, "%s (%d) Failed to get the short zone [%s] from [%s]", VLIB_SRC_FILE,
                 __LINE__, szZone, VELM_ZONE_LIST_PATH);
        return;
    }
    std::string path = vlib::rooted(VELM_TZ_PATH);
    struct stat st;
    bool exists = stat(path.c_str(), &st) == 0;
    vlib::TempRewrite tmp(path.c_str());
    if (tmp.Open(exists ? &st : nullptr) < 0 ||
        !vlib::WriteAll(tmp.Out(), std::string(szRule) + "\n") || tmp.Commit() < 0)
        ZONE_LOG("failed to write %s", VELM_TZ_PATH);
}

/* The clock file, through its temporary file: 0 / -1. */
int ClockWrite(const char *szZone, bool dst)
{
    std::string tmpPath = vlib::rooted(VELM_CLOCK_TMP_PATH);
    FILE *fp = fopen(tmpPath.c_str(), "w");
    if (!fp) {
        ZONE_LOG("fopen SZF_CLOCK_TMP failed");
        VLIB_ERR(VLIB_ERR_OPEN);
        return -1;
    }
    bool ok = fprintf(fp, "ZONE=Timezone/%s\nUTC=%s\nARC=false\n", szZone, dst ? "true" : "false") > 0;
    ok = fflush(fp) == 0 && ok;
    ok = fsync(fileno(fp)) == 0 && ok;
    ok = fclose(fp) == 0 && ok;
    if (!ok) {
        ZONE_LOG("failed to write %s", VELM_CLOCK_TMP_PATH);
        VLIB_ERR(VLIB_ERR_WRITE);
        unlink(tmpPath.c_str());
        return -1;
    }
    if (rename(tmpPath.c_str(), vlib::rooted(VELM_CLOCK_PATH).c_str()) != 0) {
        ZONE_LOG("failed to rename %s", VELM_CLOCK_TMP_PATH);
        VLIB_ERR(VLIB_ERR_RENAME);
        unlink(tmpPath.c_str());
        return -1;
    }
    return 0;
}

/* The rules go to a temporary file beside the local-time file, renamed over it: where that
 * file is a link into the zone folder, the link is replaced and the zone it named stays. */
bool RulesInstall(int rulesFd, const std::string &localtime)
{
    vlib::TempRewrite tmp(localtime.c_str());
    if (tmp.Open(nullptr) != 0)
        return false;
    char buf[8192];
    off_t at = 0;
    for (;;) {
        ssize_t n = pread(rulesFd, buf, sizeof(buf), at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            break;
        if (fwrite(buf, 1, (size_t)n, tmp.Out()) != (size_t)n)
            return false;
        at += n;
    }
    return tmp.Commit() == 0;
}

/* The zone's rules file, opened: a compiled zone file (it begins with the zone-file magic),
 * never the zone list or any other file of the folder, which /etc/localtime cannot hold.
 * -1 when it is none (logged). */
int RulesOpen(const std::string &rules, const std::string &folder)
{
    if (!RulesFileInside(rules, folder)) {
        ZONE_LOG("stat [%s] failed", rules.c_str());
        return -1;
    }
    int fd = open(rules.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    struct stat st, list;
    char magic[sizeof(kZoneMagic) - 1];
    bool isList = stat(vlib::rooted(VELM_ZONE_LIST_PATH).c_str(), &list) == 0;
    bool ok = fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (ok) {
        isList = isList && st.st_dev == list.st_dev && st.st_ino == list.st_ino;
        ok = !isList && pread(fd, magic, sizeof(magic), 0) == (ssize_t)sizeof(magic) &&
             memcmp(magic, kZoneMagic, sizeof(magic)) == 0;
    }
    if (!ok) {
        ZONE_LOG("[%s] is no zone file", rules.c_str());
        if (fd >= 0)
            close(fd);
        return -1;
    }
    return fd;
}

int ZoneApply(const char *szGiven)
{
    if (!szGiven) {
        ZONE_LOG("szZone input null");
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    std::string zone = strcmp(szGiven, "Kwajalein") == 0 ? "Fiji" : szGiven;
    std::string folder = vlib::rooted(VELM_ZONEINFO_DIR);
    std::string rules = folder + "/" + zone;
    if (!ZoneNameValid(zone) || rules.size() >= 256) {
        ZONE_LOG("stat [%s] failed", rules.c_str());
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    int rulesFd = RulesOpen(rules, folder);
    if (rulesFd < 0) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    std::string localtime = vlib::rooted(VELM_LOCALTIME_PATH);
    bool installed = RulesInstall(rulesFd, localtime);
    close(rulesFd);
    if (!installed) {
        ZONE_LOG("call system[/bin/cp -f %s %s] failed", rules.c_str(), localtime.c_str());
        VLIB_ERR(kErrCopyFailed);
        return -1;
    }
    if (VLIBCFileSetKeyValue(vlib::rooted(VLIB_VELMINFO_CONF).c_str(), "timezone", zone.c_str(),
                             "%s=\"%s\"\n") < 0)
        ZONE_LOG("set key value failed for timezone [%s]", zone.c_str());
    ShortRuleWrite(zone.c_str());
    /* The clock file's daylight flag describes the new zone: apply it first. */
    PLATTimeZoneApply();
    if (ClockWrite(zone.c_str(), daylight == 1) < 0)
        return -1;
    PLATTimeZoneApply();
    PLATKernelTimeZoneSet((int)(timezone / 60), 0);
    return 1;
}

}  // namespace

int VELMZoneSet(const char *szZone)
{
    if (VLIBCFileLock(VLIB_LOCK_VELMINFO | VLIB_FILE_LOCK_EX | VLIB_FILE_LOCK_NB, 5) != 0) {
        ZONE_LOG("lock file failed");
        return -1;
    }
    int rc = velm::Guarded(-1, [&] { return ZoneApply(szZone); });
    VLIBCFileUnlock(VLIB_LOCK_VELMINFO);
    /* The board's power-on times were computed in the old zone. */
    if (rc == 1 && velm::PowerOnFollowOffset() != 0)
        ZONE_LOG("failed to send the power-on times in the new zone");
    return rc;
}
