/*
 * Builds the linked list of services that firewall rules can refer to. It starts with the built-in
 * records; then RecordOf turns each section of the system and local service configurations into a
 * record, which goes to the head of the list. The configured services therefore stand before the
 * built-in ones, the last one read first. A section that gives no record is left out and the rest
 * go on. The caller receives the list with its length and releases it through
 * VELMFirewallServiceFree.
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "firewall_int.hpp"
#include "services_int.hpp"
#include "vlib/error.h"
#include "vlib/kvfile.h"
#include "vlib/log.h"
#include "vlib/root.h"

namespace {

/* Copies a field, cut to the target's width. */
template <size_t N, size_t M>
void CopyText(char (&dst)[N], const char (&src)[M])
{
    // The smaller array bounds both the read and the write, less one byte for the terminator: from
    // 16 bytes into 8, at most 7 characters are kept. A source without a terminator is not read
    // past its end.
    size_t len = strnlen(src, std::min(N, M) - 1);
    memcpy(dst, src, len);
    dst[len] = '\0';
}

VELM_FW_SERVICE *RecordOf(const VELM_SERVICE_CONF *pConf, const VELM_SERVICE_CONF_SECTION *pSec)
{
    // The zeroed record starts with null port lists, which makes FwServicePortsFromConf allocate
    // new ones.
    auto *pRec = static_cast<VELM_FW_SERVICE *>(calloc(1, sizeof(VELM_FW_SERVICE)));
    if (!pRec) {
        VLOG_ERR("Failed to allocate for service, errno=0x%X", errno);
        return nullptr;
    }
    CopyText(pRec->szName, pSec->szName);
    // Without a support key there is nothing to look up, and the service counts as enabled.
    pRec->enabled = pConf->szSupportKey[0]
                        ? VLIBCFileCheckKeyValue(
                              vlib::rooted("/etc.defaults/velminfo.conf").c_str(),
                              pConf->szSupportKey, "yes", 1)
                        : 1;
    pRec->portForward = pSec->portForward;
    CopyText(pRec->szTitleSection, pSec->szTitleKeySection);
    CopyText(pRec->szTitleKey, pSec->szTitleKey);
    CopyText(pRec->szTitle, pSec->szTitle);
    CopyText(pRec->szDescSection, pSec->szDescKeySection);
    CopyText(pRec->szDescKey, pSec->szDescKey);
    CopyText(pRec->szDesc, pSec->szDesc);
    // Source ports are optional, whereas a section without destination ports is dropped below.
    if (pSec->pSrc &&
        FwServicePortsFromConf(pSec->pSrc, &pRec->srcProtocol, &pRec->pSrcPorts) != 0) {
        VLOG_ERR("Failed to parse section [%s] src ports for firewall services, "
                 "velmerr=[0x%04X %s:%d]",
                 pSec->szName, VLIBCErrGet(), VLIBCErrFileGet(), VLIBCErrLineGet());
        VELMFirewallServiceFree(pRec);
        return nullptr;
    }
    if (!pSec->pDst ||
        FwServicePortsFromConf(pSec->pDst, &pRec->dstProtocol, &pRec->pDstPorts) != 0) {
        VLOG_ERR("Failed to parse section [%s] dst ports for firewall services, "
                 "velmerr=[0x%04X %s:%d]",
                 pSec->szName, VLIBCErrGet(), VLIBCErrFileGet(), VLIBCErrLineGet());
        VELMFirewallServiceFree(pRec);
        return nullptr;
    }
    return pRec;
}

int Enumerate(VELM_FW_SERVICE **ppList)
{
    VELM_FW_SERVICE *pList = nullptr;
    // The count goes on from the built-in records and rises only when a record is linked in, so
    // skipped sections do not show in it.
    int count = velm::FirewallBuiltinServices(&pList);
    VELM_SERVICE_CONF *pConfs = nullptr;
    VELMServiceConfEnum(&pConfs, VELM_SERVICE_CONF_DIR_SYSTEM | VELM_SERVICE_CONF_DIR_LOCAL);
    for (const VELM_SERVICE_CONF *pConf = pConfs; pConf; pConf = pConf->pNext) {
        for (const VELM_SERVICE_CONF_SECTION *pSec = pConf->pSections; pSec; pSec = pSec->pNext) {
            VELM_FW_SERVICE *pRec = RecordOf(pConf, pSec);
            if (!pRec)
                continue;
            pRec->pNext = pList;
            pList = pRec;
            count++;
        }
    }
    // The records hold copies of the texts and port lists of their own, so nothing in the result
    // depends on the configurations.
    VELMServiceConfFree(pConfs);
    *ppList = pList;
    return count;
}

}  // namespace

int VELMFirewallServiceEnum(VELM_FW_SERVICE **ppList)
{
    if (!ppList) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        VLOG_ERR("Bad parameters");
        return -1;
    }
    return velm::Guarded(-1, [&] { return Enumerate(ppList); });
}
