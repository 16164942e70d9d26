// The account of the provider "DNSPod.com" moves to its successor "DNSPod.cn".
#include "step_log.hpp"
#include "updt/steps.h"
#include "vlib/sectfile.h"

// Puts the keys into "DNSPod.cn": a new section, or the body of an empty one. 1 on success.
static int StoreDnsPodCn(const char *szConf, const VLIB_SZHASH *pHash)
{
    int ret = VLIBCFileAddSection(szConf, "DNSPod.cn", pHash, steps::kDdnsForm);
    if (ret == 0)
        ret = VLIBCFileSetSection(szConf, "DNSPod.cn", nullptr, pHash, steps::kDdnsForm);
    return ret;
}

int UpdateDDNSConfDNSPod(void)
{
    PVLIB_SZHASH pCn = VLIBCSzHashAlloc(VLIB_SZHASH_MIN_STRINGS);
    PVLIB_SZHASH pCom = VLIBCSzHashAlloc(VLIB_SZHASH_MIN_STRINGS);
    std::string conf = vlib::rooted(steps::kDdnsConf);
    if (!pCn || !pCom) {
        STEP_ERR("Out of memory");
    } else if (VLIBCFileGetSection(conf.c_str(), "DNSPod.cn", &pCn) == 0 &&
               VLIBCFileGetSection(conf.c_str(), "DNSPod.com", &pCom) > 0) {
        if (VLIBCSzHashSetValue(&pCom, "provider", "DNSPod.cn") < 0) {
            VLIBCLog(LOG_ERR, "[%s (%s:%d)] Failed to set hash for name %s\n", __func__,
                     "updater_lib", __LINE__, "provider");
        } else if (StoreDnsPodCn(conf.c_str(), pCom) != 1) {
            STEP_LOG(LOG_INFO, "UpdateDDNSConfDNSPod for DNSPod.cn Failed\n");
        } else {
            if (VLIBCFileRemoveSection(conf.c_str(), "DNSPod.com") < 0)
                STEP_ERR("Failed to remove section [DNSPod.com] from %s[0x%04X %s:%d]",
                         conf.c_str(), STEP_ERR_ARGS);
            STEP_LOG(LOG_INFO, "UpdateDDNSConfDNSPod for DNSPod.cn Success\n");
        }
    }
    VLIBCSzHashFree(pCn);
    VLIBCSzHashFree(pCom);
    return 0;
}
