#include "ea_int.hpp"
#include "velm/fs.h"
#include "velm/index.h"
#include "vlib/error.h"

namespace {

VELMEA_INDEX_HOOK gHook = nullptr;

/* The queues report through the log only: the caller's error record stays as it was. */
void Queue(int kind, const char *szPath, const char *szOld, int mode)
{
    int code = VLIBCErrGet();
    // The record's file name is the setter's static text: its pointer outlives this call.
    const char *szFile = VLIBCErrFileGet();
    int line = VLIBCErrLineGet();
    if (kind == VELM_EA_INDEX_MEDIA)
        VELMMediaIndexAdd(szPath, szOld, mode);
    else
        VELMFileIndexAdd(szPath, szOld, mode);
    VLIBCErrSetEx(code, szFile, line);
}

}  // namespace

void VELMEAIndexHookSet(VELMEA_INDEX_HOOK fn)
{
    gHook = fn;
}

void velm::ea::IndexAdd(int kind, const std::string &path, const char *szOld, int mode)
{
    if (gHook)
        gHook(kind, path.c_str(), szOld, mode);
    else
        Queue(kind, path.c_str(), szOld, mode);
}

int velm::ea::FsKind(const std::string &path)
{
    return VELMGetFSType(path.c_str(), 0);
}
