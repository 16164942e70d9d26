#include <string.h>

#include <string>

#include "net_int.hpp"
#include "services_int.hpp"
#include "velm/net.h"
#include "vlib/kvfile.h"
#include "vlib/log.h"
#include "vlib/root.h"

static int GetIp(const char *szName, char *szBuf, int cbBuf)
{
    if (!VLIBNetIsDevTypeMatch(szName, VLIB_NET_TYPE_ADDRESSED)) {
        memset(szBuf, 0, (size_t)cbBuf);
        return 0;
    }
    std::string file = BlVELMLnxIsDHCP(szName)
                           ? std::string("/etc/dhcpc/dhcpcd-") + szName + ".info"
                           : std::string("/etc/sysconfig/network-scripts/ifcfg-") + szName;
    if (VLIBCFileGetKeyValue(vlib::rooted(file).c_str(), "IPADDR", szBuf, cbBuf, 0) > 0)
        return 1;
    szBuf[0] = '\0';
    VLOG_ERR("Failed to VLIBCFileGetKeyValue(IPADDR) velmerr=[0x%04X]", VLIBCErrGet());
    return -1;
}

int VELMLnxGetIP(const char *szName, char *szBuf, int cbBuf)
{
    if (!velm::NetIfNameValid(szName) || !szBuf || cbBuf < 1) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    return velm::Guarded(-1, [&] { return GetIp(szName, szBuf, cbBuf); });
}
