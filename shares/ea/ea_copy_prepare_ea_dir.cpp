#include <string.h>

#include "ea_int.hpp"
#include "vlib/log.h"

using namespace velm::ea;

int velm::ea::PrepareFileDir(const std::string &path, CompanionDir &ea, CompanionDir &dir)
{
    if (ea.Open(path, true) <= 0)
        return -1;
    // An existing per-file directory (or whatever stands at its name) is replaced by an
    // empty one, removed through the folder held open: nothing planted is followed.
    std::string name = SplitPath(path).name;
    if (ea.RemoveAt(name) != 0) {
        VLOG_ERR("Failed to remove %s/%s. %m", ea.Path().c_str(), name.c_str());
        VLIB_ERR(VELM_ERR_EA_NOT_REMOVABLE);
        return -1;
    }
    return ea.OpenSub(name, true, dir) == 1 ? 0 : -1;
}

int EACopyPrepareEADir(int type, const char *szPath, char *szBuf, int cbBuf)
{
    if (!szPath || !szBuf || cbBuf < 1)
        return -1;
    if (VELMEADirPath(type, szPath, szBuf, cbBuf) != 0) {
        VLOG_ERR("Failed to get EA path of %s.\n", szPath);
        return -1;
    }
    try {
        CompanionDir ea, dir;
        if (type == VELM_EA_TYPE_EADIR)
            return ea.Open(szPath, true) == 1 ? 0 : -1;
        return PrepareFileDir(szPath, ea, dir);
    } catch (...) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return -1;
    }
}
