#include <new>

#include "enc_int.hpp"
#include "vlib/log.h"

using namespace velm::enc;

namespace {

int Act(int action, VELMSHAREENC &ctx)
{
    switch (action) {
    case VELM_ENC_LOCK:
        return WithPlugins(action, ctx, Lock);
    case VELM_ENC_UNLOCK:
        return WithPlugins(action, ctx, Unlock);
    case VELM_ENC_KEY_WRITE:
        return KeyWrite(ctx, ctx.keyMode);
    case VELM_ENC_KEY_VERIFY:
        return KeyVerify(ctx, ctx.keyMode);
    case VELM_ENC_KEY_EXPORT:
        return KeyExport(ctx);
    case VELM_ENC_STORE_PATH:
        return StorePathFill(ctx);
    case VELM_ENC_KEY_RENAME:
        return KeyRename(ctx);
    case VELM_ENC_REMOVE:
    case VELM_ENC_DELETE:
        return StoreRetire(ctx, action);
    default:
        VLOG_ERR("Unknown action: %d", action);
        VLIB_ERR(VELM_ERR_ENC_ACTION);
        return -1;
    }
}

}  // namespace

int VELMShareEncryptionAction(int action, PVELMSHAREENC pCtx)
{
    VLIBCErrSet(0);
    VLIB_CHECK_ARG(pCtx, -1);
    try {
        return Act(action, *pCtx);
    } catch (const std::bad_alloc &) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return -1;
    }
}
