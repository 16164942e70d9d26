#include <errno.h>
#include <stdlib.h>

#include "fcache_layer.hpp"
#include "ssd/ssd_int.hpp"
#include "velm/space.h"
#include "vlib/error.h"
#include "vlib/kvfile.h"
#include "vlib/log.h"
#include "vlib/root.h"
#include "vlib/velminfo.h"

namespace {

/* "max_cache_gb" of the model in KiB, held at the largest value instead of wrapping; 0
 * (no limit) when absent or not a whole number. */
uint64_t ModelLimitKiB()
{
    char buf[64] = "";
    if (VLIBCFileGetKeyValue(vlib::rooted(VLIB_VELMINFO_DEFAULTS).c_str(), "max_cache_gb", buf, sizeof(buf), 0) <= 0)
        return 0;
    char *end = nullptr;
    errno = 0;
    unsigned long long gib = strtoull(buf, &end, 10);
    if (end == buf || *end || buf[0] == '-')
        return 0;
    if (errno == ERANGE)
        gib = UINT64_MAX;
    return velm::SaturatedMul(gib, 1048576);
}

bool SizeKiB(const char *szDevice, uint64_t &kib)
{
    uint64_t bytes = 0;
    if (!szDevice || VELMSpaceDeviceSizeGet(szDevice, &bytes) < 0) {
        VLOG_ERR("Failed to get size of [%s] [0x%04X %s:%d]", szDevice ? szDevice : "", VLIBCErrGet(),
                 VLIBCErrFileGet(), VLIBCErrLineGet());
        return false;
    }
    kib = bytes / 1024;
    return true;
}

}  // namespace

/* The model's limit, then neither device's size exceeded, then what memory allows. */
uint64_t FlashCache_MaxSizeGet(const char *szCacheDevice, const char *szBackingDevice)
{
    uint64_t cacheKiB = 0, backingKiB = 0;
    if (!SizeKiB(szCacheDevice, cacheKiB) || !SizeKiB(szBackingDevice, backingKiB))
        return 0;
    uint64_t size = ModelLimitKiB();
    if (size == 0 || size > backingKiB)
        size = backingKiB;
    if (size == 0 || size > cacheKiB)
        size = cacheKiB;
    uint64_t memBytes = 0;
    int usable = 0;
    if (VELMSpaceSSDCacheSizeEvaluate(&memBytes, &usable) < 0) {
        VLOG_ERR("Fail to evaluate cache size");
        return size;
    }
    if (!usable)
        return 0;
    return memBytes < velm::SaturatedMul(size, 1024) ? memBytes / 1024 : size;
}
