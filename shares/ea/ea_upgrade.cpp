#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "ea_int.hpp"
#include "platform/fattr.h"
#include "vlib/fileutil.h"
#include "vlib/log.h"

using namespace velm::ea;

namespace {

bool Exists(const std::string &path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// The per-file directory goes once it is empty; files of other services keep it.
int RemoveFileDir(const std::string &fileDir)
{
    if (rmdir(fileDir.c_str()) == 0 || errno == ENOTEMPTY || errno == EEXIST || errno == ENOENT)
        return 0;
    VLIB_ERR(VELM_ERR_EA_NOT_REMOVABLE);
    return -1;
}

bool IsAttrFile(const char *name)
{
    return strncmp(name, "VELM", 4) != 0 && !strchr(name, ':');
}

// The per-file directory, read through a descriptor (no change of working folder).
struct FileDir {
    Fd fd;
    DIR *dir = nullptr;
    explicit FileDir(const std::string &path)
    {
        fd.Reset(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        int dup = fd.Ok() ? fcntl(fd.Get(), F_DUPFD_CLOEXEC, 0) : -1;
        dir = dup >= 0 ? fdopendir(dup) : nullptr;
        if (dup >= 0 && !dir)
            close(dup);
    }
    ~FileDir()
    {
        if (dir)
            closedir(dir);
    }
};

time_t NewestAttrAccess(FileDir &d)
{
    time_t newest = 0;
    if (!d.dir)
        return 0;
    while (const char *name = EAUpgradeReadDir(d.dir)) {
        struct stat st;
        if (IsAttrFile(name) && fstatat(d.fd.Get(), name, &st, AT_SYMLINK_NOFOLLOW) == 0 && st.st_atime > newest)
            newest = st.st_atime;
    }
    return newest;
}

void MoveAttrFiles(FileDir &d, const std::string &path, VELMEASTREAM *s)
{
    rewinddir(d.dir);
    std::vector<char> buf;
    while (const char *name = EAUpgradeReadDir(d.dir)) {
        if (!IsAttrFile(name))
            continue;
        std::string attrPath;
        if (!CompanionPath(VELM_EA_TYPE_FILEDIR, path, name, 4096, attrPath)) {
            VLOG_ERR("cannot EAPath[%s][%s] VelmErr=[0x%04X %s:%d]", path.c_str(), name, VLIBCErrGet(),
                     VLIBCErrFileGet(), VLIBCErrLineGet());
            continue;
        }
        Fd fd(openat(d.fd.Get(), name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        struct stat st;
        if (!fd.Ok()) {
            VLIB_ERR(VLIB_ERR_OPEN);
            continue;
        }
        if (fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) {
            VLIB_ERR(VLIB_ERR_CHILD);
            continue;
        }
        buf.resize((size_t)st.st_size);
        if (ReadAt(fd.Get(), buf.data(), buf.size(), 0) != (ssize_t)buf.size()) {
            VLIB_ERR(VLIB_ERR_READ);
            continue;
        }
        if (VELMEASWrite(s, name, buf.data(), buf.size(), 0, VELM_EAS_REPLACE) < 0) {
            VLOG_ERR("VELMEASWrite error, VelmErr=[0x%04X %s:%d]", VLIBCErrGet(), VLIBCErrFileGet(),
                     VLIBCErrLineGet());
            continue;
        }
        unlinkat(d.fd.Get(), name, 0);
    }
}

int UpgradeStream(const std::string &path)
{
    std::string stream, fileDir, eaDir;
    if (!CompanionPath(VELM_EA_TYPE_EADIR, path, VELM_EA_STREAM, 4096, stream) ||
        !EADirPath(VELM_EA_TYPE_FILEDIR, path, 4096, fileDir))
        return -1;
    if (Exists(stream))
        return 1;
    int rc = 0;
    {
        FileDir d(fileDir);
        time_t t1 = NewestAttrAccess(d), t2 = 0;
        char ad[4096];
        if (VELMEAAdPath(path.c_str(), ad, sizeof(ad)) != 0) {
            if (VLIBCErrGet() != VELM_ERR_EA_NAME_TOO_LONG)
                return -1;
        } else {
            // Taken before the check, whose read of the magic moves the access time.
            struct stat st;
            t2 = stat(ad, &st) == 0 ? st.st_atime : 0;
            if (VELMEACheckAdFile(ad) != 0)
                t2 = 0;
        }
        if (t1 == 0 && t2 == 0) {
            rc = 2;
        } else if (t2 >= t1) {
            if (!EADirPath(VELM_EA_TYPE_EADIR, path, 4096, eaDir) || VELMEAMkdir(0, eaDir.c_str()) != 0)
                return -1;
            if (rename(ad, stream.c_str()) != 0) {
                VLIB_ERR(VLIB_ERR_RENAME);
                return -1;
            }
        } else {
            Fd fd(open(stream.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0777));
            if (!fd.Ok()) {
                VLIB_ERR(VLIB_ERR_OPEN);
                return -1;
            }
            StreamHolder s(VELMEASOpen(fd.Get(), VELM_EAS_LOCK_WRITE));
            if (!s.Get())
                return -1;
            MoveAttrFiles(d, path, s.Get());
        }
    }
    return RemoveFileDir(fileDir) == 0 ? rc : -1;
}

// Carries the read-only and hidden flags of a converted resource companion over to the file.
int CarryFlags(const std::string &path, const std::string &companion)
{
    Fd fd(open(companion.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.Ok())
        return VLIB_ERR(VLIB_ERR_OPEN);
    uint8_t header[VELM_AD_HEADER_SIZE];
    if (ReadAt(fd.Get(), header, sizeof(header), 0) != (ssize_t)sizeof(header))
        return VLIB_ERR(VLIB_ERR_READ);
    if (Be32(header + 4) != VELM_AD_VERSION2)
        return VLIB_ERR(VELM_ERR_EA_NOT_AD2);
    int64_t finderAt = -1, afpAt = -1;
    for (unsigned i = 0, count = Be16(header + 24); i < count; i++) {
        uint8_t d[VELM_AD_DESC_SIZE];
        if (ReadAt(fd.Get(), d, sizeof(d), VELM_AD_HEADER_SIZE + VELM_AD_DESC_SIZE * i) != (ssize_t)sizeof(d))
            return VLIB_ERR(VLIB_ERR_READ);
        if (Be32(d) == VELM_AD_ID_FINDERINFO)
            finderAt = (int64_t)Be32(d + 4) + 8;
        else if (Be32(d) == VELM_AD_ID_AFPINFO)
            afpAt = (int64_t)Be32(d + 4) + 2;
    }
    if (finderAt < 0 && afpAt < 0)
        return VLIB_ERR(VELM_ERR_EA_NOT_AD2);
    bool readOnly = false, hidden = false;
    uint8_t two[2];
    if (afpAt >= 0) {
        if (ReadAt(fd.Get(), two, 2, afpAt) != 2)
            return VLIB_ERR(VLIB_ERR_READ);
        readOnly = Be16(two) & 0x0020;
        hidden = Be16(two) & 0x0001;
    }
    if (finderAt >= 0) {
        if (ReadAt(fd.Get(), two, 2, finderAt) != 2)
            return VLIB_ERR(VLIB_ERR_READ);
        hidden = hidden || (Be16(two) & 0x4000);
    }
    VELMSTAT st;
    memset(&st, 0, sizeof(st));
    if (VLIBCFileStat(path.c_str(), VELMST_BASIC | VELMST_ATTR, &st) == 0) {
        readOnly = readOnly || (st.st_mode & 0222) == 0;
        hidden = hidden || (st.st_ext[0] & VELM_FATTR_HIDDEN);
        // Only a read-only file changes: a writable one keeps its mode as it is.
        if (readOnly)
            chmod(path.c_str(), st.st_mode & 07777 & ~0222u);
    }
    PLATKcallFileAttr(path.c_str(), hidden ? VELM_KCALL_HIDDEN : VELM_KCALL_NOT_HIDDEN);
    return 0;
}

int UpgradeResource(const std::string &path)
{
    std::string old, companion, fileDir;
    if (!CompanionPath(VELM_EA_TYPE_FILEDIR, path, "VELM:Resource", 4096, old) ||
        !CompanionPath(VELM_EA_TYPE_EADIR, path, VELM_EA_RESOURCE, 4096, companion) ||
        !EADirPath(VELM_EA_TYPE_FILEDIR, path, 4096, fileDir))
        return -1;
    if (Exists(companion))
        return 1;
    if (!Exists(old))
        return 2;
    if (rename(old.c_str(), companion.c_str()) != 0) {
        VLIB_ERR(VLIB_ERR_RENAME);
        return -1;
    }
    CarryFlags(path, companion);
    return RemoveFileDir(fileDir);
}

int UpgradeOther(const std::string &path, const char *szSuffix)
{
    std::string old;
    if (!CompanionPath(VELM_EA_TYPE_FILEDIR, path, szSuffix, 4096, old))
        return -1;
    std::string now = old;
    size_t colon = now.rfind(':');
    if (colon != std::string::npos)
        now[colon] = '@';
    if (Exists(now))
        return 1;
    if (!Exists(old))
        return 2;
    return RunTool("/bin/mv", old.c_str(), now.c_str()) < 0 ? -1 : 0;
}

}  // namespace

int VELMEAUpgrade(const char *szPath, const char *szSuffix)
{
    bool known = szSuffix && (strncmp(szSuffix, "VELM", 4) == 0 || strcmp(szSuffix, VELM_EA_STREAM) == 0 ||
                              strcmp(szSuffix, VELM_EA_RESOURCE) == 0);
    if (!szPath || !*szPath || !known) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    try {
        if (strcmp(szSuffix, VELM_EA_STREAM) == 0)
            return UpgradeStream(szPath);
        if (strcmp(szSuffix, VELM_EA_RESOURCE) == 0)
            return UpgradeResource(szPath);
        return UpgradeOther(szPath, szSuffix);
    } catch (...) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return -1;
    }
}
