// The host name moves from the network settings into /etc/hostname.
#include <string.h>
#include <unistd.h>

#include <string>

#include "step_log.hpp"
#include "updt/steps.h"
#include "vlib/kvfile.h"
#include "vlib/proc_run.hpp"
#include "vlib/rewrite.hpp"

namespace {

const char kNetwork[] = "/etc/sysconfig/network";

// Any name the user gave, but none that could add a line to the file, and none that the
// host name program would take for an option.
bool IsHostName(const char *sz)
{
    return sz[0] != '\0' && sz[0] != '-' && !strpbrk(sz, "\r\n");
}

}  // namespace

int UpdateHostname(void)
{
    char szName[128] = {0};
    if (VLIBCFileGetKeyValue(vlib::rooted(kNetwork).c_str(), "HOSTNAME", szName, sizeof(szName),
                             0) <= 0) {
        STEP_ERR("failed to get HOSTNAME from %s[0x%04X %s:%d]", kNetwork, STEP_ERR_ARGS);
        return -1;
    }
    if (!IsHostName(szName)) {
        STEP_ERR("HOSTNAME of %s is not a host name", kNetwork);
        return -1;
    }
    if (vlib::ReplaceFile(vlib::rooted("/etc/hostname").c_str(), std::string(szName) + "\n") < 0) {
        STEP_ERR("failed to write /etc/hostname [%m]");
        return -1;
    }
    if (vlib::RunRooted("/bin/hostname", szName) != 0) {
        STEP_ERR("failed to exec /bin/hostname %s[0x%04X %s:%d]", szName, STEP_ERR_ARGS);
        return -1;
    }
    if (access(vlib::rooted("/sbin/initctl").c_str(), X_OK) == 0 &&
        access(vlib::rooted("/usr/sbin/syslog-ng").c_str(), X_OK) == 0)
        vlib::RunRooted("/sbin/initctl", "reload", "syslog-ng");
    return 0;
}
