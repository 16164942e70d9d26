/*
 * Moves the copies under BackupPathOf back over the selected targets, stopping at the first
 * failure; targets handled before it stay restored, and a missing copy is a failure.
 */
#include <string>

#include "services_int.hpp"
#include "svcconf_int.hpp"
#include "velm/serviceconf.h"

int VELMServiceConfRestore(const VELM_SERVICE_CONF_SET_REQ *pReq)
{
    return velm::Guarded(-1, [&] {
        std::string targets[4];
        if (!velm::BackupTargets(pReq, targets))
            return -1;
        for (const std::string &path : targets) {
            if (!path.empty() && velm::CopyPath(velm::BackupPathOf(path), path, true) != 0)
                return -1;
        }
        return 0;
    });
}
