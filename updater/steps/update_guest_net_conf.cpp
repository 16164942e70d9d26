// A wireless model gets its guest network: the bridge "gbr" on the network that follows
// the local wireless bridge's network, with a DHCP server instance of its own. Only the
// file that is missing is written: a DHCP file or bridge file already there holds the
// user's own range, lease and address, which the derived defaults must not replace.
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include "net/net_int.hpp"
#include "services_int.hpp"
#include "step_log.hpp"
#include "updt/steps.h"
#include "velm/net.h"
#include "vlib/fileutil.h"
#include "vlib/kvfile.h"
#include "step_lock.hpp"

namespace {

const char kLocalIfcfg[] = "/etc/sysconfig/network-scripts/ifcfg-lbr0";
const char kGuestIfcfg[] = "/etc/sysconfig/network-scripts/ifcfg-gbr";
const char kGuestDhcpConf[] = "/etc/dhcpd/dhcpd-gbr-gbr.conf";
const char kGuestDhcpInfo[] = "/etc/dhcpd/dhcpd-gbr-gbr.info";

struct GuestNet {
    char szMask[20];
    char szAddr[20];   // the guest bridge's address
    char szFirst[20];  // the DHCP range
    char szLast[20];
};

/* A key of lbr0's file as the network scripts, which source it, see it. */
bool ReadKey(const char *szKey, char (&buf)[20])
{
    std::string value;
    if (velm::NetShellAssignment(vlib::rooted(kLocalIfcfg), szKey, value) == 1 && value.size() < sizeof(buf)) {
        memcpy(buf, value.c_str(), value.size() + 1);
        return true;
    }
    STEP_ERR("Failed to get key %s from file %s.", szKey, kLocalIfcfg);
    return false;
}

uint32_t Pack(const int (&parts)[4])
{
    return (uint32_t)parts[0] << 24 | (uint32_t)parts[1] << 16 | (uint32_t)parts[2] << 8 |
           (uint32_t)parts[3];
}

void Dotted(uint32_t addr, char (&buf)[20])
{
    snprintf(buf, sizeof(buf), "%s", VLIBNetIPv4ToStr(addr));
}

// The network after the local bridge's one, from lbr0's address and mask. False when
// there is none to use (logged where lbr0's settings are readable but give no network).
bool DeriveGuestNet(GuestNet &net)
{
    char szAddr[20] = {0};
    if (!ReadKey("IPADDR", szAddr) || !ReadKey("NETMASK", net.szMask))
        return false;
    if (!VLIBNetIsIPAddr(szAddr) || !VLIBNetIsIPMask(net.szMask))
        return false;
    int addr[4], mask[4];
    if (VLIBNetSepIP(szAddr, addr) != 4 || VLIBNetSepIP(net.szMask, mask) != 4) {
        STEP_ERR("Failed to get dhcp config value of Guest Net");
        return false;
    }
    uint32_t a = Pack(addr), m = Pack(mask);
    uint32_t n = (a - m) & m;
    // A guest bridge and at least one address to hand out need a /30 or wider.
    if (~m < 3) {
        STEP_ERR("No room for a Guest Net after %s/%s", szAddr, net.szMask);
        return false;
    }
    Dotted(n + 1, net.szAddr);
    if (!VLIBNetIsIPAddr(net.szAddr)) {
        STEP_ERR("No usable Guest Net after %s/%s: %s", szAddr, net.szMask, net.szAddr);
        return false;
    }
    Dotted(n + 2, net.szFirst);
    Dotted(n + ~m - 1, net.szLast);
    return true;
}

// The DHCP server instance's files. false when one could not be written.
bool WriteDhcpServer(const GuestNet &net)
{
    VLIB_DHCP_SERVER_CONF conf = {};
    conf.leaseTime = 86400;
    snprintf(conf.szRangeStart, sizeof(conf.szRangeStart), "%s", net.szFirst);
    snprintf(conf.szRangeEnd, sizeof(conf.szRangeEnd), "%s", net.szLast);
    snprintf(conf.szInterface, sizeof(conf.szInterface), "%s", "gbr");
    snprintf(conf.szTag, sizeof(conf.szTag), "%s", "gbr");
    snprintf(conf.szNetmask, sizeof(conf.szNetmask), "%s", net.szMask);
    snprintf(conf.szRouter, sizeof(conf.szRouter), "%s", net.szAddr);
    snprintf(conf.szDNSServer, sizeof(conf.szDNSServer), "%s", net.szAddr);
    bool enabled = VLIBCFileCheckKeyValue(vlib::rooted(kGuestDhcpInfo).c_str(), "enable", "yes",
                                          0) == 1;
    // The configuration file is written either way; a disabled instance stays disabled, and
    // is never enabled on the way (the info file is written once, with its final value).
    bool ok = velm::DhcpServerFilesSet(conf, true, enabled) == 1;
    if (!ok)
        STEP_ERR("Failed to set dhcp config files of Guest Net");
    return ok;
}

bool WriteGuestBridge(const GuestNet &net)
{
    VLIB_NET_IP_CONF ip = {};
    ip.isStatic = 1;
    snprintf(ip.szAddr, sizeof(ip.szAddr), "%s", net.szAddr);
    snprintf(ip.szNetmask, sizeof(ip.szNetmask), "%s", net.szMask);
    VLIB_NET_BRIDGE_CONF bridge = {};
    bridge.type = VLIB_NET_BRIDGE_LOCAL_LAN;
    snprintf(bridge.szDevice, sizeof(bridge.szDevice), "%s", "gbr");
    snprintf(bridge.szPeer, sizeof(bridge.szPeer), "%s", "gwlan");
    if (VLIBNetSetBridgeConfig(&ip, &bridge) == 0)
        return true;
    STEP_ERR("Failed to set ifcfg-gbr");
    return false;
}

}  // namespace

int UpdateGuestNetConf(void)
{
    int wifi = steps::DefaultsYes("support_pci_wifi");
    if (wifi <= 0)
        return wifi;
    // Held from the look at what stands to the last write: a file the user set up meanwhile
    // is not written over with the derived defaults.
    steps::WritersLock host(steps::kLockHost);
    velm::DhcpdLock dhcpd;
    if (!host.Held() || !dhcpd.Held()) {
        STEP_ERR("Failed to lock the files of Guest Net[0x%04X %s:%d]", STEP_ERR_ARGS);
        return -1;
    }
    const bool haveDhcp = VLIBCFileExist(vlib::rooted(kGuestDhcpConf).c_str());
    const bool haveBridge = VLIBCFileExist(vlib::rooted(kGuestIfcfg).c_str());
    if (haveDhcp && haveBridge)
        return 0;
    GuestNet net = {};
    if (!DeriveGuestNet(net))
        return 0;
    bool ok = haveDhcp || WriteDhcpServer(net);
    ok = (haveBridge || WriteGuestBridge(net)) && ok;
    return ok ? 0 : -1;
}
