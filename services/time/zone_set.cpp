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
#include "vlib/changeset.h"
#include "vlib/changeset_kv.hpp"
#include "vlib/filelock.h"
#include "vlib/kvfile.h"
#include "vlib/log.h"
#include "vlib/proc.h"
#include "vlib/rewrite.hpp"
#include "vlib/root.h"
#include "vlib/velminfo.h"
#include "vlib/walk.hpp"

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

/* The short rule of the zone from the zone list; false when the list has none (logged). */
bool ShortRule(const char *szZone, std::string &rule)
{
    char szRule[80];
    std::string list = vlib::rooted(VELM_ZONE_LIST_PATH);
    if (VLIBCFileGetKeyValue(list.c_str(), szZone, szRule, sizeof(szRule), 0) <= 0) {
        VLIBCLog(LOG_ERR, "%s (%d) Failed to get the short zone [%s] from [%s]", VLIB_SRC_FILE,
                 __LINE__, szZone, VELM_ZONE_LIST_PATH);
        return false;
    }
    rule = std::string(szRule) + "\n";
    return true;
}

/* The whole rules file. */
bool RulesRead(int rulesFd, std::string &rules)
{
    char buf[8192];
    off_t at = 0;
    for (;;) {
        ssize_t n = pread(rulesFd, buf, sizeof(buf), at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        rules.append(buf, (size_t)n);
        at += n;
    }
}

/* Where the local-time file is a link (into the zone folder), it is replaced by a file of
 * the rules it leads to, the zone it names: the change then keeps the file of before, and
 * the zone file the link named keeps its own. A link that leads nowhere named no zone and
 * goes. */
bool LocalTimeAsFile(const std::string &localtime)
{
    struct stat st;
    if (lstat(localtime.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
        return true;
    std::string rules;
    vlib::UniqueFd fd(open(localtime.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd.Ok() || fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode))
        return unlink(localtime.c_str()) == 0;
    return RulesRead(fd.Get(), rules) && vlib::ReplaceFile(localtime.c_str(), rules) == 0;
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

/* The new contents of the zone's files, staged beside them. */
struct ZoneFiles {
    std::string localtime, rules, shortRule;
    bool hasShortRule = false;
};

/* The zone in the settings: only its key, under the settings' lock, so that a roll-back
 * keeps every other setting written there meanwhile. */
bool ZoneKeyPut(VLIB_CHANGE_SET *pSet, const char *szZone)
{
    if (vlib::ChangeSetKeyValueEdit(pSet, vlib::rooted(VLIB_VELMINFO_CONF).c_str(), true,
                                    VLIB_LOCK_VELMINFO | VLIB_FILE_LOCK_EX | VLIB_FILE_LOCK_NB, 5,
                                    {{"timezone", szZone}}) == 1)
        return true;
    ZONE_LOG("set key value failed for timezone [%s]", szZone);
    return false;
}

/* Puts the zone's files in place as one change: the local-time file, the zone in the
 * settings, the short rule, and the clock file with the daylight flag of the zone once
 * applied. A failure, or a process cut off, leaves every file as it was. 0 / -1. */
int ZoneFilesPut(const char *szZone, const ZoneFiles &f)
{
    VLIB_CHANGE_SET *pSet = VLIBCChangeSetBegin(vlib::rooted(velm::kZoneJournal).c_str(), 0, 0);
    if (!pSet)
        return -1;
    const std::string tz = vlib::rooted(VELM_TZ_PATH), clock = vlib::rooted(VELM_CLOCK_PATH);
    bool ok = VLIBCChangeSetStage(pSet, f.localtime.c_str(), f.rules.data(), f.rules.size(), 0644) == 0;
    if (!ok) {
        ZONE_LOG("call system[/bin/cp -f %s %s] failed", szZone, f.localtime.c_str());
        VLIB_ERR(kErrCopyFailed);
    }
    ok = ok && (!f.hasShortRule ||
                VLIBCChangeSetStage(pSet, tz.c_str(), f.shortRule.data(), f.shortRule.size(), -1) == 0);
    ok = ok && ZoneKeyPut(pSet, szZone) && VLIBCChangeSetApply(pSet) == 0;
    /* The clock file's daylight flag describes the new zone: apply it first. */
    if (ok)
        PLATTimeZoneApply();
    const std::string text = std::string("ZONE=Timezone/") + szZone + "\nUTC=" + (daylight == 1 ? "true" : "false") +
                             "\nARC=false\n";
    ok = ok && VLIBCChangeSetStage(pSet, clock.c_str(), text.data(), text.size(), -1) == 0;
    if (ok && VLIBCChangeSetCommit(pSet) == 0)
        return 0;
    ZONE_LOG("failed to write the files of zone [%s]", szZone);
    if (!ok)
        VLIBCChangeSetAbort(pSet);
    PLATTimeZoneApply();  // the zone of before, whose files are back
    return -1;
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
    std::string path = folder + "/" + zone;
    if (!ZoneNameValid(zone) || path.size() >= 256) {
        ZONE_LOG("stat [%s] failed", path.c_str());
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    int rulesFd = RulesOpen(path, folder);
    if (rulesFd < 0) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    ZoneFiles f;
    f.localtime = vlib::rooted(VELM_LOCALTIME_PATH);
    bool read = RulesRead(rulesFd, f.rules);
    close(rulesFd);
    if (!read || !LocalTimeAsFile(f.localtime)) {
        ZONE_LOG("call system[/bin/cp -f %s %s] failed", path.c_str(), f.localtime.c_str());
        VLIB_ERR(kErrCopyFailed);
        return -1;
    }
    f.hasShortRule = ShortRule(zone.c_str(), f.shortRule);
    if (ZoneFilesPut(zone.c_str(), f) != 0)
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
