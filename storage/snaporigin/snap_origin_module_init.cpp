#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "snap_origin_int.hpp"
#include "storage_int.hpp"
#include "vlib/error.h"
#include "vlib/fileutil.h"
#include "vlib/log.h"
#include "vlib/root.h"

namespace {

constexpr const char *kFlag = "/tmp/snap-origin-module-init";

/* Removes every /dev/mapper/vol*-origin left from before the boot; true when none stays. */
bool RemoveStaleTargets()
{
    const std::string dir = vlib::rooted("/dev/mapper");
    DIR *d = opendir(dir.c_str());
    if (!d)
        return errno == ENOENT;
    bool ok = true;
    while (struct dirent *e = readdir(d)) {
        if (fnmatch("vol*-origin", e->d_name, FNM_PERIOD) == 0 && velm::RemoveTree(dir + "/" + e->d_name) < 0) {
            VLOG_ERR("Failed to remove %s/%s, errno=%m", "/dev/mapper", e->d_name);
            ok = false;
        }
    }
    closedir(d);
    return ok;
}

}  // namespace

/* A failed clean-up leaves the flag absent, so the next call tries again. */
int SnapOriginModuleInit(void)
{
    const std::string flag = vlib::rooted(kFlag);
    /* Only a flag of this system counts: one planted by someone else is set aside. */
    int ours = VLIBCFileIsRootOwned(flag.c_str());
    if (ours == 1 || (ours < 0 && VLIBCErrGet() != VLIB_ERR_ACCESS))
        return 0;
    if (!RemoveStaleTargets())
        return 0;
    int fd = VLIBCFileRootOwnedOpen(flag.c_str(), O_WRONLY | O_CREAT, 0644);
    if (fd < 0)
        VLOG_ERR("Failed to create %s, errno=%m", kFlag);
    else
        close(fd);
    return 0;
}
