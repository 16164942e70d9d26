// The NTP setting splits into the client and the server; the server starts off.
#include "step_key_rename.hpp"
#include "step_log.hpp"
#include "updt/steps.h"
#include "vlib/kvfile.h"

int UpdateNtpClientServer(void)
{
    int ret = steps::InfoKeyRename("run_ntpd", "run_ntp_client", " ");
    std::string conf = vlib::rooted(steps::kInfoConf);
    // Set in every case, also into a settings file made anew: the server stays off.
    if (VLIBCFileSetKeyValue(conf.c_str(), "run_ntp_server", "no", steps::kKvForm) < 0) {
        STEP_ERR("Failed to add run_ntp_server in /etc/velminfo.conf. [0x%04X %s:%d]",
                 STEP_ERR_ARGS);
        ret = -1;
    }
    return ret;
}
