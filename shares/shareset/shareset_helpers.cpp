// Path checks, outside programs and small file steps of the share changes.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "ea/ea_int.hpp"
#include "shareset_int.hpp"
#include "velm/ea.h"
#include "velm/fs.h"
#include "velm/volume.h"
#include "vlib/bdb.h"
#include "vlib/kvfile.h"
#include "vlib/log.h"
#include "vlib/path_within.hpp"
#include "vlib/proc.h"
#include "vlib/root.h"
#include "vlib/unicode.h"
#include "vlib/velminfo.h"
#include "vlib/walk.hpp"

namespace velm::shareset {

namespace {

/* No component of the path, placed under the system root, is a symbolic link; the
 * components that do not exist yet end the test. */
bool NoLinkAmong(const std::string &path)
{
    // For "/volume1/a/b" this tests "/volume1", then "/volume1/a", then the whole path, where find
    // gives npos and substr takes everything.
    for (size_t end = path.find('/', 1);; end = path.find('/', end + 1)) {
        std::string prefix = path.substr(0, end);
        struct stat st;
        // Below a missing component nothing can exist, so no link can follow; another error, such
        // as denied access, refuses the path.
        if (lstat(vlib::HostPath(prefix).c_str(), &st) != 0)
            return errno == ENOENT || errno == ENOTDIR;
        if (S_ISLNK(st.st_mode))
            return false;
        if (end == std::string::npos)
            return true;
    }
}

}  // namespace

bool PathIsCanonical(const char *szPath, bool wholeExternal, std::string *pRoot)
{
    if (szPath && strlen(szPath) > kPathMax) {
        VLIB_ERR(VELM_ERR_NAME_TOO_LONG);
        return false;
    }
    std::string path = szPath ? vlib::SysPath(szPath) : "";
    VOLUME_PATH_INFO info = {};
    if (!velm::VolumePathIsClean(path.c_str()) || VELMVolumePathParse(path.c_str(), &info) != 0) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return false;
    }
    std::string root = info.szVolPath;
    // With root "/volume1", "/volume1/a" is below it, while "/volume1/" is too short and
    // "/volume10/a" has "0" where the slash must be.
    bool below = path.size() > root.size() + 1 && path.compare(0, root.size(), root) == 0 &&
                 path[root.size()] == '/';
    bool whole = wholeExternal && path == root &&
                 (info.volType == VOLUME_TYPE_USB || info.volType == VOLUME_TYPE_SATA);
    if ((!below && !whole) || !NoLinkAmong(path)) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return false;
    }
    if (pRoot)
        *pRoot = root;
    return true;
}

bool HasMountAtOrBelow(const char *szPath)
{
    // The mount look-up may set an error of its own; the caller's error record is put back on
    // return.
    ErrKeep keep;
    return VELMFSHasMountPoint(szPath) != 0;
}

int Run(const char *szAbs, const std::vector<std::string> &args)
{
    std::string prog = vlib::rooted(szAbs);
    // The argv entries point into prog and args, which both outlive the call; the closing null
    // ends the list.
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(prog.c_str()));
    for (const std::string &a : args)
        argv.push_back(const_cast<char *>(a.c_str()));
    argv.push_back(nullptr);
    int rc = VLIBCExecv(prog.c_str(), argv.data(), 1);
    // Only a negative result sets the error. A program that ran and failed gives its nonzero exit
    // status, so callers compare with 0.
    if (rc < 0)
        VLIB_ERR(VLIB_ERR_CHILD);
    return rc;
}

bool IsFolder(const std::string &path)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool TmpPathOf(const char *szDst, std::string &out)
{
    std::string root;
    if (!PathIsCanonical(szDst, false, &root)) {
        VLOG_ERR("Bad parameters: %s", szDst ? szDst : "(null)");
        return false;
    }
    std::string dst = vlib::SysPath(szDst);
    // "/volume1/a/b" gives "/volume1/@tmp/b". Only the last component is kept, so "/volume1/c/b"
    // maps to the same path.
    out = root + "/@tmp/" + dst.substr(dst.rfind('/') + 1);
    return true;
}

bool StagingMake(const std::string &tmpDir, const std::string &staged)
{
    // The chmod also brings a folder that already stood there to kTmpMode, whatever mode it had.
    if (VELMShareSetDestFolder(tmpDir.c_str(), 1, kTmpMode) != 0 ||
        FolderChmod(vlib::HostPath(tmpDir), kTmpMode) != 0) {
        VLOG_ERR("Failed to mkdir = %s, velmerr=[0x%04X]", tmpDir.c_str(), VLIBCErrGet());
        VLIB_ERR(VELM_ERR_SHARE_MKDIR);
        return false;
    }
    // A folder another user made at the staged name after it was cleaned is never copied into.
    if (SHAREIRemoveDir(staged.c_str(), VELM_SHARE_RMDIR_REMOVE) < 0 ||
        FolderMake(vlib::HostPath(staged), 0700) != 0) {
        VLOG_ERR("Failed to clean share at path : %s, velmerr=[0x%04X]", staged.c_str(), VLIBCErrGet());
        VLIB_ERR(VELM_ERR_SHARE_CLEAN);
        return false;
    }
    return true;
}

