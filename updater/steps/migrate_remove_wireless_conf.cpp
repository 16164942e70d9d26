// A model without a wireless card drops the wireless and bridge set-up an earlier model left.
#include <stdio.h>
#include <unistd.h>

#include "step_log.hpp"
#include "updt/steps.h"
#include "vlib/kvfile.h"
#include "vlib/velminfo.h"

static void RemoveRooted(const std::string &abs)
{
    unlink(vlib::rooted(abs).c_str());
}

int MigrateRemoveWirelessConf(void)
{
    if (VLIBCConfSupportCheck("support_pci_wifi") == 1)
        return 0;
    const std::string scripts = "/etc/sysconfig/network-scripts/ifcfg-";
    for (const char *szDev : {"wlan0", "lbr0", "br0"})
        RemoveRooted(scripts + szDev);
    VLIBCFileRemoveKey(vlib::rooted(scripts + "eth0").c_str(), "BRIDGE");
    RemoveRooted("/usr/velm/etc/pci-wireless.info");
    RemoveRooted("/etc/dhcpd/dhcpd-lbr0-lbr0.info");
    RemoveRooted("/etc/dhcpd/dhcpd-lbr0-lbr0.conf");
    RemoveRooted("/etc/hostapd/hostapd-wlan0.info");
    RemoveRooted("/etc/hostapd/hostapd-wlan0.conf");
    return 0;
}
