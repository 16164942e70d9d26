#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ea_int.hpp"
#include "vlib/log.h"

using namespace velm::ea;

namespace {

bool IsDot(const char *name)
{
    return strcmp(name, ".") == 0 || strcmp(name, "..") == 0;
}

// The per-file directory is read through a descriptor opened without following links: a
// link planted in its place is unlinked, and what it points to is never touched.
int RemoveFileDir(const std::string &path)
{
    std::string dir;
    if (!EADirPath(VELM_EA_TYPE_FILEDIR, path, 4096, dir))
        return -1;
    struct stat st;
    if (lstat(dir.c_str(), &st) != 0)
        return 0;
    if (!S_ISDIR(st.st_mode)) {
        if (unlink(dir.c_str()) != 0) {
            VLIB_ERR(VELM_ERR_EA_NOT_REMOVABLE);
            return -1;
        }
        RemoveEADirIfEmpty(dir);
        return 0;
    }
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    Dir d(fd >= 0 ? fdopendir(fd) : nullptr);
    if (!d.Get()) {
        if (fd >= 0)
            close(fd);
        VLIB_ERR(VLIB_ERR_OPEN);
        return 0;
    }
    while (struct dirent *ent = readdir(d.Get())) {
        if (IsDot(ent->d_name))
            continue;
        if (unlinkat(dirfd(d.Get()), ent->d_name, 0) != 0) {
            VLOG_ERR("Fail to remove %s. %m", (dir + "/" + ent->d_name).c_str());
            return -1;
        }
    }
    if (rmdir(dir.c_str()) != 0) {
        VLIB_ERR(VELM_ERR_EA_NOT_REMOVABLE);
        return -1;
    }
    // An "@eaDir" that still holds other files' companions stays, and that is no failure.
    RemoveEADirIfEmpty(dir);
    return 0;
}

int RemoveEADirCompanions(const std::string &path, bool keepStream)
{
    std::string companion;
    for (const char *suffix : {VELM_EA_RESOURCE, VELM_EA_STREAM}) {
        if (keepStream && strcmp(suffix, VELM_EA_STREAM) == 0)
            continue;
        if (!CompanionPath(VELM_EA_TYPE_EADIR, path, suffix, 4096, companion))
            return -1;
        if (unlink(companion.c_str()) != 0 && errno != ENOENT && errno != ENOTDIR) {
            VLIB_ERR(VELM_ERR_EA_NOT_REMOVABLE);
            return -1;
        }
    }
    RemoveEADirIfEmpty(companion);
    return 0;
}

}  // namespace

int velm::ea::RemoveEADirIfEmpty(const std::string &path)
{
    size_t at = path.find(VELM_EA_DIR);
    if (at == std::string::npos)
        return 0;
    std::string dir = path.substr(0, at + strlen(VELM_EA_DIR));
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && (errno == ENOENT || errno == ENOTDIR))
        return 0;
    Dir d(fd >= 0 ? fdopendir(fd) : nullptr);
    if (!d.Get()) {
        if (fd >= 0)
            close(fd);
        VLOG_ERR("Failed to opendir %s, reason=%m.\n", dir.c_str());
        return -1;
    }
    bool cover = false;
    while (struct dirent *ent = readdir(d.Get())) {
        struct stat st;
        if (IsDot(ent->d_name))
            continue;
        if (strcmp(ent->d_name, ".cover") != 0 || fstatat(dirfd(d.Get()), ent->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(st.st_mode))
            return -1;
        cover = true;
    }
    if (cover && unlinkat(dirfd(d.Get()), ".cover", 0) != 0)
        return -1;
    return rmdir(dir.c_str()) == 0 ? 0 : -1;
}

int velm::ea::RemoveCompanions(int type, const std::string &path, bool keepStream)
{
    return type == VELM_EA_TYPE_FILEDIR ? RemoveFileDir(path) : RemoveEADirCompanions(path, keepStream);
}
