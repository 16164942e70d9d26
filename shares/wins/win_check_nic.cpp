// Keeps in a list of interface names only the existing addressed interfaces.
#include "join_int.hpp"
#include "velm/net.h"
#include "vlib/log.h"

// Intersects the caller's list in place with the addressed interfaces the system reports; returns
// how many names remain, or -1.
static int CheckNic(PVLIB_SZLIST pList)
{
    VLIB_NET_INTERFACE_INFO info[VLIB_NET_STAT_MAX];
    int n = VLIBNetGetInterfaceInfo(info, VLIB_NET_STAT_MAX, VLIB_NET_TYPE_ADDRESSED);
    if (n < 0)
        return -1;
    PVLIB_SZLIST names = VLIBCSzListAlloc(512);
    if (!names) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return -1;
    }
    int ret = 0;
    for (int i = 0; i < n && ret == 0; i++) {
        // A failed push ends the loop and skips the intersection, since an incomplete set of names
        // would drop interfaces that do exist.
        if (VLIBCSzListPush(&names, info[i].szName) < 0)
            ret = -1;
    }
    if (ret == 0 && !VLIBCSzListAnd(pList, names, VLIB_SZLIST_SET_INPLACE))
        ret = -1;
    VLIBCSzListFree(names);
    return ret == 0 ? pList->nItem : -1;
}

int VELMWinCheckNic(PVLIB_SZLIST pList)
{
    VLIB_CHECK_ARG(nullptr != pList, -1);
    return velm::NoThrow([&] { return CheckNic(pList); });
}
