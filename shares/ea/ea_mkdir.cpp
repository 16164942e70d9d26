#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>

#include "ea_int.hpp"
#include "velm/fs.h"
#include "vlib/log.h"

using namespace velm::ea;

namespace {

// One EA directory, made in the folder above it walked with no link at any component. An
// existing one must be a real directory: a link planted in its place must not lead
// companions, or mode 0777, into another folder; the new one is prepared through its
// descriptor.
int EAMkdir(const std::string &dir)
{
    std::string leaf;
    Fd parent(WalkPathParent(dir, leaf));
    if (!parent.Ok() || mkdirat(parent.Get(), leaf.c_str(), 0777) != 0) {
        struct stat st;
        if (parent.Ok() && errno == EEXIST && fstatat(parent.Get(), leaf.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISDIR(st.st_mode))
            return 0;
        VLIB_ERR(VELM_ERR_EA_MKDIR);
        return -1;
    }
    Fd fd(openat(parent.Get(), leaf.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.Ok()) {
        VLIB_ERR(VLIB_ERR_CHILD);
        return -1;
    }
    return CompanionDirPrepare(fd.Get(), dir);
}

}  // namespace

int VELMEAMkdir(int blParentFirst, const char *szEADirPath)
{
    VLIB_CHECK_ARG(((void *)0) != szEADirPath, -1);
    EuidRoot root;
    if (!root.Ok()) {
        VLIB_ERR(VELM_ERR_EA_MKDIR);
        return -1;
    }
    try {
        std::string dir = szEADirPath;
        if (blParentFirst) {
            size_t slash = dir.rfind('/');
            if (slash == std::string::npos) {
                VLIB_ERR(VLIB_ERR_BAD_PARAM);
                return -1;
            }
            if (EAMkdir(dir.substr(0, slash)) != 0)
                return -1;
        }
        return EAMkdir(dir);
    } catch (...) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return -1;
    }
}
