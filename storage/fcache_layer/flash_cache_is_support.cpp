/*
 * Passes on the result of the support_ssd_cache configuration check unchanged.
 */
#include "fcache_layer.hpp"
#include "vlib/velminfo.h"

int FlashCache_IsSupport(void)
{
    return VLIBCConfSupportCheck("support_ssd_cache");
}
