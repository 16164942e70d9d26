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
#include "vlib/walk.hpp"

using namespace velm::ea;

namespace {

// The per-file directory goes once it is empty; files of other services keep it.
int RemoveFileDir(const CompanionDir &ea, const std::string &name)
{
    if (unlinkat(ea.DirFd(), name.c_str(), AT_REMOVEDIR) == 0 || errno == ENOTEMPTY || errno == EEXIST ||
        errno == ENOENT)
        return 0;
    VLIB_ERR(VELM_ERR_EA_NOT_REMOVABLE);
    return -1;
}

/* The name of a companion inside its "@eaDir". */
std::string NameIn(const std::string &companion)
{
    return companion.substr(companion.rfind('/') + 1);
}

bool IsAttrFile(const char *name)
{
    return strncmp(name, "VELM", 4) != 0 && !strchr(name, ':');
}

// The per-file directory, read through a descriptor of the folder held open (none: -1).
struct FileDir {
    Fd fd;
    DIR *dir = nullptr;
    explicit FileDir(int heldFd)
    {
        fd.Reset(heldFd >= 0 ? fcntl(heldFd, F_DUPFD_CLOEXEC, 0) : -1);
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

/* The file's own attribute files of the per-file directory (one name, the file's owner),
 * read whole: the names and values to go into the stream companion root makes. */
struct AttrFiles {
    std::vector<std::string> names;
    std::vector<NewAttr> attrs;
};

bool ReadAttrFile(FileDir &d, const std::string &path, const char *name, uid_t owner, uint64_t &room,
                  std::string &value)
{
    std::string attrPath;
    if (!CompanionPath(VELM_EA_TYPE_FILEDIR, path, name, 4096, attrPath)) {
        VLOG_ERR("cannot EAPath[%s][%s] VelmErr=[0x%04X %s:%d]", path.c_str(), name, VLIBCErrGet(),
                 VLIBCErrFileGet(), VLIBCErrLineGet());
        return false;
    }
    // A FIFO or a link planted among the attribute files is refused, never waited on.
    Fd fd(vlib::WalkOpenAt(d.fd.Get(), name, O_RDONLY));
    struct stat st;
    if (!fd.Ok()) {
        VLIB_ERR(VLIB_ERR_OPEN);
        return false;
    }
    if (fstat(fd.Get(), &st) != 0) {
        VLIB_ERR(VLIB_ERR_CHILD);
        return false;
    }
    if (!MayReadInto(st, owner, name))
        return false;
    // A name or a value the stream cannot hold stays in its file, and so does one past the
    // room left in the stream: nothing is read that could not be written.
    const uint64_t need = (uint64_t)st.st_size + EntrySize((uint32_t)strlen(name) + 1);
    if (strlen(name) + 1 > UINT8_MAX || st.st_size > INT32_MAX || need > room) {
        VLOG_ERR("VELMEASWrite error, VelmErr=[0x%04X %s:%d]", VLIB_ERR_BAD_PARAM, VLIB_SRC_FILE, __LINE__);
        return false;
    }
    value.resize((size_t)st.st_size);
    if (ReadAt(fd.Get(), value.data(), value.size(), 0) != (ssize_t)value.size()) {
        VLIB_ERR(VLIB_ERR_READ);
        return false;
    }
    room -= need;
    return true;
}

void ReadAttrFiles(FileDir &d, const std::string &path, AttrFiles &out)
{
    const uid_t owner = OwnerOf(path);
    rewinddir(d.dir);
    std::vector<std::string> values;
    uint64_t room = UINT32_MAX - VELM_EAS_HEADER_SIZE;
    while (const char *name = EAUpgradeReadDir(d.dir)) {
        std::string value;
        if (out.names.size() == UINT16_MAX) {
            VLOG_ERR("more attribute files than a stream holds in %s: the rest stay.", path.c_str());
            break;
        }
        if (IsAttrFile(name) && ReadAttrFile(d, path, name, owner, room, value)) {
            out.names.push_back(name);
            values.push_back(std::move(value));
        }
    }
    for (size_t i = 0; i < out.names.size(); i++)
        out.attrs.push_back({out.names[i].c_str(), std::move(values[i])});
}

/* Every attribute file of the per-file directory into a new stream companion, written whole
 * beside its name and put in place only where none stands yet (PlaceNewAt): a conversion cut
 * off leaves either no companion and every attribute file, or the companion with all of
 * them, and one that another process made meanwhile (with attributes written since) stays.
 * The files go only once this conversion's companion stands. 0, 1 (another's stands), -1. */
int MoveAttrFiles(FileDir &d, const std::string &path, const CompanionDir &ea, const std::string &streamName)
{
    AttrFiles files;
    ReadAttrFiles(d, path, files);
    int rc = PlaceNewAt(ea.DirFd(), streamName, 0777, [&](int out) {
        StreamHolder s(VELMEASOpen(out, VELM_EAS_LOCK_WRITE));
        return s.Get() && (files.attrs.empty() || AppendAttrs(s.Get(), files.attrs) == 0);
    });
    if (rc < 0)
        VLOG_ERR("VELMEASWrite error, VelmErr=[0x%04X %s:%d]", VLIBCErrGet(), VLIBCErrFileGet(), VLIBCErrLineGet());
    if (rc != 0)
        return rc;
    for (const std::string &name : files.names)
        unlinkat(d.fd.Get(), name.c_str(), 0);
    return 0;
}

// The stream companion and the per-file directory are reached through the "@eaDir" held
// open: a link planted at either is refused, and nothing outside the share is read.
int UpgradeStream(const std::string &path)
{
    std::string stream, fileDir;
    if (!CompanionPath(VELM_EA_TYPE_EADIR, path, VELM_EA_STREAM, 4096, stream) ||
        !EADirPath(VELM_EA_TYPE_FILEDIR, path, 4096, fileDir))
        return -1;
    std::string streamName = NameIn(stream), name = SplitPath(path).name;
    CompanionDir ea, held;
    int there = ea.Open(path, false);
    struct stat st;
    if (there < 0)
        return -1;
    if (there == 1 && ea.StatAt(streamName, st))
        return 1;
    // A per-file directory another conversion removed meanwhile is none.
    const int sub = there == 1 ? ea.OpenSub(name, false, held) : 0;
    if (sub < 0)
        return -1;
    const bool fileDirThere = sub == 1;
    int rc = 0;
    {
        FileDir d(fileDirThere ? held.DirFd() : -1);
        time_t t1 = NewestAttrAccess(d), t2 = 0;
        char ad[4096];
        std::string adLeaf;
        Fd adDir;
        if (VELMEAAdPath(path.c_str(), ad, sizeof(ad)) != 0) {
            if (VLIBCErrGet() != VELM_ERR_EA_NAME_TOO_LONG)
                return -1;
        } else {
            // The "._" file is looked at and moved through its folder, walked with no link at
            // any component; one of two names would turn a file elsewhere into this file's
            // stream, and so would one of another owner than the file's. Its access time is
            // taken before the check, whose read of the magic moves it.
            adDir.Reset(WalkPathParent(ad, adLeaf));
            const uid_t owner = OwnerOf(path);
            t2 = adDir.Ok() && fstatat(adDir.Get(), adLeaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                         S_ISREG(st.st_mode) && st.st_nlink == 1 && st.st_uid == owner
                     ? st.st_atime
                     : 0;
            if (t2 != 0 && VELMEACheckAdFile(ad) != 0)
                t2 = 0;
        }
        if (t1 == 0 && t2 == 0) {
            rc = 2;
        } else if (t2 >= t1) {
            if (there == 0 && ea.Open(path, true) != 1)
                return -1;
            // Another conversion may have moved the "._" file or made the stream meanwhile:
            // the stream that stands then stays, and is this conversion's result.
            if (renameat2(adDir.Get(), adLeaf.c_str(), ea.DirFd(), streamName.c_str(), RENAME_NOREPLACE) != 0) {
                if ((errno != ENOENT && errno != EEXIST) || !ea.StatAt(streamName, st)) {
                    VLIB_ERR(VLIB_ERR_RENAME);
                    return -1;
                }
                rc = 1;
            }
        } else if ((rc = MoveAttrFiles(d, path, ea, streamName)) < 0) {
            return -1;
        }
    }
    if (!fileDirThere)
        return rc;
    return RemoveFileDir(ea, name) == 0 ? rc : -1;
}

// Carries the read-only and hidden flags of a converted resource companion over to the file.
int CarryFlags(const std::string &path, const CompanionDir &ea, const std::string &companion)
{
    Fd fd(ea.OpenAt(companion, O_RDONLY));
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
    // The file itself is reached through a walk with no link at any component, and changed
    // through its descriptor; the kernel call is given the descriptor's path.
    Fd file(WalkPath(path, O_RDONLY, 0, vlib::kWalkFileOrFolder | vlib::kWalkChange));
    if (!file.Ok())
        return VLIB_ERR(VLIB_ERR_OPEN);
    // A file of a second name keeps its mode and flags: they would change another user's file
    // linked into the share as well.
    struct stat links;
    if (fstat(file.Get(), &links) != 0 || (S_ISREG(links.st_mode) && links.st_nlink > 1)) {
        VLOG_ERR("%s has a second name, its flags are not carried over.", path.c_str());
        return VLIB_ERR(VLIB_ERR_ACCESS);
    }
    VELMSTAT st;
    memset(&st, 0, sizeof(st));
    if (VLIBCFileFStat(file.Get(), VELMST_BASIC | VELMST_ATTR, &st) == 0) {
        readOnly = readOnly || (st.st_mode & 0222) == 0;
        hidden = hidden || (st.st_ext[0] & VELM_FATTR_HIDDEN);
        // Only a read-only file changes: a writable one keeps its mode as it is.
        if (readOnly)
            fchmod(file.Get(), st.st_mode & 07777 & ~0222u);
    }
    PLATKcallFileAttr(SelfFdPath(file.Get()).c_str(), hidden ? VELM_KCALL_HIDDEN : VELM_KCALL_NOT_HIDDEN);
    return 0;
}

int UpgradeResource(const std::string &path)
{
    std::string old, companion, fileDir;
    if (!CompanionPath(VELM_EA_TYPE_FILEDIR, path, "VELM:Resource", 4096, old) ||
        !CompanionPath(VELM_EA_TYPE_EADIR, path, VELM_EA_RESOURCE, 4096, companion) ||
        !EADirPath(VELM_EA_TYPE_FILEDIR, path, 4096, fileDir))
        return -1;
    std::string name = SplitPath(path).name, companionName = NameIn(companion);
    CompanionDir ea, dir;
    int there = ea.Open(path, false);
    struct stat st;
    if (there <= 0)
        return there < 0 ? -1 : 2;
    if (ea.StatAt(companionName, st))
        return 1;
    if (int sub = ea.OpenSub(name, false, dir); sub <= 0)
        return sub < 0 ? -1 : 2;
    if (!dir.StatAt("VELM:Resource", st))
        return 2;
    // One of two names would make a file elsewhere this file's fork, and one of another
    // owner would give this file that user's flags: neither is this file's, and stays.
    Fd own(dir.OpenAt("VELM:Resource", O_RDONLY));
    if (!own.Ok() || !MayReadFd(own.Get(), OwnerOf(path), old))
        return 2;
    if (renameat(dir.DirFd(), "VELM:Resource", ea.DirFd(), companionName.c_str()) != 0) {
        VLIB_ERR(VLIB_ERR_RENAME);
        return -1;
    }
    CarryFlags(path, ea, companionName);
    return RemoveFileDir(ea, name);
}

// An old companion of the per-file directory takes its new name ("VELM:x" as "VELM@x") in it.
int UpgradeOther(const std::string &path, const char *szSuffix)
{
    std::string old;
    if (!CompanionPath(VELM_EA_TYPE_FILEDIR, path, szSuffix, 4096, old))
        return -1;
    std::string name = SplitPath(path).name, now = szSuffix;
    size_t colon = now.rfind(':');
    if (colon != std::string::npos)
        now[colon] = '@';
    CompanionDir ea, dir;
    int there = ea.Open(path, false);
    struct stat st;
    if (there <= 0)
        return there < 0 ? -1 : 2;
    if (int sub = ea.OpenSub(name, false, dir); sub <= 0)
        return sub < 0 ? -1 : 2;
    if (dir.StatAt(now, st))
        return 1;
    if (!dir.StatAt(szSuffix, st))
        return 2;
    return renameat(dir.DirFd(), szSuffix, dir.DirFd(), now.c_str()) == 0 ? 0 : -1;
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
