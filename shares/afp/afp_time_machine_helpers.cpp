#include <syslog.h>

#include "afp_int.hpp"
#include "velm/afp.h"
#include "velm/servicectl.h"
#include "vlib/error.h"
#include "vlib/log.h"
#include "vlib/velminfo.h"

namespace velm {

bool TimeMachineCurrent(const char *szArg, char (&szName)[492])
{
    if (!szArg) {
        VLOG_ERR("bad parameters");
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return false;
    }
    if (VELMAFPUtilTimeMachineGet(szName, sizeof(szName)) >= 0)
        return true;
    VLOG_ERR("Failed to get time machine share, errno=0x[%X]", VLIBCErrGet());
    return false;
}

int TimeMachineWrite(const char *szName, bool alsoMap)
{
    if (VLIBCINFOSetKeyValue("time_machine_share", szName) != 0) {
        VLOG_ERR("Failed to VLIBCINFOSetKeyValue 'time_machine_share', errno=0x%X", VLIBCErrGet());
        return -1;
    }
    if (alsoMap && VLIBCINFOSetKeyValue("time_machine_share_map", szName) != 0) {
        VLOG_ERR("Failed to VLIBCINFOSetKeyValue 'time_machine_share_map', errno=0x%X",
                 VLIBCErrGet());
        return -1;
    }
    return VLIBNetService(VLIB_SERVICE_AVAHI, VLIB_SERVICE_RESTART, nullptr) < 0 ? -1 : 0;
}

}  // namespace velm
