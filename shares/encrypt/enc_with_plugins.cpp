// The plugins of the lock and the unlock: module "share", event "share_encryption_action".
#include <stdlib.h>
#include <string.h>

#include "enc_int.hpp"
#include "vlib/log.h"
#include "vlib/plugin.h"

namespace velm::enc {

namespace {

struct PluginContext {
    VLIB_PLUGIN plugin;
    int result;
    int action;
    PVELMSHAREENC pCtx;
    char szSharePath[4095];
};

void SharePathFind(PluginContext &pc)
{
    const VELMSHAREENC &ctx = *pc.pCtx;
    if (ctx.pShare && ctx.pShare->szPath) {
        snprintf(pc.szSharePath, sizeof(pc.szSharePath), "%s", ctx.pShare->szPath);
        return;
    }
    ErrKeep keep;
    if (VELMSharePathGet(ctx.szName, pc.szSharePath, sizeof(pc.szSharePath)) != 0)
        pc.szSharePath[0] = '\0';
}

void Stage(PluginContext &pc, int stage)
{
    ErrKeep keep;
    if (VLIBPluginAction(stage, &pc.plugin) != 0)
        VLOG_ERR("Fail to execute share plugin (%s)", stage == VLIB_PLUGIN_STAGE_PRE ? "PRE" : "POST");
}

}  // namespace

int WithPlugins(int action, VELMSHAREENC &ctx, int (*fn)(VELMSHAREENC &))
{
    auto *pc = static_cast<PluginContext *>(calloc(1, sizeof(PluginContext)));
    if (!pc) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return -1;
    }
    pc->action = action;
    pc->pCtx = &ctx;
    bool plugins;
    {
        ErrKeep keep;
        SharePathFind(*pc);
        plugins = VLIBPluginInit("share", "share_encryption_action", &pc->plugin) == 0 &&
                  VLIBPluginSetArg(&pc->plugin, "SHARE_NAME", ctx.szName) == 0 &&
                  VLIBPluginSetArg(&pc->plugin, "SHARE_PATH", pc->szSharePath) == 0 &&
                  VLIBPluginSetArg(&pc->plugin, "ENC_ACTION",
                                   action == VELM_ENC_LOCK ? "encrypt" : "decrypt") == 0;
        if (!plugins)
            VLOG_ERR("Fail to init share plugin [0x%04X %s:%d]", VLIBCErrGet(), VLIBCErrFileGet(),
                     VLIBCErrLineGet());
    }
    if (plugins)
        Stage(*pc, VLIB_PLUGIN_STAGE_PRE);
    pc->result = fn(ctx) == 0 ? 0 : -1;
    if (plugins) {
        ErrKeep keep;
        if (VLIBPluginSetArgInt(&pc->plugin, "RESULT", pc->result) == 0)
            Stage(*pc, VLIB_PLUGIN_STAGE_POST);
    }
    {
        ErrKeep keep;
        VLIBPluginExit(&pc->plugin);
    }
    int result = pc->result;
    free(pc);
    return result;
}

}  // namespace velm::enc
