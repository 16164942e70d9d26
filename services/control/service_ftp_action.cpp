#include "control_int.hpp"
#include "services_int.hpp"
#include "velm/servicectl.h"
#include "vlib/error.h"
#include "vlib/velminfo.h"

int VELMServiceFTPAction(int op)
{
    if (op != 0 && op != 1) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    return velm::Guarded(-1, [&] {
        if (VLIBCINFOSetKeyValue("runftpd", op == 1 ? "yes" : "no") != 0)
            return -1;
        // The script's own exit status is its business; only a script that cannot run fails.
        return velm::RunRcScript("S99ftpd.sh", op == 1 ? "start" : "stop") < 0 ? -1 : 0;
    });
}
