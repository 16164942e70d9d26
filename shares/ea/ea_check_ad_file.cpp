#include <fcntl.h>
#include <sys/stat.h>

#include "ea_int.hpp"
#include "vlib/error.h"

using namespace velm::ea;

int VELMEACheckAdFile(const char *szPath)
{
    if (!szPath || !*szPath) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    try {
        PathParts parts = SplitPath(szPath);
        const std::string &name = parts.name;
        if (name.compare(0, 2, VELM_EA_AD_PREFIX) != 0)
            return -2;
        Fd fd(open(szPath, O_RDONLY | O_CLOEXEC));
        uint8_t magic[4];
        if (!fd.Ok() || ReadAt(fd.Get(), magic, 4, 0) != 4 || Be32(magic) != VELM_AD_MAGIC)
            return -3;
        if (name.size() == 2)
            return -4;
        std::string owner = parts.Prefix() + name.substr(2);
        struct stat st;
        return lstat(owner.c_str(), &st) == 0 ? 0 : -4;
    } catch (...) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return -1;
    }
}
