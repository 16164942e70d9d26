// An interface's settings file for plain, bridge and bridge-port set-ups. The file is
// sourced by the network scripts, so every value is checked before anything is written:
// names are interface names, addresses pass the IPv4 tests.
#include <string.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "net_int.hpp"
#include "services_int.hpp"
#include "velm/net.h"
#include "vlib/fileutil.h"
#include "vlib/filelock.h"
#include "vlib/kvfile.h"
#include "vlib/kvkeys.h"
#include "vlib/log.h"
#include "vlib/proc.h"
#include "vlib/rewrite.hpp"
#include "vlib/root.h"

namespace {

constexpr unsigned kLockHost = 0x100;

struct KeyPlan {
    velm::NetHashPtr set{VLIBCSzHashAlloc(512)};
    velm::NetHashPtr remove{VLIBCSzHashAlloc(512)};
    bool ok = true;
    // The maps are consumed by the rewrite; these lists name the plan's keys beforehand.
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

std::set<std::string> PlanKeys(const KeyPlan &plan)
{
    std::set<std::string> keys(plan.removeList.begin(), plan.removeList.end());
    for (const auto &kv : plan.setList)
        keys.insert(kv.first);
    return keys;
}

/* A file in which sh sets a key of the plan otherwise than on a line of its own (with
 * "export", beside another command on its line, over several lines), or which the reader
 * cannot read as sh does, is refused as it is (0x0A00), its saved copy too: the rewrite
 * would leave the scripts another setting than the one it wrote. */
bool ScriptsReadThePlanAsWritten(const std::string &file, const KeyPlan &plan)
{
    std::string text;
    if (!velm::FileText(file, text) || velm::NetShellKeysWritable(text, PlanKeys(plan)))
        return true;  // the rewrite refuses a file it cannot read, with its own codes
    VLOG_ERR("%s sets its keys in a form this writer cannot change as the scripts read it", file.c_str());
    VLIB_ERR(VLIB_ERR_READ);
    return false;
}

/* The network scripts source the file, so the last line of a key decides there, while the
 * one-pass rewrite changes only the first line of each key. A key of the plan that the file
 * holds on more than one line (an edit by hand) is first cut to its last line, kept as it
 * is: the file still means to the scripts what it meant, and the rewrite then changes the
 * line they read. A file without such keys is not touched. */
bool OneLinePerPlannedKey(const std::string &file, const KeyPlan &plan)
{
    const std::set<std::string> keys = PlanKeys(plan);
    std::string text;
    if (!velm::FileText(file, text))
        return true;  // the rewrite refuses a file it cannot read, with its own codes
    std::vector<std::string> lines, lineKey;
    std::map<std::string, int> left;
    for (size_t start = 0; start < text.size();) {
        size_t nl = text.find('\n', start);
        size_t end = nl == std::string::npos ? text.size() : nl + 1;
        lines.push_back(text.substr(start, end - start));
        start = end;
        lineKey.emplace_back();
        for (const std::string &key : keys) {
            std::string copy = lines.back();
            if (VLIBCFileLineKeyMatch(copy.data(), key.c_str())) {
                lineKey.back() = key;
                ++left[key];
                break;
            }
        }
    }
    if (std::none_of(left.begin(), left.end(), [](const auto &kv) { return kv.second > 1; }))
        return true;
    std::string out;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (!lineKey[i].empty() && left[lineKey[i]]-- > 1)
            continue;
        out += lines[i];
    }
    return vlib::ReplaceFile(file.c_str(), out) == 0;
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
    if (!ScriptsReadThePlanAsWritten(file, plan))
        return -1;
    if (VLIBCFileExist(file.c_str()))
        VLIBCExec(vlib::rooted("/bin/cp").c_str(), "-f", file.c_str(), (file + ".saved").c_str(),
                  nullptr);
    if (!OneLinePerPlannedKey(file, plan))
        return -1;
    return VLIBCFileSetKeys(file.c_str(), plan.set.get(), plan.remove.get(), "%s=%s\n") < 0 ? -1
                                                                                          : 0;
}

}  // namespace

int VLIBNetSetBridgeConfig(const VLIB_NET_IP_CONF *pIp, const VLIB_NET_BRIDGE_CONF *pBridge)
{
    if (!pBridge) {
        VLOG_ERR("Wrong Parameter.");
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    // lock_host, which the file's readers take: held from the first read to the last write.
    if (VLIBCFileLock(kLockHost | VLIB_FILE_LOCK_EX | VLIB_FILE_LOCK_NB, 5) != 0) {
        VLOG_ERR("VLIBCFileLock failed.[0x%04X %s:%d]", VLIBCErrGet(), VLIBCErrFileGet(), VLIBCErrLineGet());
        return -1;
    }
    int rc = velm::Guarded(-1, [&] { return SetBridgeConfig(pIp, *pBridge); });
    VLIBCFileUnlock(kLockHost);
    return rc;
}
