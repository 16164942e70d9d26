// Action 6: the store path of the context's record.
#include "enc_int.hpp"
#include "vlib/log.h"

namespace velm::enc {

int StorePathFill(VELMSHAREENC &ctx)
{
    if (!ctx.pShare || !ctx.pShare->szPath) {
        VLOG_ERR("Invaild Argument (%s)=[%d]", "share record", 0);
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    if (ctx.szEncPath[0])
        return 0;
    return VELMShareEncStorePathGet(ctx.pShare->szPath, ctx.szEncPath, sizeof(ctx.szEncPath));
}

}  // namespace velm::enc
