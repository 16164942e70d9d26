// The backup folder of the patch directory, held by descriptor: the patch directory lies on a
// volume that others can write, so no name in it is followed, waited on or trusted unless
// this system made it.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>

#include "flash_int.hpp"
#include "updt/main.h"
#include "vlib/walk.hpp"

namespace updtflash {

namespace {

struct Held {
    int dir = -1;
    std::map<std::string, int> files;
    std::string patchDir;  // the patch directory the folder was taken in
};
Held gHeld;

// A folder held for another patch directory is no longer the one in hand.
void ForgetStale()
{
    if (gHeld.dir >= 0 && gHeld.patchDir != gszPatchDir)
        BackupClose();
}

// The folder at name below dirFd, when it is a folder of ours; -1 (errno) otherwise.
int OpenOurFolder(int dirFd, const char *name)
{
    return vlib::WalkOpenAt(dirFd, name, O_RDONLY | O_DIRECTORY, 0, vlib::kWalkOurs);
}

// Removes the files of ours in the folder, then the folder itself; false when anything
// stays (a name this system did not write is left alone).
bool RemoveOurFolder(int parentFd, const char *name)
{
    int fd = OpenOurFolder(parentFd, name);
    if (fd < 0)
        return errno == ENOENT;
    DIR *d = fdopendir(fd);
    if (!d) {
        close(fd);
        return false;
    }
    bool ok = true;
    while (struct dirent *e = readdir(d)) {
        if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0)
            continue;
        struct stat st;
        if (fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
            !vlib::OursStat(st) || unlinkat(fd, e->d_name, 0) != 0) {
            FLASH_LOG("fail to remove [%s] of the backup folder", e->d_name);
            ok = false;
        }
    }
    closedir(d);
    if (ok && unlinkat(parentFd, name, AT_REMOVEDIR) != 0)
        ok = false;
    return ok;
}

}  // namespace

std::string BackupDir()
{
    return std::string(gszPatchDir) + "/" + UPDT_BACKUP_DIR;
}

void BackupClose()
{
    for (auto &entry : gHeld.files)
        close(entry.second);
    gHeld.files.clear();
    if (gHeld.dir >= 0)
        close(gHeld.dir);
    gHeld.dir = -1;
}

int BackupDirFd()
{
    ForgetStale();
    return gHeld.dir;
}

bool BackupMake()
{
    BackupClose();
    struct stat st;
    if (fstatat(AT_FDCWD, UPDT_BACKUP_DIR, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
        (!S_ISDIR(st.st_mode) || !vlib::OursStat(st))) {
        FLASH_LOG("[%s] in the patch directory was not made by this system: left alone",
                  UPDT_BACKUP_DIR);
        return false;
    }
    if (!RemoveOurFolder(AT_FDCWD, UPDT_BACKUP_DIR) || mkdirat(AT_FDCWD, UPDT_BACKUP_DIR, 0700) != 0) {
        FLASH_LOG("fail to make the backup folder %s: %s", BackupDir().c_str(), strerror(errno));
        return false;
    }
    gHeld.dir = OpenOurFolder(AT_FDCWD, UPDT_BACKUP_DIR);
    gHeld.patchDir = gszPatchDir;
    // The folder's own name must outlive a power cut as its files do.
    if (gHeld.dir < 0 || !SyncPath(".")) {
        FLASH_LOG("fail to open the backup folder %s", BackupDir().c_str());
        BackupClose();
        return false;
    }
    return true;
}

bool BackupOpen(const std::string &dir)
{
    BackupClose();
    if (dir == BackupDir()) {
        gHeld.dir = OpenOurFolder(AT_FDCWD, UPDT_BACKUP_DIR);
    } else {
        // Another patch directory's: no link on the way to it.
        std::string leaf;
        vlib::UniqueFd parent(vlib::WalkParent(dir, leaf));
        gHeld.dir = parent.Ok() ? OpenOurFolder(parent.Get(), leaf.c_str()) : -1;
    }
    gHeld.patchDir = gszPatchDir;
    return gHeld.dir >= 0;
}

std::string BackupCopy(const std::string &file, bool create)
{
    ForgetStale();
    auto held = gHeld.files.find(file);
    if (held != gHeld.files.end() && !create)
        return vlib::FdPath(held->second);
    if (gHeld.dir < 0)
        return "";
    if (held != gHeld.files.end()) {
        close(held->second);
        gHeld.files.erase(held);
    }
    int fd = vlib::WalkOpenAt(gHeld.dir, file, create ? O_RDWR | O_CREAT | O_TRUNC : O_RDONLY,
                              0600, vlib::kWalkOurs);
    if (fd < 0) {
        FLASH_LOG("[%s] in %s is not a file of this system's", file.c_str(), BackupDir().c_str());
        return "";
    }
    gHeld.files[file] = fd;
    return vlib::FdPath(fd);
}

bool BackupRemove()
{
    BackupClose();
    if (!RemoveOurFolder(AT_FDCWD, UPDT_BACKUP_DIR) || !SyncPath("."))
        return false;
    return true;
}

}  // namespace updtflash

int UPDTRemoveBackup(void)
{
    return updtflash::BackupRemove() ? 0 : -1;
}
