/*
 * Reads one share by name; the session lets lock and database go on return.
 */
#include "share_int.hpp"

int VELMShareGet(const char *szName, PVELMSHARE *ppShare)
{
    if (!szName || !ppShare) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    velm::ShareReadSession session;
    if (!session.Open())
        return -1;
    return VELMShareDBGet(session.Db(), szName, ppShare);
}
