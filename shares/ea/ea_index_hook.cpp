#include "ea_int.hpp"
#include "velm/fs.h"

namespace {

VELMEA_INDEX_HOOK gHook = nullptr;

}  // namespace

void VELMEAIndexHookSet(VELMEA_INDEX_HOOK fn)
{
    gHook = fn;
}

void velm::ea::IndexAdd(int kind, const std::string &path, const char *szOld, int mode)
{
    if (gHook)
        gHook(kind, path.c_str(), szOld, mode);
}

int velm::ea::FsKind(const std::string &path)
{
    return VELMGetFSType(path.c_str(), 0);
}
