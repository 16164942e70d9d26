/*
 * Moves service links along when a share is renamed or relocated: the old name's link is removed,
 * then the new name's link is made.
 */
#include <syslog.h>

#include "velm/service.h"
#include "vlib/error.h"
#include "vlib/log.h"

int VELMServiceShareUpdate(const char *szOldName, const char *szNewName, const char *szNewPath)
{
    if (!szOldName || !szNewName || !szNewPath) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    // The link follows the share; a failure is only logged, the share change stands.
    int oldId = VELMServiceIdGet(szOldName);
    // Removal comes first because both names may mean one service: "web" to "web" at a new path
    // would otherwise lose its fresh link. Renaming "web" to a name of no service just removes the
    // link.
    if (oldId > 0 && VELMServiceLinkRemove(oldId) != 0)
        VLIBCLog(LOG_ERR, "%s:%d(%s) Failed to execute VELMServiceLinkRemove , SERV_SHARE_ID : %d.\n",
                 VLIB_SRC_FILE, __LINE__, __func__, oldId);
    int newId = VELMServiceIdGet(szNewName);
    if (newId > 0 && VELMServiceLinkSet(newId, szNewPath) != 0)
        VLIBCLog(LOG_ERR,
                 "%s:%d(%s) Failed to execute VELMServiceLinkSet , SERV_SHARE_ID : %d, share name : "
                 "%s, volume : %s.\n",
                 VLIB_SRC_FILE, __LINE__, __func__, newId, szNewName, szNewPath);
    return 0;
}
