/*
 * Deletes the copies that stand under BackupPathOf for each target BackupTargets selects; a failed
 * removal makes the result -1, but the remaining copies are still tried.
 */
#include <string>

#include "services_int.hpp"
#include "svcconf_int.hpp"
#include "velm/serviceconf.h"

int VELMServiceConfBackupRemove(const VELM_SERVICE_CONF_SET_REQ *pReq)
{
    return velm::Guarded(-1, [&] {
        std::string targets[4];
        if (!velm::BackupTargets(pReq, targets))
            return -1;
        int result = 0;
        for (const std::string &path : targets) {
            if (!path.empty() && velm::RemovePath(velm::BackupPathOf(path)) != 0)
                result = -1;
        }
        return result;
    });
}
