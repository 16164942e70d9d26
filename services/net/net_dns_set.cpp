/*
 * Makes one address the whole static name-server list, through a one-item list given to
 * VLIBNetDNSListSet.
 */
#include "services_int.hpp"
#include "velm/net.h"
#include "vlib/log.h"
#include "vlib/szlist.h"

int VLIBNetDNSSet(const char *szAddr)
{
    if (!szAddr || !*szAddr || VLIBNetIPFamilyGet(szAddr) == 0) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    PVLIB_SZLIST list = VLIBCSzListAlloc(512);
    if (!list) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return -1;
    }
    // A failed push skips the set, and the list is freed either way.
    int ret = VLIBCSzListPush(&list, szAddr) < 0 ? -1 : VLIBNetDNSListSet(list);
    VLIBCSzListFree(list);
    return ret;
}
