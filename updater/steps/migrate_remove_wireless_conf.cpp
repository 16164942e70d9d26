// A model without a wireless card drops the wireless and bridge set-up an earlier model left.
// Factory defaults that cannot be read say nothing of the card: the step fails and keeps all.
// The wired port's bridge key goes first; a failure there removes nothing. Then every
// removal is tried; one that failed (a file that is not missing stays) makes it -1.
#include <errno.h>
#include <unistd.h>

#include <string>

#include "net/net_int.hpp"
#include "services_int.hpp"
#include "step_log.hpp"
#include "updt/steps.h"
#include "vlib/fileutil.h"
#include "vlib/kvfile.h"
#include "step_lock.hpp"

static bool RemoveRooted(const std::string &abs)
{
    if (unlink(vlib::rooted(abs).c_str()) == 0 || errno == ENOENT)
        return true;
    STEP_ERR("Failed to remove %s [%m]", abs.c_str());
    return false;
}

int MigrateRemoveWirelessConf(void)
{
    int wifi = steps::DefaultsYes("support_pci_wifi");
    if (wifi != 0)
        return wifi < 0 ? -1 : 0;
    // The interface files' lock, which their other writers and readers take.
    steps::WritersLock host(steps::kLockHost);
    if (!host.Held())
        return -1;
    const std::string scripts = "/etc/sysconfig/network-scripts/ifcfg-";
    // The wired port leaves the bridge first: while it still names the bridge, the
    // bridge's set-up is what brings the board's network up.
    // The key is removed by its lines: only where sh sets it on lines of its own does that
    // take eth0 out of the bridge as the scripts read the file.
    std::string eth0 = vlib::rooted(scripts + "eth0"), text;
    if (VLIBCFileExist(eth0.c_str()) &&
        (!velm::FileText(eth0, text) || !velm::NetShellKeysWritable(text, {"BRIDGE"}))) {
        STEP_ERR("%s sets BRIDGE in a form that cannot be removed as the scripts read it", (scripts + "eth0").c_str());
        return -1;
    }
    if (VLIBCFileExist(eth0.c_str()) && VLIBCFileRemoveKey(eth0.c_str(), "BRIDGE") < 0) {
        STEP_ERR("Failed to remove BRIDGE from %s[0x%04X %s:%d]", (scripts + "eth0").c_str(),
                 STEP_ERR_ARGS);
        return -1;
    }
    bool ok = true;
    for (const char *szDev : {"wlan0", "lbr0", "br0"})
        ok = RemoveRooted(scripts + szDev) && ok;
    for (const char *szFile : {"/usr/velm/etc/pci-wireless.info", "/etc/dhcpd/dhcpd-lbr0-lbr0.info",
                               "/etc/dhcpd/dhcpd-lbr0-lbr0.conf", "/etc/hostapd/hostapd-wlan0.info",
                               "/etc/hostapd/hostapd-wlan0.conf"})
        ok = RemoveRooted(szFile) && ok;
    return ok ? 0 : -1;
}
