/*
 * Hands a share's creation or change to the "share" plugins, once before it (PRE) and once after
 * it (POST), on the context SharePluginInit made. Each call sets the arguments afresh and then
 * runs the stage; a failure to set one returns -1 before any plugin runs.
 */
#include "shareset_int.hpp"
#include "vlib/log.h"

using namespace velm::shareset;

namespace {

bool SetRecord(VLIB_PLUGIN &plugin, const char *szPrefix, const VELMSHARE &share)
{
    std::string prefix = szPrefix;
    return VLIBPluginSetArg(&plugin, (prefix + "SHARE_STATUS").c_str(), ShareStatusTextGet(share.status)) == 0 &&
           VLIBPluginSetArg(&plugin, (prefix + "SHARE_NAME").c_str(), share.szName ? share.szName : "") == 0 &&
           VLIBPluginSetArg(&plugin, (prefix + "SHARE_PATH").c_str(), share.szPath ? share.szPath : "") == 0;
}

}  // namespace

int SharePluginAction(int stage, PVELMSHAREPLUGIN pCtx)
{
    if (!pCtx || !pCtx->pNew || (stage != VLIB_PLUGIN_STAGE_PRE && stage != VLIB_PLUGIN_STAGE_POST)) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    try {
        // Without an old record (a new share) no ORIGIN_ arguments are set. RESULT goes out only
        // at POST, as the caller fills it in after the change.
        if ((pCtx->pOld && !SetRecord(pCtx->plugin, "ORIGIN_", *pCtx->pOld)) ||
            !SetRecord(pCtx->plugin, "", *pCtx->pNew) ||
            (stage == VLIB_PLUGIN_STAGE_POST && VLIBPluginSetArgInt(&pCtx->plugin, "RESULT", pCtx->result) != 0))
            return -1;
    } catch (const std::bad_alloc &) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return -1;
    }
    return VLIBPluginAction(stage, &pCtx->plugin) == 0 ? 0 : -1;
}
