#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ea_int.hpp"
#include "vlib/log.h"

using namespace velm::ea;

namespace {

/* Unlinks the entries of a per-file directory; one that cannot go (a folder) fails it. */
int EmptyFileDir(const CompanionDir &ea, const std::string &name)
{
    CompanionDir dir;
    if (ea.OpenSub(name, false, dir) <= 0)
        return -1;
    Dir d(Listing(dir.DirFd()));
    if (!d.Get()) {
        VLIB_ERR(VLIB_ERR_OPEN);
        return -1;
    }
    while (struct dirent *ent = readdir(d.Get())) {
        if (strcmp(ent->d_name, ".") == 0 || strcmp(ent->d_name, "..") == 0)
            continue;
        if (unlinkat(dir.DirFd(), ent->d_name, 0) != 0) {
            VLOG_ERR("Fail to remove %s. %m", (dir.Path() + "/" + ent->d_name).c_str());
            return -1;
        }
    }
    return 0;
}

// The per-file directory and everything in it are reached through the companion folder
// held open: a link planted in its place is unlinked, and what it points to is never touched.
int RemoveFileDir(const std::string &path)
{
    CompanionDir ea;
    int there = ea.Open(path, false);
    if (there <= 0)
        return there;
    std::string name = SplitPath(path).name;
    struct stat st;
    if (!ea.StatAt(name, st))
        return 0;
    if (S_ISDIR(st.st_mode) && EmptyFileDir(ea, name) != 0)
        return -1;
    if (unlinkat(ea.DirFd(), name.c_str(), S_ISDIR(st.st_mode) ? AT_REMOVEDIR : 0) != 0 && errno != ENOENT) {
        VLIB_ERR(VELM_ERR_EA_NOT_REMOVABLE);
        return -1;
    }
    // An "@eaDir" that still holds other files' companions stays, and that is no failure.
    ea.RemoveIfEmpty();
    return 0;
}

/* The name of a companion inside its "@eaDir". */
std::string CompanionName(const std::string &companion)
{
    return companion.substr(companion.rfind('/') + 1);
}

int RemoveEADirCompanions(const std::string &path, bool keepStream)
{
    CompanionDir ea;
    int there = ea.Open(path, false);
    if (there <= 0)
        return there;
    std::string companion;
    for (const char *suffix : {VELM_EA_RESOURCE, VELM_EA_STREAM}) {
        if (keepStream && strcmp(suffix, VELM_EA_STREAM) == 0)
            continue;
        if (!CompanionPath(VELM_EA_TYPE_EADIR, path, suffix, 4096, companion))
            return -1;
        if (unlinkat(ea.DirFd(), CompanionName(companion).c_str(), 0) != 0 && errno != ENOENT) {
            VLIB_ERR(VELM_ERR_EA_NOT_REMOVABLE);
            return -1;
        }
    }
    ea.RemoveIfEmpty();
    return 0;
}

}  // namespace

int velm::ea::RemoveEADirIfEmpty(const std::string &path)
{
    /* The companion folder is the last component of that name: a user's folder above may
     * hold "@eaDir" in its name. */
    const std::string component = std::string("/") + VELM_EA_DIR + "/";
    size_t at = path.rfind(component);
    if (at == std::string::npos)
        return 0;
    CompanionDir ea;
    int there = ea.Open(path.substr(0, at + component.size() - 1), false);
    if (there <= 0)
        return there;
    return ea.RemoveIfEmpty();
}

int velm::ea::RemoveCompanions(int type, const std::string &path, bool keepStream)
{
    return type == VELM_EA_TYPE_FILEDIR ? RemoveFileDir(path) : RemoveEADirCompanions(path, keepStream);
}
