// Key backups: copies of a share's key file beside it, named "<share>@<seconds>".
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>

#include "enc_int.hpp"
#include "platform/clock.h"
#include "vlib/log.h"
#include "vlib/unicode.h"

namespace velm::enc {

namespace {

/* The share part of a backup name ("" when it is none) and its time (0 when not a number). */
bool BackupNameSplit(const char *szEntry, std::string &share, long &when)
{
    const char *at = strchr(szEntry, '@');
    // A name without "@", with nothing before it or with more than 256 bytes before it is no
    // backup.
    if (!at || at == szEntry || at - szEntry > 256)
        return false;
    share.assign(szEntry, at - szEntry);
    const char *end = at + 1 + strlen(at + 1);
    when = 0;
    // The whole rest must be a number: "docs@1700" gives 1700, while "docs@17x" and "docs@" give
    // 0. Such a name still counts as a backup and sorts behind those with a positive time.
    auto r = std::from_chars(at + 1, end, when);
    if (r.ec != std::errc() || r.ptr != end)
        when = 0;
    return true;
}

}  // namespace

std::vector<std::string> BackupsFind(const char *szName)
{
    std::vector<std::pair<long, std::string>> found;
    const std::string dir = KeyDir();
    DIR *d = opendir(dir.c_str());
    // A folder that cannot be opened gives the same empty list as one without backups.
    if (!d)
        return {};
    while (struct dirent *e = readdir(d)) {
        std::string share;
        long when;
        // The share part is compared without regard to case, so a backup is found under another
        // spelling of the name.
        if (!BackupNameSplit(e->d_name, share, when) ||
            VLIBCUnicodeUTF8StrCaseCmp(share.c_str(), szName) != 0)
            continue;
        std::string path = dir + "/" + e->d_name;
        struct stat st;
        // lstat does not follow links, so a link or folder with a fitting name is left out.
        if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
            found.emplace_back(when, path);
    }
    closedir(d);
    std::sort(found.begin(), found.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
    std::vector<std::string> paths;
    for (auto &f : found)
        paths.push_back(std::move(f.second));
    return paths;
}

bool CopyFile(const std::string &src, const std::string &dst)
{
    // A failing exit status and the -1 of a tool that could not be run are treated alike.
    if (RunTool({kCp, "-f", src, dst}, ToolIo()) != 0) {
        VLOG_ERR("copy [%s] to [%s] failed", src.c_str(), dst.c_str());
        VLIB_ERR(VLIB_ERR_WRITE);
        return false;
    }
    return true;
}

bool FolderSynced(const std::string &dir)
{
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Syncing a file does not by itself make its directory entry durable; that takes an fsync of
    // the folder.
    bool ok = fd >= 0 && fsync(fd) == 0;
    if (fd >= 0)
        close(fd);
    if (!ok) {
        VLOG_ERR("cannot sync %s [%m]", dir.c_str());
        VLIB_ERR(VLIB_ERR_WRITE);
    }
    return ok;
}

bool OnDisk(const std::string &path)
{
    // O_NOFOLLOW makes the open fail when the last component is a link.
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    bool ok = fd >= 0 && fsync(fd) == 0;
    if (fd >= 0)
        close(fd);
    if (!ok) {
        VLOG_ERR("cannot sync %s [%m]", path.c_str());
        VLIB_ERR(VLIB_ERR_WRITE);
        return false;
    }
    // The key folder is synced whichever path is given. For a copy in a work folder this call
    // secures the contents; its final name is secured by a second call after the rename.
    return FolderSynced(KeyDir());
}

bool BackupWrite(const char *szName, const std::string &keyPath)
{
    // Listed before the new backup exists. One made in the same second has the same path, which
    // the loop at the end must skip or it would delete the fresh backup.
    std::vector<std::string> old = BackupsFind(szName);
    std::string backup = KeyDir() + "/" + szName + "@" + std::to_string((long)PLATTimeNow());
    /* Made beside and renamed into place once on the disk: a backup of the same second is
     * never cut by a failed copy, and the older ones go only once the fresh one stands. */
    std::string work;
    if (!WorkDirMake("backup", work))
        return false;
    // The work folder lies inside the key folder, so the rename stays on one file system and
    // replaces the target in one step.
    const std::string copy = work + "/key";
    // The contents reach the disk before the rename, so the backup name never stands for data that
    // is not there yet.
    bool ok = CopyFile(keyPath, copy) && OnDisk(copy);
    if (ok && rename(copy.c_str(), backup.c_str()) != 0) {
        VLOG_ERR("Rename [%s] to [%s] failed, errno=%d/%m", copy.c_str(), backup.c_str(), errno);
        VLIB_ERR(VLIB_ERR_RENAME);
        ok = false;
    }
    // Syncs again for the new name; if that fails, the older backups stay.
    ok = ok && OnDisk(backup);
    // After a rename there is nothing left to unlink; after a failure this removes the partial
    // copy, since rmdir takes only an empty folder.
    unlink(copy.c_str());
    rmdir(work.c_str());
    if (!ok)
        return false;
    for (const std::string &path : old)
        if (path != backup)
            unlink(path.c_str());
    return true;
}

}  // namespace velm::enc
