// The maker's own DDNS service sends its heartbeat.
#include "step_log.hpp"
#include "updt/steps.h"
#include "vlib/sectfile.h"

int UpdateDDNSHeartbeat(void)
{
    PVLIB_SZHASH pHash = VLIBCSzHashAlloc(VLIB_SZHASH_MIN_STRINGS);
    if (!pHash) {
        STEP_ERR("Out of memory");
        return 0;
    }
    std::string conf = vlib::rooted(steps::kDdnsConf);
    if (VLIBCFileGetSection(conf.c_str(), "Velmaris", &pHash) > 0 &&
        VLIBCFileSetSectionValue(conf.c_str(), "Velmaris", "enable_heartbeat", "yes",
                                 steps::kDdnsForm) < 0)
        STEP_ERR("Failed to set enable_heartbeat of [Velmaris] in %s[0x%04X %s:%d]",
                 conf.c_str(), STEP_ERR_ARGS);
    VLIBCSzHashFree(pHash);
    return 0;
}
