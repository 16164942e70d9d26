/*
 * Connects PPPoE for operation 1 and disconnects it for 0, keeping the pppoe_enable key in step
 * with the adsl scripts. Any other operation is refused before the key or a script is touched.
 */
#include <syslog.h>

#include "control_int.hpp"
#include "vlib/proc_run.hpp"
#include "services_int.hpp"
#include "velm/servicectl.h"
#include "vlib/log.h"
#include "vlib/velminfo.h"

namespace {

const char kEnableKey[] = "pppoe_enable";

int Connect()
{
    int status = -1;
    if (VLIBCINFOSetKeyValue(kEnableKey, "yes") == 0) {
        status = vlib::RunRooted("/usr/sbin/adsl-start");
        if (status == 0)
            return 0;
    }
    // Reached when the key write or the start script failed, so a failed connection does not stay
    // enabled.
    VLIBCINFOSetKeyValue(kEnableKey, "no");
    // Exit status 19 of adsl-start reaches the caller as it is; every other failure becomes -1.
    return status == 19 ? 19 : -1;
}

int Disconnect()
{
    if (VLIBCINFOSetKeyValue(kEnableKey, "no") != 0) {
        VLIBCINFOSetKeyValue(kEnableKey, "yes");
        return -1;
    }
    vlib::RunRooted("/usr/sbin/adsl-stop");
    return 0;
}

}  // namespace

int VELMServicePPPoEAction(int op)
{
    if (op != 0 && op != 1) {
        VLIBCLog(LOG_ERR, "%s:%d Invaild Argument (%s)=[%d]\n", VLIB_SRC_FILE, __LINE__,
                 "(op == 1 || op == 0)", op);
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    return velm::Guarded(-1, [&] { return op == 1 ? Connect() : Disconnect(); });
}
