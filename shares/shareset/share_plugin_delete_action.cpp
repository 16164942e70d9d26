/*
 * Tells the plugins which shares a deletion covers, at the stage before it and the stage after it.
 * The totals go first, then one numbered group of arguments per share, and the stage runs only
 * when all of them could be set.
 */
#include <stdio.h>

#include "shareset_int.hpp"
#include "vlib/log.h"

using namespace velm::shareset;

namespace {

bool SetItem(VLIB_PLUGIN &plugin, int n, const VELMSHARE &share, int code)
{
    char szKey[32], szCode[16];
    // Every key is built in the same szKey, so each call overwrites the last one: use a key before
    // making the next.
    auto key = [&](const char *szWhat) {
        snprintf(szKey, sizeof(szKey), "%s_%d", szWhat, n);
        return szKey;
    };
    // At least four hex digits: a code of 255 is sent as "0x00FF".
    snprintf(szCode, sizeof(szCode), "0x%04X", (unsigned)code);
    return VLIBPluginSetArg(&plugin, key("SHARE_NAME"), share.szName ? share.szName : "") == 0 &&
           VLIBPluginSetArg(&plugin, key("SHARE_PATH"), share.szPath ? share.szPath : "") == 0 &&
           VLIBPluginSetArg(&plugin, key("SHARE_STATUS"), ShareStatusTextGet(share.status)) == 0 &&
           VLIBPluginSetArg(&plugin, key("SHARE_OP_RESULT"), szCode) == 0;
}

}  // namespace

int SharePluginDeleteAction(int stage, struct _tag_VELMSHAREDELPLUGIN *pCtx)
{
    if (!pCtx || pCtx->count < 0 || (pCtx->count > 0 && (!pCtx->rgCodes || !pCtx->rgpShares)) ||
        (stage != VLIB_PLUGIN_STAGE_PRE && stage != VLIB_PLUGIN_STAGE_POST)) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    if (VLIBPluginSetArgInt(&pCtx->plugin, "NITEMS", pCtx->count) != 0 ||
        VLIBPluginSetArgInt(&pCtx->plugin, "CLEAN_DATA", pCtx->cleanData) != 0)
        return -1;
    // Numbers start at 1 and follow the array: with a null second entry of three, groups _1 and _3
    // are set while NITEMS stays 3.
    for (int i = 0; i < pCtx->count; i++)
        if (pCtx->rgpShares[i] && !SetItem(pCtx->plugin, i + 1, *pCtx->rgpShares[i], pCtx->rgCodes[i]))
            return -1;
    if (stage == VLIB_PLUGIN_STAGE_POST && VLIBPluginSetArgInt(&pCtx->plugin, "RESULT", pCtx->result) != 0)
        return -1;
    return VLIBPluginAction(stage, &pCtx->plugin) == 0 ? 0 : -1;
}
