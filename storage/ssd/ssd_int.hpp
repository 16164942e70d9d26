// Internal helpers of the SSD cache family: the flash-cache library held open for one
// operation, and the cache settings of the settings file.
#ifndef VELM_SSD_INT_HPP
#define VELM_SSD_INT_HPP

#include <stdint.h>

#include "velm/fcache.h"
#include "velm/ssd.h"

namespace velm {

/* The error code of a negative result of the flash-cache library. */
constexpr int kFlashCacheFailed = 0x8000;

/* One handle on the flash-cache library, opened by the first look-up and closed when the
 * holder goes. */
class FlashCacheLib {
public:
    FlashCacheLib() = default;
    ~FlashCacheLib() { VELMSpaceDlClose(handle_); }
    FlashCacheLib(const FlashCacheLib &) = delete;
    FlashCacheLib &operator=(const FlashCacheLib &) = delete;

    /* The entry point, or null with "Failed to dlopen [symbol] of [library]" logged at the
     * caller's file and line. */
    template <typename Fn>
    Fn *Get(const char *szSymbol, const char *szFile, int line)
    {
        return reinterpret_cast<Fn *>(Resolve(szSymbol, szFile, line));
    }

private:
    void *Resolve(const char *szSymbol, const char *szFile, int line);
    void *handle_ = nullptr;
};

#define FCACHE_GET(lib, Fn, sym) (lib).Get<Fn>((sym), VLIB_SRC_FILE, __LINE__)

/* A cache setting of /etc/velminfo.conf: its value when it is a positive whole number
 * (held at UINT64_MAX when larger), else the default. A failed read is logged. */
uint64_t SsdSettingGet(const char *szKey, uint64_t ullDefault);

/* a * b, held at UINT64_MAX instead of wrapping. */
uint64_t SaturatedMul(uint64_t a, uint64_t b);

}  // namespace velm

#endif
