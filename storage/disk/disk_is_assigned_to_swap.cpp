// Whether an internal disk is on the swap list. The list is read from its cache copy
// under /tmp; only the first call of the process falls back to the settings file.
#include <stdio.h>

#include <string>

#include "disk_int.hpp"
#include "velm/disk.h"
#include "vlib/error.h"
#include "vlib/kvfile.h"
#include "vlib/log.h"
#include "vlib/root.h"
#include "vlib/szlist.h"
#include "vlib/velminfo.h"

namespace {

bool gFirstCallDone = false;

// The swap list's value: 1 read (possibly empty), 0 absent, -1 failure.
int SwapValueRead(char *szValue, int cbValue)
{
    bool first = !gFirstCallDone;
    gFirstCallDone = true;
    szValue[0] = '\0';
    if (VLIBCINFOGetKeyValFromTmp(velm::kSwapKey, szValue, cbValue) == 0)
        return 1;
    if (!first)
        return 0;
    std::string conf = vlib::rooted(VLIB_VELMINFO_CONF);
    int got = VLIBCFileGetKeyValue(conf.c_str(), velm::kSwapKey, szValue, cbValue, 0);
    if (got < 0) {
        VLOG_ERR("Error happened when trying to get key %s from %s", velm::kSwapKey, VLIB_VELMINFO_CONF);
        return -1;
    }
    if (got == 0)
        return 0;
    VLIBCINFOCopyKeyValToTmp(velm::kSwapKey);
    return 1;
}

int IsListed(PVLIB_SZLIST *ppList, int diskIdx)
{
    char szValue[256];
    int read = SwapValueRead(szValue, sizeof(szValue));
    if (read < 0)
        return -1;
    if (read == 0 || szValue[0] == '\0' || szValue[0] == '\n')
        return 2;
    if (velm::DiskSwapSplit(szValue, ppList) != 0)
        return -1;
    char szIdx[16];
    snprintf(szIdx, sizeof(szIdx), "%d", diskIdx);
    return VLIBCSzListFind(*ppList, szIdx) >= 0 ? 1 : 0;
}

}  // namespace

void velm::DiskSwapFirstCallReset()
{
    gFirstCallDone = false;
}

int VELMDiskIsAssignedToSwap(const char *szDisk)
{
    if (!szDisk) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    int diskIdx = 0;
    int internal = velm::DiskSwapIndex(szDisk, &diskIdx);
    if (internal <= 0)
        return internal;
    PVLIB_SZLIST pList = VLIBCSzListAlloc(512);
    if (!pList) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return -1;
    }
    int ret = IsListed(&pList, diskIdx);
    VLIBCSzListFree(pList);
    return ret;
}
