// Actions 8 and 9: the store takes the share's place, and only then are the key file and
// its backups deleted.
#include <errno.h>
#include <stdio.h>
#include <unistd.h>

#include "enc_int.hpp"
#include "vlib/log.h"
#include "vlib/root.h"

namespace velm::enc {

int StoreRetire(VELMSHAREENC &ctx, int action)
{
    if (!ctx.pShare || !ctx.pShare->szPath || !NameUsable(ctx)) {
        if (!ctx.pShare)
            VLOG_ERR("Invaild Argument (%s)=[%d]", "share record", 0);
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    // Lock also returns 0 for a share that is not mounted, leaving its folder as it was, so the
    // path still has to be emptied below.
    if (!KeyPathDefault(ctx) || StorePathFill(ctx) != 0 || Lock(ctx) != 0)
        return -1;
    const VELMSHARE &share = *ctx.pShare;
    const std::string path = vlib::HostPath(share.szPath);
    // Removal keeps files found at the share's path by moving them aside; the other action deletes
    // them.
    if (action == VELM_ENC_REMOVE) {
        if (!MountPointClear(share)) {
            VLOG_ERR("remove %s of share %s failed", share.szPath, ctx.szName);
            return -1;
        }
    } else if (RunToolOnWalked({kRm, "-rf"}, path, {}, ToolIo()) != 0) {
        // Not final: the rename below decides the result.
        VLOG_ERR("failed to remove dir");
    }
    if (PathRename(vlib::HostPath(ctx.szEncPath), path) != 0) {
        // The log's %m prints errno, so the rename's value is put back after VLIB_ERR.
        int err = errno;
        VLIB_ERR(VLIB_ERR_RENAME);
        errno = err;
        VLOG_ERR("failed to rename %s - %s [%m][0x%04X %s:%d]", ctx.szEncPath, share.szPath,
                 VLIBCErrGet(), VLIBCErrFileGet(), VLIBCErrLineGet());
        return -1;
    }
    // Every failure above returns before this point, with the keys still there to open the store.
    unlink(ctx.szKeyPath);
    for (const std::string &backup : BackupsFind(ctx.szName))
        unlink(backup.c_str());
    return 0;
}

}  // namespace velm::enc
