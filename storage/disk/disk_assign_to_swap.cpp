// Adds an internal disk to the swap list or removes it. The read and the write of the
// list happen under one exclusive hold of lock_velminfo, so concurrent changes all land.
#include <stdio.h>
#include <unistd.h>

#include <string>

#include "disk_int.hpp"
#include "velm/disk.h"
#include "vlib/error.h"
#include "vlib/filelock.h"
#include "vlib/kvfile.h"
#include "vlib/log.h"
#include "vlib/root.h"
#include "vlib/szlist.h"
#include "vlib/velminfo.h"

namespace {

constexpr int kLockSeconds = 10;

std::string Joined(const VLIB_SZLIST *pList)
{
    std::string out;
    for (int i = 0; const char *item = VLIBCSzListGet(pList, i); ++i) {
        if (!out.empty())
            out += ' ';
        out += item;
    }
    return out;
}

int ListChange(PVLIB_SZLIST *ppList, const char *szIdx, int op)
{
    int at = VLIBCSzListFind(*ppList, szIdx);
    if (op == VELM_SWAP_ADD && at < 0)
        return VLIBCSzListPush(ppList, szIdx) < 0 ? -1 : 0;
    if (op == VELM_SWAP_REMOVE && at >= 0)
        VLIBCSzListRemove(*ppList, at);
    return 0;
}

// The longest value the cache copy holds (its reader takes 64 bytes with the NUL).
constexpr size_t kCacheValueMax = 63;

void CacheDrop()
{
    std::string cache = vlib::rooted(std::string("/tmp/") + velm::kSwapKey);
    unlink(cache.c_str());
}

// A list emptied drops the key; its cache copy goes with it, so that readers of the
// copy do not keep seeing the last disk. Readers go by the copy: a list it cannot hold is
// refused before anything is written (0x0100), and a copy that fails is dropped rather
// than left telling the old list.
int ListStore(const std::string &conf, const std::string &value)
{
    if (value.empty()) {
        if (VLIBCFileRemoveKey(conf.c_str(), velm::kSwapKey) < 0)
            return -1;
        CacheDrop();
        return 0;
    }
    if (value.size() > kCacheValueMax) {
        VLOG_ERR("The swap list '%s' is too long for its cache copy", value.c_str());
        VLIB_ERR(VLIB_ERR_BUFFER_SMALL);
        return -1;
    }
    if (VLIBCFileSetKeyValue(conf.c_str(), velm::kSwapKey, value.c_str(), "%s=\"%s\"\n") != 1) {
        VLOG_ERR("Error happened when trying to set key %s in %s", velm::kSwapKey, VLIB_VELMINFO_CONF);
        return -1;
    }
    if (VLIBCINFOCopyKeyValToTmp(velm::kSwapKey) != 0) {
        VLOG_ERR("Failed to copy key %s to its cache [0x%04X]", velm::kSwapKey, VLIBCErrGet());
        CacheDrop();
        return -1;
    }
    return 0;
}

int ChangeLocked(int diskIdx, int op, PVLIB_SZLIST *ppList)
{
    std::string conf = vlib::rooted(VLIB_VELMINFO_CONF);
    char szValue[256] = "";
    if (VLIBCFileGetKeyValue(conf.c_str(), velm::kSwapKey, szValue, sizeof(szValue), 0) < 0) {
        VLOG_ERR("Error happened when trying to get key %s from %s", velm::kSwapKey, VLIB_VELMINFO_CONF);
        return -1;
    }
    if (szValue[0] && velm::DiskSwapSplit(szValue, ppList) != 0)
        return -1;
    char szIdx[16];
    snprintf(szIdx, sizeof(szIdx), "%d", diskIdx);
    if (ListChange(ppList, szIdx, op) != 0) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return -1;
    }
    return ListStore(conf, Joined(*ppList));
}

}  // namespace

int VELMDiskAssignToSwap(const char *szDisk, int op)
{
    if (!szDisk || (op != VELM_SWAP_ADD && op != VELM_SWAP_REMOVE)) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    int diskIdx = 0;
    if (velm::DiskSwapIndex(szDisk, &diskIdx) != 1)
        return -1;
    PVLIB_SZLIST pList = VLIBCSzListAlloc(512);
    if (!pList) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return -1;
    }
    int ret = -1;
    if (VLIBCFileLock(VLIB_LOCK_VELMINFO | VLIB_FILE_LOCK_EX | VLIB_FILE_LOCK_NB, kLockSeconds) == 0) {
        ret = ChangeLocked(diskIdx, op, &pList);
        if (VLIBCFileUnlock(VLIB_LOCK_VELMINFO) != 0)
            ret = -1;
    }
    VLIBCSzListFree(pList);
    return ret;
}
