// The "dirsvs" plugins of a membership change: a leave of the old domain and a join of
// the new one, nothing when the membership stayed the same.
#include <string.h>

#include "join_int.hpp"
#include "vlib/log.h"
#include "vlib/plugin.h"

namespace {

// Used only once the change has happened, hence the fixed result 0 and the POST stage alone.
void RunEvent(VLIB_PLUGIN &plugin, const char *szDomain)
{
    VLIBPluginSetArg(&plugin, "TYPE", "domain");
    VLIBPluginSetArg(&plugin, "DOMAIN", szDomain);
    VLIBPluginSetArgInt(&plugin, "RESULT", 0);
    VLIBPluginAction(VLIB_PLUGIN_STAGE_POST, &plugin);
}

}  // namespace

namespace velm {

// The old name and SID must be taken by the caller before the change, because this function reads
// the present state itself. If that state cannot be read, no event is sent.
void WINIDirSvsPluginNotify(const char *szOldName, const char *szOldSid, bool wasMember,
                            bool haveOldSid)
{
    char newName[256] = "";
    int isMember = 0;
    if (WINIQuery1(newName, sizeof(newName), &isMember, nullptr) != 0) {
        VLOG_ERR("Failed to get domain info.");
        return;
    }
    char newSid[1024] = "";
    if (isMember && VELMWinDomSidGet(newSid, sizeof(newSid)) != 1) {
        VLOG_ERR("Failed to get domain sid.");
        return;
    }
    VLIB_PLUGIN join, leave;
    // Both are zeroed first because the failure path calls VLIBPluginExit on both, even when the
    // first init failed and leave was never set up.
    memset(&join, 0, sizeof(join));
    memset(&leave, 0, sizeof(leave));
    if (VLIBPluginInit("dirsvs", "dirsvs_join", &join) != 0 ||
        VLIBPluginInit("dirsvs", "dirsvs_leave", &leave) != 0) {
        VLOG_ERR("failed Init Plugins");
        VLIBPluginExit(&join);
        VLIBPluginExit(&leave);
        return;
    }
    // The SID decides when the old one is known, since a domain set up anew can keep its name but
    // has another SID. The name is only the fallback.
    bool same = haveOldSid ? strcmp(szOldSid, newSid) == 0 : strcmp(szOldName, newName) == 0;
    // Moving from A to B sends leave A, then join B. Leaving A for no domain sends only the leave,
    // and a first join only the join.
    if (!(wasMember && isMember && same)) {
        if (wasMember)
            RunEvent(leave, szOldName);
        if (isMember)
            RunEvent(join, newName);
    }
    VLIBPluginExit(&join);
    VLIBPluginExit(&leave);
}

}  // namespace velm
