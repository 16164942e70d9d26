/*
 * Works out how large a new SSD cache may be, from the system's memory and the cache already in
 * use. A share of total memory goes to the flash-cache library, which answers with the cache size
 * it allows. Too little room, spare memory or remaining size gives 0 bytes and not usable, yet
 * still returns 0; -1 is kept for failures.
 */
#include "ssd_int.hpp"
#include "velm/ssd.h"
#include "vlib/error.h"
#include "vlib/log.h"
#include "vlib/sysinfo.h"

namespace {

constexpr uint64_t kMemFactor = 4;
constexpr uint64_t kFreeMemFactor = 10;
constexpr uint64_t kMinCacheGiB = 10;
constexpr uint64_t kCacheBlock = 4096;

/* The bytes of cache memory allows and the bytes already in use: 0 / -1. */
int CacheFigures(uint64_t ullMemBytes, uint64_t &allowed, uint64_t &used)
{
    velm::FlashCacheLib lib;
    auto *count = FCACHE_GET(lib, FCACHE_COUNT_BY_MEM_SIZE_FN, FCACHE_SYM_COUNT_BY_MEM_SIZE);
    if (!count)
        return -1;
    if (count(ullMemBytes, kCacheBlock, 0, &allowed) < 0) {
        VLOG_ERR("VELMFlashCacheCountByMemSize fail");
        VLIB_ERR(velm::kFlashCacheFailed);
        return -1;
    }
    auto *inUse = FCACHE_GET(lib, FCACHE_CACHE_SIZE_GET_FN, FCACHE_SYM_CACHE_SIZE_GET);
    if (!inUse)
        return -1;
    if (inUse(nullptr, &used) < 0) {
        VLOG_ERR("Fail to get total cache size");
        VLIB_ERR(velm::kFlashCacheFailed);
        return -1;
    }
    return 0;
}

uint64_t Bytes(uint32_t kib)
{
    // Widened before multiplying: 4194304 KiB times 1024 is 2^32, which would wrap to 0 in 32
    // bits.
    return (uint64_t)kib * 1024;
}

}  // namespace

int VELMSpaceSSDCacheSizeEvaluate(uint64_t *pullBytes, int *pUsable)
{
    if (!pullBytes || !pUsable) {
        VLOG_ERR("Bad parameters");
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    uint64_t memFactor = velm::SsdSettingGet("mem_for_cache_factor", kMemFactor);
    uint32_t mem[VELM_MEM_FIGURES] = {};
    if (VELMSystemMemInfoGet(mem) != 0) {
        VLOG_ERR("Fail to get system momory info");
        VLIB_ERR(VLIB_ERR_READ);
        return -1;
    }
    uint64_t total = Bytes(mem[VELM_MEM_TOTAL]);
    uint64_t allowed = 0, used = 0;
    if (CacheFigures(total / memFactor, allowed, used) != 0)
        return -1;
    *pullBytes = 0;
    *pUsable = 0;
    if (used >= allowed)
        return 0;
    uint64_t spare = Bytes(mem[VELM_MEM_FREE]) + Bytes(mem[VELM_MEM_BUFFERS]) + Bytes(mem[VELM_MEM_CACHED]);
    // With the default factor 10, a 20 GiB system needs at least 2 GiB free, in buffers or cached.
    if (total / velm::SsdSettingGet("free_mem_threshold_factor", kFreeMemFactor) > spare)
        return 0;
    // Cannot wrap below zero, as used >= allowed has already returned.
    uint64_t size = allowed - used;
    // The saturated product keeps a huge setting from wrapping into a tiny minimum.
    if (size < velm::SaturatedMul(velm::SsdSettingGet("min_cache_size_gb", kMinCacheGiB), 1ull << 30))
        return 0;
    *pullBytes = size;
    *pUsable = 1;
    return 0;
}
