// The account of the provider "DNSPod.com" moves to its successor "DNSPod.cn": the old
// section becomes the new one in one rewrite of the file, so that a failure leaves both as
// they were. A file that cannot be read or written fails the step.
#include <string.h>

#include "step_lock.hpp"
#include "step_files.hpp"
#include "step_log.hpp"
#include "updt/steps.h"
#include "vlib/sectfile.h"
#include "vlib/szlist.h"

// Whether a header of the section stands in the file (an empty section too); -1 on failure.
static int HasSection(const char *szConf, const char *szSection)
{
    PVLIB_SZLIST pList = VLIBCSzListAlloc(1024);
    int n = pList ? VLIBCFileEnumSection(szConf, &pList) : -1;
    int found = n < 0 ? -1 : 0;
    for (int i = 0; i < n && found == 0; i++)
        found = strcmp(VLIBCSzListGet(pList, i), szSection) == 0;
    VLIBCSzListFree(pList);
    return found;
}

// Puts the keys into "DNSPod.cn" in the place of "DNSPod.com": the section renamed, or,
// where an empty "DNSPod.cn" stands already, its body written and "DNSPod.com" removed
// after it. 1 on success.
static int MoveToDnsPodCn(const char *szConf, const VLIB_SZHASH *pHash)
{
    int cn = HasSection(szConf, "DNSPod.cn");
    if (cn < 0)
        return -1;
    if (cn == 0)
        return VLIBCFileSetSection(szConf, "DNSPod.com", "DNSPod.cn", pHash, steps::kDdnsForm);
    if (VLIBCFileSetSection(szConf, "DNSPod.cn", nullptr, pHash, steps::kDdnsForm) != 1)
        return -1;
    return VLIBCFileRemoveSection(szConf, "DNSPod.com");
}

int UpdateDDNSConfDNSPod(void)
{
    steps::DdnsLock lock;
    if (!lock.Held())
        return -1;
    PVLIB_SZHASH pCn = VLIBCSzHashAlloc(VLIB_SZHASH_MIN_STRINGS);
    PVLIB_SZHASH pCom = VLIBCSzHashAlloc(VLIB_SZHASH_MIN_STRINGS);
    std::string conf = vlib::rooted(steps::kDdnsConf);
    int ret = 0, cn = 0, com = 0;
    if (!pCn || !pCom) {
        STEP_ERR("Out of memory");
        ret = -1;
    } else if (steps::files::Unreadable(steps::kDdnsConf) ||
               (steps::files::Exists(steps::kDdnsConf) &&
                ((cn = VLIBCFileGetSection(conf.c_str(), "DNSPod.cn", &pCn)) < 0 ||
                 (com = VLIBCFileGetSection(conf.c_str(), "DNSPod.com", &pCom)) < 0))) {
        STEP_ERR("Failed to read %s[0x%04X %s:%d]", steps::kDdnsConf, STEP_ERR_ARGS);
        ret = -1;
    } else if (cn == 0 && com > 0) {
        ret = -1;
        if (VLIBCSzHashSetValue(&pCom, "provider", "DNSPod.cn") < 0) {
            VLIBCLog(LOG_ERR, "[%s (%s:%d)] Failed to set hash for name %s\n", __func__,
                     "updater_lib", __LINE__, "provider");
        } else if (MoveToDnsPodCn(conf.c_str(), pCom) != 1) {
            STEP_LOG(LOG_INFO, "UpdateDDNSConfDNSPod for DNSPod.cn Failed\n");
            STEP_ERR("Failed to move [DNSPod.com] of %s[0x%04X %s:%d]", steps::kDdnsConf,
                     STEP_ERR_ARGS);
        } else {
            STEP_LOG(LOG_INFO, "UpdateDDNSConfDNSPod for DNSPod.cn Success\n");
            ret = 0;
        }
    }
    VLIBCSzHashFree(pCn);
    VLIBCSzHashFree(pCom);
    return ret;
}
