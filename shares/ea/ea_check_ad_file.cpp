#include <fcntl.h>
#include <sys/stat.h>

#include "ea_int.hpp"
#include "vlib/error.h"
#include "vlib/walk.hpp"

using namespace velm::ea;

// The candidate and the file it belongs to are looked at through their folder, walked with
// no link at any component: a FIFO in the candidate's place is refused, never waited on.
int VELMEACheckAdFile(const char *szPath)
{
    if (!szPath || !*szPath) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    try {
        const std::string name = SplitPath(szPath).name;
        if (name.compare(0, 2, VELM_EA_AD_PREFIX) != 0)
            return -2;
        std::string leaf;
        Fd dir(WalkPathParent(szPath, leaf));
        Fd fd(dir.Ok() ? vlib::WalkOpenAt(dir.Get(), leaf, O_RDONLY) : -1);
        uint8_t magic[4];
        if (!fd.Ok() || ReadAt(fd.Get(), magic, 4, 0) != 4 || Be32(magic) != VELM_AD_MAGIC)
            return -3;
        // "._." and "._.." would name the folder itself and its parent.
        if (name.size() == 2 || name == "._." || name == "._..")
            return -4;
        struct stat st;
        return fstatat(dir.Get(), name.c_str() + 2, &st, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : -4;
    } catch (...) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return -1;
    }
}
