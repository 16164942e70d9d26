// The NTP setting splits into the client and the server; the server starts off.
#include <errno.h>
#include <unistd.h>

#include "step_lock.hpp"
#include "step_key_rename.hpp"
#include "step_log.hpp"
#include "updt/steps.h"
#include "vlib/kvfile.h"

int UpdateNtpClientServer(void)
{
    steps::WritersLock lock(VLIB_LOCK_VELMINFO);
    if (!lock.Held())
        return -1;
    std::string conf = vlib::rooted(steps::kInfoConf);
    int ret = 0;
    // A settings file that is not there holds no key to move: it is made below, with the
    // server off. Only one that is there and cannot be read fails the move.
    if (access(conf.c_str(), F_OK) == 0 || errno != ENOENT) {
        ret = steps::InfoKeyRename("run_ntpd", "run_ntp_client", " ");
    } else {
        VLIB_ERR(VLIB_ERR_NO_FILE);
        STEP_ERR("Failed to get run_ntpd in /etc/velminfo.conf. [0x%04X %s:%d]", STEP_ERR_ARGS);
    }
    // Set in every case, also into a settings file made anew: the server stays off.
    if (VLIBCFileSetKeyValue(conf.c_str(), "run_ntp_server", "no", steps::kKvForm) < 0) {
        STEP_ERR("Failed to add run_ntp_server in /etc/velminfo.conf. [0x%04X %s:%d]",
                 STEP_ERR_ARGS);
        ret = -1;
    }
    return ret;
}
