/*
 * Builds a share record from the share map. The key's section is read, a "guid" in it leads to the
 * section that holds the settings, and ShareAllocFromConf turns those into a record under their
 * "display name". The result is 0 when the map holds nothing usable for the key, 1 for a record
 * and 2 for a record whose name a present share already has.
 */
#include <sys/stat.h>

#include <string>

#include "recycle_int.hpp"
#include "vlib/error.h"
#include "vlib/log.h"
#include "vlib/root.h"
#include "vlib/sectfile.h"

using velm::recycle::HashHolder;

/* The section of a key; with follow, a "guid" is followed one step (a chain or loop
 * fails). 1 read, 0 absent, -1. */
static int ReadSection(const std::string &map, const char *szKey, HashHolder &h, bool follow)
{
    h.p = VLIBCSzHashAlloc(1024);
    if (!h.p) {
        VLOG_ERR("Failed to allocate hash, errno=0x%04X", VLIBCErrGet());
        return -1;
    }
    int ret = VLIBCFileGetSection(map.c_str(), szKey, &h.p);
    if (ret < 0) {
        VLOG_ERR("Failed to get %s from /usr/velm/etc/share_right.map, errno=0x%04X", szKey,
                 VLIBCErrGet());
        return -1;
    }
    if (ret == 0)
        return 0;
    const char *guid = VLIBCSzHashGetValue(h.p, "guid");
    if (!guid)
        return 1;
    if (!follow) {
        VLOG_ERR("guid of %s leads to another guid", szKey);
        VLIB_ERR(VLIB_ERR_MALFORMED);
        return -1;
    }
    std::string target = guid;
    HashHolder next;
    // The second read does not follow, so a "guid" found there ends in VLIB_ERR_MALFORMED instead
    // of endless recursion. A target that does not exist gives 0, like an absent key.
    int got = ReadSection(map, target.c_str(), next, false);
    // The caller's holder takes the target's hash; the key's own section is freed with next.
    if (got > 0)
        std::swap(h.p, next.p);
    return got;
}

int VELMShareMapGet(const char *szKey, PVELMSHARE *ppShare)
{
    if (!szKey || !*szKey || !ppShare) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    std::string map = vlib::rooted(VELM_SHARE_MAP);
    struct stat st;
    if (stat(map.c_str(), &st) != 0)
        return 0;
    HashHolder h;
    int got = ReadSection(map, szKey, h, true);
    if (got <= 0)
        return got;
    const char *name = VLIBCSzHashGetValue(h.p, "display name");
    if (!name || !*name)
        return 0;
    // Only the existence matters here, so the record is freed at once.
    PVELMSHARE existing = nullptr;
    bool exists = VELMShareGet(name, &existing) == 0;
    VELMShareFree(existing);
    PVELMSHARE rec = ShareAllocFromConf(name, h.p);
    if (!rec) {
        VLOG_ERR("Failed to ShareAllocFromConf(%s), velmerr=0x%04X", name, VLIBCErrGet());
        return -1;
    }
    *ppShare = rec;
    if (!exists)
        return 1;
    // The caller owns the record here too; the error code tells why the result is 2 and not 1.
    VLIB_ERR(VELM_ERR_SHARE_EXISTS);
    return 2;
}
