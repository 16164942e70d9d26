#include <string.h>

#include <string>

#include "power_int.hpp"
#include "services_int.hpp"
#include "vlib/kvfile.h"
#include "vlib/root.h"
#include "vlib/velminfo.h"

int VLIBNetWOLIsEnabled(const char *szIfName)
{
    if (!szIfName) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return 0;
    }
    return velm::Guarded(0, [&] {
        if (VLIBCFileCheckKeyValue(vlib::rooted(VLIB_VELMINFO_DEFAULTS).c_str(), "support_wol", "yes", 0) != 1)
            return 0;
        char szOptions[32];
        std::string key = std::string(szIfName) + "_wol_options";
        if (VLIBCFileGetKeyValue(vlib::rooted(VLIB_VELMINFO_CONF).c_str(), key.c_str(), szOptions,
                                 sizeof(szOptions), 0) <= 0)
            return 0;
        return szOptions[0] && strcmp(szOptions, "d") != 0 ? 1 : 0;
    });
}
