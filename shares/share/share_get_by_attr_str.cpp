/*
 * Reads one share by the text of an attribute, holding the share lock and the database for that
 * one look-up.
 */
#include "share_int.hpp"
#include "vlib/log.h"

int VELMShareGetByAttrStr(const char *szAttr, int attrType, PVELMSHARE *ppShare)
{
    VLIB_CHECK_ARG(nullptr != szAttr, -1);
    VLIB_CHECK_ARG(nullptr != ppShare, -1);
    velm::ShareReadSession session;
    if (!session.Open())
        return -1;
    return VELMShareDBGetByAttrStr(session.Db(), szAttr, attrType, ppShare);
}
