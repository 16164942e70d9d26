// Where a move puts a share's data: never over data, and durable before the old copy goes.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <unistd.h>
#include <sys/stat.h>

#include "shareset_int.hpp"
#include "velm/ea.h"
#include "vlib/log.h"
#include "vlib/root.h"
#include "vlib/syncfs.hpp"
#include "vlib/walk.hpp"

namespace velm::shareset {

namespace {

/* The folder holds no entry but "." and "..". */
bool FolderEmpty(const std::string &host)
{
    int fd = vlib::WalkOpen(host, O_RDONLY | O_DIRECTORY);
    DIR *dir = fd >= 0 ? fdopendir(fd) : nullptr;
    if (!dir) {
        // fdopendir takes the descriptor over only when it succeeds, and closedir then closes it;
        // after a failure it is closed here.
        if (fd >= 0)
            close(fd);
        // A folder that cannot be read counts as holding data, so the move is refused.
        return false;
    }
    bool empty = true;
    while (struct dirent *e = readdir(dir)) {
        if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) {
            empty = false;
            break;
        }
    }
    closedir(dir);
    return empty;
}

}  // namespace

// lstat does not follow links, so a link at dst is refused even when it leads to an empty folder.
// Errors other than ENOENT refuse too, since what stands there is unknown.
bool DestinationReplaceable(const std::string &dst)
{
    const std::string host = vlib::HostPath(dst);
    struct stat st;
    if (lstat(host.c_str(), &st) != 0) {
        if (errno == ENOENT)
            return true;
    } else if (S_ISDIR(st.st_mode) && FolderEmpty(host)) {
        return true;
    }
    VLOG_ERR("%s holds data: the move keeps it and puts nothing over it", dst.c_str());
    VLIB_ERR(VELM_ERR_SHARE_CLEAN);
    return false;
}

// The folder goes only if it is empty, so entries that turned up in it are kept; its extended
// attributes are removed only after it is gone.
void AsideDrop(const std::string &aside)
{
    const std::string host = vlib::HostPath(aside);
    if (FolderRmdir(host) != 0) {
        VLOG_ERR("%s stays: it is no longer empty, errno=%m", aside.c_str());
        return;
    }
    VELMEARemove(host.c_str(), -1, nullptr);
}

// Callers such as StoreMove set VLIB_ERR_WRITE themselves when this returns false.
bool DataSynced(const std::string &path)
{
    if (vlib::SyncFileSystem(vlib::HostPath(path)))
        return true;
    VLOG_ERR("%s is not durable: the old copy stays", path.c_str());
    return false;
}

}  // namespace velm::shareset
