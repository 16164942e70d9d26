/*
 * Hands the device name to the library's unload function and returns 0, or -1 when that function
 * cannot be had or reports failure. The configuration is neither read nor changed here.
 */
#include "fcache_layer.hpp"
#include "ssd/ssd_int.hpp"
#include "vlib/error.h"
#include "vlib/log.h"

int FlashCache_UnLoad(VSPACE_OP_INPUT *pIn)
{
    if (!pIn || !pIn->szDevice)
        return velm::FlashCacheBadParams();
    velm::FlashCacheLib lib;
    auto *unload = FCACHE_GET(lib, FCACHE_UNLOAD_FN, FCACHE_SYM_UNLOAD);
    if (!unload)
        return -1;
    if (unload(const_cast<char *>(pIn->szDevice)) < 0) {
        VLIB_ERR(velm::kFlashCacheFailed);
        VLOG_ERR("failed to unload flashcache %s [0x%04X %s:%d]", pIn->szDevice, VLIBCErrGet(), VLIBCErrFileGet(),
                 VLIBCErrLineGet());
        return -1;
    }
    return 0;
}
