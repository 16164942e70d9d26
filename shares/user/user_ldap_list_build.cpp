// Directory accounts of a list file stored as name-service lines.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "user_int.hpp"
#include "vlib/kvfile.h"
#include "vlib/log.h"
#include "vlib/proc.h"
#include "vlib/rewrite.hpp"
#include "vlib/root.h"
#include "vlib/strutil.h"

namespace velm {

bool LdapBinded()
{
    return VLIBCFileCheckKeyValue(vlib::rooted("/etc/velminfo.conf").c_str(), "ldapbinded", "yes",
                                  0) == 1;
}

void LogDirectoryBuildFailure(void)
{
    VLIBCExec(vlib::rooted("/usr/velm/bin/velmlogset1").c_str(), "sys", "err", "0x1180050A",
              nullptr);
}

namespace {

/* 1 when the cache already holds the key (a local account, stored before the directory's),
 * 0 when it does not, -1 when it cannot be read. */
int Holds(VLIB_BDB *pDb, const std::string &key)
{
    std::string value;
    if (BdbGetText(pDb, key.c_str(), key.size() + 1, value) == 0)
        return 1;
    return VLIBCErrGet() == VLIB_ERR_NOT_FOUND ? 0 : -1;
}

/* Stores what the cache keeps of the list under the list's own key. 0 / -1. */
int KeepListTime(VLIB_BDB *pDb, const char *szPath, int32_t kept)
{
    std::string key;
    if (!ListTimeKey(szPath, key))
        return -1;
    if (VLIBCBdbSet(pDb, key.c_str(), key.size() + 1, &kept, sizeof(kept)) != 0) {
        VLOG_ERR("VLIBCBdbSet() failed! velmerr=0x%04X", VLIBCErrGet());
        return -1;
    }
    return 0;
}

/* The time of the list as it was before it was read: a change during the build or later in
 * that second must make the next open build again, not pass for what was read. */
int32_t ListTime(const struct stat &st)
{
    return st.st_mtime < time(nullptr) ? (int32_t)st.st_mtime : kListAgain;
}

/* The list opened for reading, its state taken from what was opened; a FIFO (which would
 * hold the build) or another file that is no regular one is refused. What stands at the name
 * is kept, so that a list put there later is read at the next open. Null on failure. */
FILE *OpenList(VLIB_BDB *pDb, const char *szPath, struct stat &st)
{
    int fd = open(szPath, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        VLOG_ERR("fopen(%s) failed. errno=%m", szPath);
        if (err != ENOENT || KeepListTime(pDb, szPath, kListAbsent) == 0)
            VLIB_ERR(VLIB_ERR_OPEN);
        return nullptr;
    }
    FILE *fp = nullptr;
    if (fstat(fd, &st) != 0) {
        VLOG_ERR("fstat(%s) failed. errno=%m", szPath);
        VLIB_ERR(VLIB_ERR_STAT);
    } else if (!S_ISREG(st.st_mode)) {
        VLOG_ERR("%s is no regular file", szPath);
        if (KeepListTime(pDb, szPath, ListTime(st)) == 0)
            VLIB_ERR(VLIB_ERR_OPEN);
    } else if (!(fp = fdopen(fd, "r"))) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
    }
    if (!fp)
        close(fd);
    return fp;
}

}  // namespace

int LdapListBuild(VLIB_BDB *pDb, const char *szPath, const char *szFormat, size_t cbUpper,
                  const char *szWhat)
{
    VLIB_CHECK_ARG(nullptr != pDb, -1);
    if (!LdapBinded())
        return KeepListTime(pDb, szPath, kListUnbound);
    struct stat st;
    vlib::FilePtr fp(OpenList(pDb, szPath, st));
    if (!fp)
        return -1;
    std::string line, upper;
    int stored = 0;
    /* A name that cannot be keyed costs only itself: the accounts after it are still stored,
     * or lists would take them for absent. The build still reports the list incomplete. */
    int skippedErr = 0;
    while (vlib::ReadLine(fp.get(), line)) {
        size_t colon = line.rfind(':');
        if (colon == std::string::npos)
            continue;
        line.resize(colon);
        if (!UpperName(line.c_str(), cbUpper, upper)) {
            VLOG_ERR("VLIBCUnicodeUTF8StrUpper failed [%s]", line.c_str());
            skippedErr = skippedErr ? skippedErr : VLIBCErrGet();
            continue;
        }
        // The local account of a name wins, as with the name service.
        int held = Holds(pDb, upper);
        if (held < 0)
            return -1;
        if (held == 1) {
            VLOG(LOG_WARNING, "%s [%s] has the name of a local account: the local one is kept", szWhat,
                      line.c_str());
            continue;
        }
        char *szValue = VLIBCStrGet(szFormat, line.c_str());
        int ret = szValue ? BdbSetText(pDb, upper, szValue) : -1;
        VLIBCStrPut(szValue);
        if (ret != 0) {
            VLOG_ERR("VLIBCBdbSet() failed! velmerr=0x%04X", VLIBCErrGet());
            return -1;
        }
        stored++;
    }
    /* A list read only in part is no list: its sync time would mark the part current. */
    if (ferror(fp.get())) {
        VLOG_ERR("read of %s failed. errno=%m", szPath);
        VLIB_ERR(VLIB_ERR_READ);
        return -1;
    }
    if (stored == 0)
        VLOG_ERR("%s build nothing", szWhat);
    if (KeepListTime(pDb, szPath, ListTime(st)) != 0)
        return -1;
    if (skippedErr) {
        VLIB_ERR(skippedErr);
        return -1;
    }
    return 0;
}

}  // namespace velm