VELMCOPYARGS ShareCopyArgs(const VELMCOPYARGS *pArgs, bool acl)
{
    VELMCOPYARGS copy = {};
    if (pArgs) {
        copy = *pArgs;
        copy.blCopyAcl = acl ? 1 : copy.blCopyAcl;
    }
    // Cleared whatever the caller asked for, so removing the source stays a separate step.
    copy.blMove = 0;
    // The share's files keep their owners: a user's private folder stays the user's.
    copy.blKeepOwner = 1;
    return copy;
}

// The parent is opened by the link-free walk and the entry removed relative to it. With flags 0
// unlinkat removes a link itself, not its target, and refuses a folder.
int EntryUnlink(const std::string &host)
{
    std::string leaf;
    velm::ea::Fd dir(velm::ea::WalkPathParent(host, leaf));
    return dir.Ok() ? unlinkat(dir.Get(), leaf.c_str(), 0) : -1;
}

int FolderRename(const std::string &from, const std::string &to)
{
    if (PathRename(vlib::HostPath(from), vlib::HostPath(to)) != 0)
        return -1;
    // The attribute companions follow only once the folder has moved. Their result is not
    // reported, and errno is put back so that their rename cannot disturb it.
    int err = errno;
    VELMEARename(vlib::HostPath(from).c_str(), vlib::HostPath(to).c_str(), -1, nullptr);
    errno = err;
    return 0;
}

// mkdirat fails on a name that already exists, even a link, which StagingMake relies on to get a
// folder nobody else made. The umask still applies to mode.
int FolderMake(const std::string &host, mode_t mode)
{
    std::string leaf;
    velm::ea::Fd dir(velm::ea::WalkPathParent(host, leaf));
    return dir.Ok() ? mkdirat(dir.Get(), leaf.c_str(), mode) : -1;
}

// The mode is changed through the open descriptor, so it lands on the folder the walk reached even
// if the name is replaced meanwhile.
int FolderChmod(const std::string &host, mode_t mode)
{
    velm::ea::Fd dir(velm::ea::WalkPath(host, O_RDONLY | O_DIRECTORY));
    return dir.Ok() ? fchmod(dir.Get(), mode) : -1;
}

int RmAt(const char *szOptions, const std::string &host)
{
    std::string leaf;
    velm::ea::Fd dir(velm::ea::WalkPathParent(host, leaf));
    if (!dir.Ok())
        return -1;
    // The path given to rm goes through the descriptor, so dir must stay open until Run returns.
    return Run(kRm, {szOptions, vlib::FdPath(dir.Get()) + "/" + leaf});
}

int AclToolAt(const char *szOp, const std::vector<std::string> &hosts)
{
    // Keeps every folder open until the tool has finished, as its arguments name them by
    // descriptor. If one folder cannot be opened the tool is not run, so none is changed.
    std::vector<vlib::UniqueFd> held;
    std::vector<std::string> args = {szOp};
    held.reserve(hosts.size());
    for (const std::string &host : hosts) {
        held.emplace_back(velm::ea::WalkPath(host, O_RDONLY | O_DIRECTORY));
        if (!held.back().Ok())
            return -1;
        args.push_back(vlib::FdPath(held.back().Get()));
    }
    return Run(kAclTool, args);
}

int InfoKeyGet(const char *szKey, char *szBuf, int cbBuf)
{
    std::string file = vlib::rooted(VLIB_VELMINFO_CONF);
    struct stat st;
    // A missing file reads as an absent key, not a failure; any other stat error is left for the
    // reader to meet.
    int rc = stat(file.c_str(), &st) != 0 && errno == ENOENT
                 ? 0
                 : VLIBCFileGetKeyValue(file.c_str(), szKey, szBuf, cbBuf, 0);
    if (rc < 0)
        return -1;
    // The buffer is emptied so that old contents are not taken for a value; cbBuf must be at least
    // 1.
    if (rc == 0) {
        szBuf[0] = '\0';
        return 0;
    }
    return 1;
}

bool CopyFits(char *szBuf, size_t cbBuf, const std::string &text)
{
    // Text of 4 characters needs a buffer of 5 for the terminator, hence >=. On failure the buffer
    // is left untouched.
    if (text.size() >= cbBuf) {
        VLIB_ERR(VELM_ERR_NAME_TOO_LONG);
        return false;
    }
    memcpy(szBuf, text.c_str(), text.size() + 1);
    return true;
}

bool HoldsNoOtherShare(PVELMSHAREDB pDb, const VELMSHARE &share)
{
    // The cursor is set to the first record, so the scan does not depend on where an earlier one
    // stopped.
    VLIBCBdbCursorSetType(pDb->pDb, VLIB_BDB_CURSOR_FIRST);
    RecordHolder other;
    for (;;) {
        // Only the end of the database proves that no other share lies inside; any other read
        // error answers false, so the data stays.
        if (VELMShareDBCursorGet(pDb, &other.p) != 0)
            return VLIBCErrGet() == VLIB_ERR_BDB_END;
        // The share's own record is skipped by name, ignoring case. For a share at "/volume1/a",
        // another at "/volume1/a/b" blocks, but one at "/volume1/ab" does not.
        if (VLIBCUnicodeUTF8StrCaseCmp(other.p->szName, share.szName) != 0 &&
            vlib::PathWithin(other.p->szPath, share.szPath)) {
            VLOG_ERR("share %s holds the folder of share %s: its data is not moved or removed", share.szName,
                     other.p->szName);
            VLIB_ERR(VELM_ERR_SHARE_EXISTS);
            return false;
        }
    }
}

}  // namespace velm::shareset
