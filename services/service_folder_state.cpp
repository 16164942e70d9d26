// The data folder of a service, looked up by descriptor from the root of its volume.
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>

#include <string>

#include "services_int.hpp"
#include "velm/share.h"
#include "velm/volume.h"
#include "vlib/error.h"
#include "vlib/log.h"
#include "vlib/root.h"
#include "vlib/walk.hpp"

namespace {

/* A component of the walk: 1 a folder (opened into next), 0 nothing or no folder there,
 * -1 a link (or one swapped in while it was looked at) or a failure. */
int StepInto(int dirFd, const std::string &name, vlib::UniqueFd &next)
{
    struct stat st;
    if (fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? 0 : -1;
    if (S_ISLNK(st.st_mode))
        return -1;
    if (!S_ISDIR(st.st_mode))
        return 0;
    next = vlib::UniqueFd(openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    return next.Ok() ? 1 : -1;
}

}  // namespace

int velm::ServiceFolderState(const std::string &path)
{
    VOLUME_PATH_INFO vol;
    if (VELMVolumePathParse(path.c_str(), &vol) != 0)
        return VELMShareCheckFolderState(vlib::HostPath(path).c_str()) > 0 ? 1 : 0;
    vlib::UniqueFd dir(open(vlib::HostPath(vol.szVolPath).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir.Ok())
        return errno == ENOENT ? 0 : -1;
    size_t pos = strlen(vol.szVolPath);
    while (pos < path.size()) {
        size_t end = path.find('/', pos + 1);
        if (end == std::string::npos)
            end = path.size();
        const std::string name = path.substr(pos + 1, end - pos - 1);
        pos = end;
        if (name.empty())
            continue;
        vlib::UniqueFd next;
        int step = name == "." || name == ".." ? -1 : StepInto(dir.Get(), name, next);
        if (step <= 0) {
            if (step < 0) {
                VLIB_ERR(VLIB_ERR_ACCESS);
                VLOG_ERR("The data folder %s is reached through a link, or cannot be looked up", path.c_str());
            }
            return step;
        }
        dir = std::move(next);
    }
    return 1;
}
