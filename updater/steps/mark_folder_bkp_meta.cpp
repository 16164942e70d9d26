// Every folder that a folder-based backup archived gets the flag file ".MetaUpdate" in its
// copy inside the backup destination, so that the next backup refreshes its metadata.
// The destinations are folders directly inside a share holding "velmbkpinfo.db" and the
// archive database "@app/_Velm_NetShareArchive.db", whose table share_archive_tb lists the
// archived folders. Destinations and their databases are the users' files: the database
// is only read, with SQLite's defensive settings, and the flag file is reached from the
// share folder one component at a time without following any link.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <string_view>
#include <vector>

#include "step_log.hpp"
#include "updt/steps.h"
#include "velm/share.h"
#include "vlib/walk.hpp"

namespace {

const char kInfoDb[] = "velmbkpinfo.db";
const char kArchiveDb[] = "_Velm_NetShareArchive.db";
const char kFlag[] = ".MetaUpdate";
// Largest archive database read into memory.
constexpr off_t kArchiveMax = 256 * 1024 * 1024;

// A descriptor closed when it goes.
struct Fd {
    int fd = -1;
    explicit Fd(int f) : fd(f) {}
    ~Fd()
    {
        if (fd >= 0)
            close(fd);
    }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
};

int OpenDirAt(int dirFd, const char *szName)
{
    return openat(dirFd, szName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// The components of an archived path below its volume; false when one is "." or "..".
bool Components(std::string_view rel, std::vector<std::string> &parts)
{
    size_t pos = 0;
    while (pos <= rel.size()) {
        size_t slash = rel.find('/', pos);
        std::string_view part = rel.substr(pos, slash == std::string_view::npos ? rel.npos : slash - pos);
        if (part == "." || part == "..")
            return false;
        if (!part.empty())
            parts.emplace_back(part);
        if (slash == std::string_view::npos)
            break;
        pos = slash + 1;
    }
    return true;
}

// Creates the flag file below the destination folder. 0 / -1 (logged).
int CreateFlag(int shareFd, const char *szDest, const std::vector<std::string> &parts,
               const std::string &flagPath)
{
    Fd dir(OpenDirAt(shareFd, szDest));
    for (size_t i = 0; dir.fd >= 0 && i < parts.size(); i++) {
        int next = OpenDirAt(dir.fd, parts[i].c_str());
        close(dir.fd);
        dir.fd = next;
    }
    Fd flag(dir.fd < 0 ? -1
                       : openat(dir.fd, kFlag, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                0777));
    if (flag.fd < 0 && dir.fd >= 0 && errno == EEXIST)
        return 0;
    if (flag.fd < 0) {
        int err = errno;
        STEP_ERR("Fail to invoke VLIBCFileTouch() (%s) (%d)(%s)", flagPath.c_str(), err,
                 strerror(err));
        return -1;
    }
    if (fchmod(flag.fd, 0777) != 0) {
        int err = errno;
        STEP_ERR("Fail to invoke chmod() (%s) (%d)(%s)", flagPath.c_str(), err, strerror(err));
        return -1;
    }
    return 0;
}

// One archived folder of a destination. 0 also for a row that needs no flag; -1 (logged).
int MarkRow(int shareFd, const std::string &sharePath, const char *szDest, const char *szArchived)
{
    char szVol[1024] = {0};
    if (VELMShareVolPathGet(szArchived, szVol, sizeof(szVol)) < 0) {
        STEP_ERR("Fail to invoke VELMShareNamePathGet()");
        return -1;
    }
    size_t volLen = strlen(szVol);
    if (strncmp(szArchived, szVol, volLen) != 0 || szArchived[volLen] != '/')
        return 0;
    const char *szRel = szArchived + volLen + 1;
    if (!strchr(szRel, '/'))
        return 0;  // a whole share
    std::vector<std::string> parts;
    if (!Components(szRel, parts)) {
        STEP_LOG(LOG_WARNING, "Skip archived path with a relative component (%s)", szArchived);
        return 0;
    }
    return CreateFlag(shareFd, szDest, parts,
                      sharePath + "/" + szDest + "/" + szRel + "/" + kFlag);
}

void Harden(sqlite3 *pDb)
{
    sqlite3_db_config(pDb, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(pDb, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    sqlite3_db_config(pDb, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
    sqlite3_db_config(pDb, SQLITE_DBCONFIG_ENABLE_VIEW, 0, nullptr);
    sqlite3_db_config(pDb, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
    sqlite3_exec(pDb, "PRAGMA cell_size_check=ON;", nullptr, nullptr, nullptr);
}

// Walks the rows of one destination's archive database.
void MarkRows(sqlite3_stmt *pStmt, int shareFd, const std::string &sharePath, const char *szDest)
{
    int rc;
    while ((rc = sqlite3_step(pStmt)) == SQLITE_ROW) {
        const unsigned char *szArchived = sqlite3_column_text(pStmt, 0);
        int ret = -1;
        if (!szArchived)
            STEP_ERR("Invalid parameter");
        else
            ret = MarkRow(shareFd, sharePath, szDest, (const char *)szArchived);
        if (ret < 0) {
            STEP_ERR("Fail to mark folder base backup");
            return;
        }
    }
    if (rc != SQLITE_DONE)
        STEP_ERR("sqlite3_step: [%d] %s\n", rc, sqlite3_errmsg(sqlite3_db_handle(pStmt)));
}

/* The archive database, reached from the share folder without a link at any component and
 * never a FIFO, read whole through that descriptor into a database of its own in memory:
 * SQLite would walk a path again (and resolve links in it) to open a file. */
int OpenArchive(int shareFd, const std::string &rel, sqlite3 **ppDb)
{
    vlib::UniqueFd fd(vlib::WalkOpenAt(shareFd, rel, O_RDONLY));
    struct stat st;
    if (!fd.Ok() || fstat(fd.Get(), &st) != 0 || st.st_size > kArchiveMax)
        return SQLITE_CANTOPEN;
    sqlite3_int64 size = (sqlite3_int64)st.st_size;
    unsigned char *bytes = (unsigned char *)sqlite3_malloc64(size > 0 ? (sqlite3_uint64)size : 1);
    sqlite3_int64 got = 0;
    while (bytes && got < size) {
        ssize_t n = read(fd.Get(), bytes + got, (size_t)(size - got));
        if (n <= 0 && !(n < 0 && errno == EINTR))
            break;
        got += n > 0 ? n : 0;
    }
    int rc = bytes && got == size ? sqlite3_open_v2(":memory:", ppDb, SQLITE_OPEN_READWRITE, nullptr) : SQLITE_CANTOPEN;
    if (rc == SQLITE_OK)
        return sqlite3_deserialize(*ppDb, "main", bytes, size, size,
                                   SQLITE_DESERIALIZE_FREEONCLOSE | SQLITE_DESERIALIZE_READONLY);
    sqlite3_free(bytes);
    return rc;
}

void CheckDestination(int shareFd, const std::string &sharePath, const char *szDest)
{
    std::string dbPath = vlib::HostPath(sharePath) + "/" + szDest + "/@app/" + kArchiveDb;
    sqlite3 *pDb = nullptr;
    sqlite3_stmt *pStmt = nullptr;
    char *szSql = nullptr;
    bool failed = true;
    if (OpenArchive(shareFd, std::string(szDest) + "/@app/" + kArchiveDb, &pDb) != SQLITE_OK) {
        STEP_ERR("Fail to open backup database (%s)", dbPath.c_str());
    } else {
        Harden(pDb);
        szSql = sqlite3_mprintf("select * from share_archive_tb;");
        if (!szSql || sqlite3_prepare_v2(pDb, szSql, -1, &pStmt, nullptr) != SQLITE_OK) {
            STEP_ERR("Fail to query archive database");
        } else {
            failed = false;
            MarkRows(pStmt, shareFd, sharePath, szDest);
        }
    }
    sqlite3_finalize(pStmt);
    sqlite3_free(szSql);
    sqlite3_close(pDb);
    if (failed)
        STEP_ERR("Fail to check folder base backup");
}

bool IsDestination(int shareFd, const char *szName)
{
    struct stat st;
    if (fstatat(shareFd, szName, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode))
        return false;
    std::string dir = std::string(szName) + "/";
    return fstatat(shareFd, (dir + kInfoDb).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
           fstatat(shareFd, (dir + "@app/" + kArchiveDb).c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
           S_ISREG(st.st_mode);
}

void CheckShare(const char *szShare)
{
    char szPath[1024] = {0};
    if (VELMSharePathGet(szShare, szPath, sizeof(szPath)) < 0) {
        STEP_ERR("Fail to get share path (%s)", szShare);
        return;
    }
    Fd share(open(vlib::HostPath(szPath).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    int scanFd = share.fd < 0 ? -1 : fcntl(share.fd, F_DUPFD_CLOEXEC, 0);
    DIR *pDir = scanFd < 0 ? nullptr : fdopendir(scanFd);
    if (!pDir) {
        if (scanFd >= 0)
            close(scanFd);
        STEP_ERR("Fail to open folder (%s) (%m)", szPath);
        return;
    }
    std::vector<std::string> dests;
    while (struct dirent *pEnt = readdir(pDir)) {
        if (strcmp(pEnt->d_name, ".") != 0 && strcmp(pEnt->d_name, "..") != 0 &&
            IsDestination(share.fd, pEnt->d_name))
            dests.emplace_back(pEnt->d_name);
    }
    closedir(pDir);
    for (const std::string &dest : dests)
        CheckDestination(share.fd, szPath, dest.c_str());
}

}  // namespace

int MarkFolderBkpMeta(void)
{
    PVLIB_SZLIST pList = VLIBCSzListAlloc(1024);
    if (!pList) {
        STEP_ERR("Out of memory");
        return -1;
    }
    if (VELMShareEnum(&pList, 519) < 0) {
        STEP_ERR("Fail to enum share folder");
        VLIBCSzListFree(pList);
        return -1;
    }
    for (int i = 0; i < pList->nItem; i++)
        CheckShare(VLIBCSzListGet(pList, i));
    VLIBCSzListFree(pList);
    return 0;
}
