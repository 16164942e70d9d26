/*
 * Sets a service up on its volume: a linked service stays on the volume in its record, one without
 * a link gets a newly decided one, and VELMServiceSet does the rest.
 */
#include <string.h>
#include <syslog.h>

#include "placement_int.hpp"
#include "services_int.hpp"
#include "vlib/error.h"
#include "vlib/log.h"

namespace {

int VolumeApply(int id)
{
    VELM_SERVICE_INFO info;
    if (VELMServiceSettingGet(id, &info) < 0)
        return -1;
    char szVolume[sizeof(info.szVolume)];
    if (info.linked) {
        memcpy(szVolume, info.szVolume, sizeof(szVolume));
    } else if (VELMServiceNewVolumeGet(&info, szVolume, sizeof(szVolume)) != 1) {
        // Only 1 means that a volume was written, so 0, no volume found, fails as well.
        return -1;
    }
    if (VELMServiceSet(id, szVolume) != 0) {
        VLOG_ERR("Failed to set service share %s: volume = %s", info.szName, szVolume);
        return -1;
    }
    return 0;
}

}  // namespace

int VELMServiceVolumeApply(int id)
{
    return velm::Guarded(-1, [&] { return VolumeApply(id); });
}
