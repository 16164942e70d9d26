// An interface's settings file for plain, bridge and bridge-port set-ups. The file is
// sourced by the network scripts, so every value is checked before anything is written:
// names are interface names, addresses pass the IPv4 tests.
#include <string.h>

#include <string>
#include <utility>
#include <vector>

#include "net_int.hpp"
#include "services_int.hpp"
#include "velm/net.h"
#include "vlib/fileutil.h"
#include "vlib/kvfile.h"
#include "vlib/kvkeys.h"
#include "vlib/log.h"
#include "vlib/proc.h"
#include "vlib/root.h"

namespace {

struct KeyPlan {
    velm::NetHashPtr set{VLIBCSzHashAlloc(512)};
    velm::NetHashPtr remove{VLIBCSzHashAlloc(512)};
    bool ok = true;
    // The maps are consumed by the rewrite; these lists keep the plan for the pass over
    // later lines of the same keys.
    std::vector<std::pair<std::string, std::string>> setList;
    std::vector<std::string> removeList;

    void Set(const char *szKey, const char *szValue)
    {
        setList.emplace_back(szKey, szValue);
        VLIB_SZHASH *p = set.release();
        ok = VLIBCSzHashSetValue(&p, szKey, szValue) >= 0 && ok;
        set.reset(p);
    }
    void Remove(const char *szKey)
    {
        removeList.emplace_back(szKey);
        VLIB_SZHASH *p = remove.release();
        ok = VLIBCSzHashSetValue(&p, szKey, "") >= 0 && ok;
        remove.reset(p);
    }
};

bool BridgeTypeKeys(const VLIB_NET_BRIDGE_CONF &bridge, KeyPlan &plan)
{
    switch (bridge.type) {
    case VLIB_NET_BRIDGE_PLAIN:
        plan.Remove("TYPE");
        plan.Remove("PRIMARY");
        plan.Remove("BRIDGE");
        break;
    case VLIB_NET_BRIDGE_BRIDGE:
    case VLIB_NET_BRIDGE_LOCAL_LAN:
        plan.Set("TYPE", "bridge");
        plan.Set("PRIMARY", bridge.szPeer);
        plan.Remove("BRIDGE");
        break;
    case VLIB_NET_BRIDGE_PORT:
        plan.Set("BRIDGE", bridge.szPeer);
        plan.Remove("TYPE");
        plan.Remove("PRIMARY");
        break;
    default:
        VLOG_ERR("Failed to set bridge config with wrong type.");
        return false;
    }
    if (bridge.type == VLIB_NET_BRIDGE_LOCAL_LAN)
        plan.Set("LOCAL_LAN", "yes");
    else
        plan.Remove("LOCAL_LAN");
    return true;
}

/* The address part's keys; the netmask is written in its canonical dotted form. */
bool AddressKeys(const VLIB_NET_IP_CONF &ip, KeyPlan &plan)
{
    plan.Set("ONBOOT", ip.onBoot ? "yes" : "no");
    if (!ip.isStatic) {
        plan.Set("BOOTPROTO", "dhcp");
        plan.Remove("IPADDR");
        plan.Remove("NETMASK");
        return true;
    }
    char mask[sizeof(ip.szNetmask)];
    if (!velm::NetFieldTerminated(ip.szAddr, sizeof(ip.szAddr)) ||
        !velm::NetFieldTerminated(ip.szNetmask, sizeof(ip.szNetmask)) ||
        !VLIBNetIsIPAddr(ip.szAddr)) {
        VLOG_ERR("Wrong Parameter.");
        return false;
    }
    memcpy(mask, ip.szNetmask, sizeof(mask));
    if (!VLIBNetIsIPMask(mask)) {
        VLOG_ERR("Wrong Parameter.");
        return false;
    }
    plan.Set("IPADDR", ip.szAddr);
    plan.Set("NETMASK", mask);
    plan.Set("BOOTPROTO", "static");
    return true;
}

/* The network scripts source the file, so the last line of a key decides there. The
 * one-pass rewrite changes only the first line of each key; a key the file held twice
 * (an edit by hand) still has its old value or its line in a later one. Those keys are
 * rewritten once more, each leaving a single line. Files without such keys are not
 * touched again. */
bool LaterLinesFollowPlan(const std::string &file, const KeyPlan &plan)
{
    const char *path = file.c_str();
    for (const auto &kv : plan.setList) {
        char last[4096];
        int got = VLIBCFileGetKeyValue(path, kv.first.c_str(), last, sizeof(last),
                                       VLIB_KV_LAST_LINE);
        if (got > 0 && kv.second == last)
            continue;
        if (VLIBCFileSetKeyValue(path, kv.first.c_str(), kv.second.c_str(), "%s=%s\n") < 0)
            return false;
    }
    for (const std::string &key : plan.removeList) {
        if (VLIBCFileGetKeyValue(path, key.c_str(), nullptr, 0, 0) > 0 &&
            VLIBCFileRemoveKey(path, key.c_str()) < 0)
            return false;
    }
    return true;
}

bool NamesValid(const VLIB_NET_BRIDGE_CONF &bridge)
{
    if (!velm::NetConfNameValid(bridge.szDevice, sizeof(bridge.szDevice)))
        return false;
    return bridge.type == VLIB_NET_BRIDGE_PLAIN ||
           velm::NetConfNameValid(bridge.szPeer, sizeof(bridge.szPeer));
}

int SetBridgeConfig(const VLIB_NET_IP_CONF *pIp, const VLIB_NET_BRIDGE_CONF &bridge)
{
    KeyPlan plan;
    if (!plan.set || !plan.remove) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return -1;
    }
    if (!BridgeTypeKeys(bridge, plan))
        return -1;
    if (!NamesValid(bridge)) {
        VLOG_ERR("Wrong Parameter.");
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    plan.Set("DEVICE", bridge.szDevice);
    if (pIp && !AddressKeys(*pIp, plan)) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    if (!plan.ok) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return -1;
    }
    const std::string file =
        vlib::rooted(std::string("/etc/sysconfig/network-scripts/ifcfg-") + bridge.szDevice);
    if (VLIBCFileExist(file.c_str()))
        VLIBCExec(vlib::rooted("/bin/cp").c_str(), "-f", file.c_str(), (file + ".saved").c_str(),
                  nullptr);
    if (VLIBCFileSetKeys(file.c_str(), plan.set.get(), plan.remove.get(), "%s=%s\n") < 0)
        return -1;
    return LaterLinesFollowPlan(file, plan) ? 0 : -1;
}

}  // namespace

int VLIBNetSetBridgeConfig(const VLIB_NET_IP_CONF *pIp, const VLIB_NET_BRIDGE_CONF *pBridge)
{
    if (!pBridge) {
        VLOG_ERR("Wrong Parameter.");
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    return velm::Guarded(-1, [&] { return SetBridgeConfig(pIp, *pBridge); });
}
