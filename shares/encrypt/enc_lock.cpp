// Action 1: an unlocked share unmounted and marked locked.
#include <errno.h>
#include <string.h>

#include "enc_int.hpp"
#include "vlib/log.h"
#include "vlib/root.h"
#include "vlib/szlist.h"
#include "vlib/unicode.h"

namespace velm::enc {

namespace {

/* Whether another share than szName is encrypted and mounted; true when unknown. */
bool OtherShareMounted(const char *szName)
{
    PVLIB_SZLIST list = VLIBCSzListAlloc(1024);
    if (!list)
        return true;
    ErrKeep keep;
    bool other = VELMShareEnum(&list, VELM_SHARE_ENUM_ENC_MOUNTED) < 0;
    for (int i = 0; !other && i < list->nItem; i++)
        other = VLIBCUnicodeUTF8StrCaseCmp(VLIBCSzListGet(list, i), szName) != 0;
    VLIBCSzListFree(list);
    return other;
}

}  // namespace

int Lock(VELMSHAREENC &ctx)
{
    ShareRef ref;
    if (!ShareTake(ctx, ref))
        return -1;
    VELMSHARE &share = *ref.p;
    if ((share.status & VELM_SHARE_ENC_MASK) != VELM_SHARE_ENC_MOUNTED) {
        VLOG(LOG_INFO, "[%s] is not a decrypted share.", ctx.szName);
        return 0;
    }
    if (RunToolOnWalked({kUmount, "-fk"}, vlib::HostPath(share.szPath), {}, ToolIo()) != 0) {
        VLOG_ERR("umount(%s) failed. errno=%d/%m", share.szPath, errno);
        VLIB_ERR(VLIB_ERR_CHILD);
        return -1;
    }
    /* The user keyring holds the keys of every mounted share. */
    if (!OtherShareMounted(ctx.szName) && RunTool({kKeyctl, "clear", "@u"}, ToolIo()) != 0)
        VLOG_ERR("encrypt(%s) failed. errno=%d/%m", ctx.szName, errno);
    /* The store is unmounted: the status says so even when the mount point stays. */
    bool cleared = MountPointClear(share);
    share.status |= VELM_SHARE_STATUS_LOCKED;
    if (cleared)
        return ShareSave(ctx, ref) ? 0 : -1;
    ErrKeep keep;
    ShareSave(ctx, ref);
    return -1;
}

}  // namespace velm::enc
