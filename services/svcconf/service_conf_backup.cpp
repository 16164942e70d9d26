/*
 * Copies the paths a set request touches to their backup paths, as a whole or not at all.
 */
#include <string>

#include "services_int.hpp"
#include "svcconf_int.hpp"
#include "velm/serviceconf.h"

int VELMServiceConfBackup(const VELM_SERVICE_CONF_SET_REQ *pReq)
{
    return velm::Guarded(-1, [&] {
        std::string targets[4];
        if (!velm::BackupTargets(pReq, targets))
            return -1;
        for (const std::string &path : targets) {
            // An empty slot is a target this request does not have.
            if (path.empty() || velm::CopyPath(path, velm::BackupPathOf(path), false) == 0)
                continue;
            // Goes over all the targets, since the failed copy may have left a part behind.
            for (const std::string &made : targets) {
                if (!made.empty())
                    velm::RemovePath(velm::BackupPathOf(made));
            }
            return -1;
        }
        return 0;
    });
}
