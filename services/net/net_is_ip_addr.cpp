#include "velm/net.h"
#include "vlib/error.h"

int VLIBNetIsIPAddr(const char *szText)
{
    int part[4];
    if (VLIBNetSepIP(szText, part) != 4 || part[0] < 1 || part[0] > 223 || part[0] == 127) {
        VLIB_ERR(VLIB_NET_ERR_FORMAT);
        return 0;
    }
    for (int i = 1; i < 4; i++) {
        if (part[i] < 0 || part[i] > 255) {
            VLIB_ERR(VLIB_NET_ERR_FORMAT);
            return 0;
        }
    }
    return 1;
}
