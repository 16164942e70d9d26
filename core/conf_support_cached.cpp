// The answer counts as "yes" when its first three characters are, in any letter case,
// as the value printed by the appliance's key-value tool was read. The defaults file
// is read directly instead of through that tool.
#include <strings.h>

#include <new>
#include <string>

#include "conf_support_cached.hpp"
#include "vlib/kvfile.h"
#include "vlib/root.h"
#include "vlib/velminfo.h"

namespace vlib {

int ConfSupportCached(const char *szKey, ConfSupportCache &cache)
{
    if (cache.asked && cache.generation == gConfSupportGeneration)
        return cache.supported;
    cache.asked = 1;
    cache.generation = gConfSupportGeneration;
    cache.supported = 0;
    char szValue[4096];
    try {
        std::string defaults = rooted(VLIB_VELMINFO_DEFAULTS);
        if (VLIBCFileGetKeyValue(defaults.c_str(), szKey, szValue, sizeof(szValue), 0) > 0 &&
            strncasecmp(szValue, "yes", 3) == 0)
            cache.supported = 1;
    } catch (const std::bad_alloc &) {
    }
    return cache.supported;
}

}  // namespace vlib
