/*
 * Chooses the volume for a service's data: the one that already holds it, or else the first usable
 * volume, in list order, whose space suits. The path goes to the caller's buffer with 1; 0 means
 * that no volume suits and -1 an error. The same list, given or null, serves both the search and
 * the scan.
 */
#include <syslog.h>

#include <string>

#include "placement_int.hpp"
#include "services_int.hpp"
#include "velm/space.h"
#include "vlib/error.h"
#include "vlib/log.h"
#include "vlib/velminfo.h"

namespace {

/* Internal volumes must lie on a space of the internal bays alone, unless the model lets
 * spaces cross into expansion units. */
bool SpaceSuits(const VELMVOLINFOLIST &vol)
{
    if (!(vol.volType & (VOLUME_TYPE_INTERNAL | VOLUME_TYPE_INTERNALX)) ||
        VLIBCConfSupportCheck("supportraidcross") == 1)
        return true;
    std::string mount = velm::FieldText(vol.szMountPath);
    SPACE_FILTER filter = {};
    // The filter keeps a pointer into mount, so mount must live until the enumeration is done.
    filter.szReference = mount.c_str();
    SPACE_INFO *pSpaces = nullptr;
    if (VELMSpaceInfoEnum(&filter, &pSpaces) <= 0 || !pSpaces) {
        VELMSpaceInfoListFree(pSpaces);
        VLOG(LOG_DEBUG, "Failed to get space %s info", mount.c_str());
        return false;
    }
    // The type is copied out because the list is freed before the type is tested.
    int container = pSpaces->containerType;
    VELMSpaceInfoListFree(pSpaces);
    if (container != SPACE_CONTAINER_INTERNAL) {
        VLOG(LOG_DEBUG, "Space container type is %d", container);
        return false;
    }
    return true;
}

int NewVolumeDecide(const VELMVOLINFOLIST *pList, const VELM_SERVICE_INFO *psInfo, char *szBuf, int cbBuf)
{
    int found = VELMServiceDataSearch(pList, psInfo, szBuf, cbBuf);
    // A failed search does not end the work: the scan below may still give 1, and the failure
    // shows as -1 only when no volume suits.
    if (found == 1)
        return 1;
    velm::ServiceVolumeRule rule = velm::ServiceVolumeRuleOf(*psInfo);
    velm::ServiceVolumes volumes(pList, rule);
    for (const VELMVOLINFOLIST *p = volumes.First(); p; p = p->pNext) {
        if (velm::ServiceVolumeUsable(rule, *p) && SpaceSuits(*p))
            return velm::ServicePathCopy(velm::FieldText(p->szMountPath), szBuf, cbBuf) ? 1 : -1;
    }
    VLIB_ERR(VELM_ERR_SERVICE_NO_VOLUME);
    return found < 0 ? -1 : 0;
}

}  // namespace

int VELMServiceNewVolumeDecide(const VELMVOLINFOLIST *pList, const VELM_SERVICE_INFO *psInfo, char *szBuf,
                               int cbBuf)
{
    if (!psInfo || !szBuf || cbBuf < 1) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    szBuf[0] = '\0';
    return velm::Guarded(-1, [&] { return NewVolumeDecide(pList, psInfo, szBuf, cbBuf); });
}
