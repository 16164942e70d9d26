/*
 * Builds and runs an mdadm assemble command for a given list of member devices. The outcome of the
 * run is dropped, so 0 means only that the parameters were usable and the command was tried.
 */
#include <string>
#include <vector>

#include "raid_int.hpp"
#include "velm/raid.h"
#include "vlib/error.h"
#include "vlib/log.h"

int VELMRaidAssemble(const RAID_ASSEMBLE_PARAM *pParam)
{
    if (!pParam || !pParam->szPath || !pParam->pMembers || pParam->pMembers->nItem <= 0) {
        VLOG_ERR("Bad parameters");
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    std::vector<std::string> args = {pParam->szPath, "-A"};
    if (pParam->force)
        args.push_back("-f");
    // An empty UUID counts as none, so "-u" is not passed without a value.
    if (pParam->szUUID && *pParam->szUUID) {
        args.push_back("-u");
        args.push_back(pParam->szUUID);
    }
    args.push_back("--run");
    for (int i = 0; i < pParam->pMembers->nItem; ++i)
        args.push_back(VLIBCSzListGet(pParam->pMembers, i));
    VLOG(LOG_DEBUG, "Do cmd: '%s'", velm::RaidMdadmText(args).c_str());
    // Whether the array came up is for the caller to check (VELMRaidIsDetected).
    velm::RaidMdadm(args);
    return 0;
}
