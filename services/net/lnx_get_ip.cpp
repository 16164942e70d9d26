#include <string.h>

#include <algorithm>
#include <string>

#include "net_int.hpp"
#include "services_int.hpp"
#include "velm/net.h"
#include "vlib/error.h"
#include "vlib/kvfile.h"
#include "vlib/log.h"
#include "vlib/root.h"

/* A static interface's address is the IPADDR the network scripts give it when they source
 * its file (the last assignment, read as sh reads it); the DHCP client's file is read by
 * its first line. 1 found, 0 absent (0x2000), -1 unreadable or too long (0x0100). A value
 * with a control byte (the carriage return of a CRLF line, which sh keeps) is no address
 * the scripts can give the interface. */
static int StaticIp(const std::string &file, char *szBuf, int cbBuf)
{
    std::string value;
    int got = velm::NetShellAssignment(file, "IPADDR", value);
    if (got <= 0) {
        if (got == 0)
            VLIB_ERR(VLIB_ERR_NOT_FOUND);
        return got;
    }
    auto control = [](char c) { return (unsigned char)c < 0x20 || c == 0x7f; };
    if (value.empty() || std::any_of(value.begin(), value.end(), control)) {
        VLIB_ERR(VLIB_ERR_NOT_FOUND);
        return 0;
    }
    if (value.size() + 1 > (size_t)cbBuf) {
        VLIB_ERR(VLIB_ERR_BUFFER_SMALL);
        return -1;
    }
    memcpy(szBuf, value.c_str(), value.size() + 1);
    return 1;
}

static int GetIp(const char *szName, char *szBuf, int cbBuf)
{
    if (!VLIBNetIsDevTypeMatch(szName, VLIB_NET_TYPE_ADDRESSED)) {
        memset(szBuf, 0, (size_t)cbBuf);
        return 0;
    }
    const bool dhcp = BlVELMLnxIsDHCP(szName);
    const std::string file = vlib::rooted(
        dhcp ? std::string("/etc/dhcpc/dhcpcd-") + szName + ".info"
             : std::string("/etc/sysconfig/network-scripts/ifcfg-") + szName);
    if ((dhcp ? VLIBCFileGetKeyValue(file.c_str(), "IPADDR", szBuf, cbBuf, 0)
              : StaticIp(file, szBuf, cbBuf)) > 0)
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
