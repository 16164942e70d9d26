// An interface's ifcfg file, which the network scripts source. Input: the file. Invariants:
// the DHCP query gives 0 / 1 and leaves a file that holds a BOOTPROTO line, a file in which
// sh sets BOOTPROTO and a file the reader refuses as it is, and a file it changes reads as
// before with BOOTPROTO=static added; the
// configured-address reader gives 1 / 0 / -1 and, when it finds a value, one of fewer bytes
// than the line; after the writer sets a static address, the last assignments read back
// as written.
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "fuzz_support.hpp"
#include "net/net_int.hpp"
#include "velm/net.h"
#include "vlib/root.h"

namespace {

const char kFile[] = "/etc/sysconfig/network-scripts/ifcfg-eth1";

bool HasLineOf(const std::string &text, const std::string &lead)
{
    for (const std::string &line : velmfuzz::Lines(text)) {
        size_t at = line.find_first_not_of(" \t");
        if (at != std::string::npos && line.compare(at, lead.size(), lead) == 0)
            return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string text(reinterpret_cast<const char *>(data), size);
    // The host lock the DHCP query takes lives there: without it the query reads nothing.
    static const bool lockDir = (velmfuzz::Box().Mkdir("/tmp/lock"), true);
    (void)lockDir;
    velmfuzz::Put(kFile, text);
    const std::string path = vlib::rooted(kFile);
    int dhcp = BlVELMLnxIsDHCP("eth1");
    FUZZ_CHECK(dhcp == 0 || dhcp == 1, "DHCP query gave " + std::to_string(dhcp));
    if (HasLineOf(text, "BOOTPROTO="))
        FUZZ_CHECK(velmfuzz::Box().Read(kFile) == text, "the query rewrote a file with a BOOTPROTO line");
    std::vector<velm::NetShellSetting> settings;
    if (!velm::NetShellParse(text, settings) ||
        std::any_of(settings.begin(), settings.end(), [](const auto &s) { return s.key == "BOOTPROTO"; }))
        FUZZ_CHECK(velmfuzz::Box().Read(kFile) == text, "the query rewrote a file in which sh sets BOOTPROTO");
    const std::string queried = velmfuzz::Box().Read(kFile);
    if (queried != text) {
        std::vector<velm::NetShellSetting> after;
        FUZZ_CHECK(velm::NetShellParse(queried, after) && !after.empty() && after.back().key == "BOOTPROTO" &&
                       after.back().value == "static",
                   "the query's default does not read as BOOTPROTO=static");
        after.pop_back();
        FUZZ_CHECK(after.size() == settings.size() &&
                       std::equal(after.begin(), after.end(), settings.begin(),
                                  [](const auto &a, const auto &b) { return a.key == b.key && a.value == b.value; }),
                   "the query's default changed what sh reads of another key");
    }
    std::string addr;
    int got = velm::NetShellAssignment(path, "IPADDR", addr);
    FUZZ_CHECK(got >= -1 && got <= 1, "reader gave " + std::to_string(got));
    FUZZ_CHECK(got != 1 || addr.size() < text.size(), "value longer than the file");

    VLIB_NET_IP_CONF ip{1, 1, "10.1.2.3", "255.255.0.0"};
    VLIB_NET_BRIDGE_CONF bridge{};
    bridge.type = VLIB_NET_BRIDGE_PLAIN;
    strcpy(bridge.szDevice, "eth1");
    if (VLIBNetSetBridgeConfig(&ip, &bridge) != 0)
        return 0;
    FUZZ_CHECK(BlVELMLnxIsDHCP("eth1") == 0, "static setting read as DHCP");
    for (const char *key : {"IPADDR", "NETMASK", "BOOTPROTO"}) {
        std::string value;
        FUZZ_CHECK(velm::NetShellAssignment(path, key, value) == 1, std::string(key) + " not read back");
        const char *want = strcmp(key, "IPADDR") == 0    ? "10.1.2.3"
                           : strcmp(key, "NETMASK") == 0 ? "255.255.0.0"
                                                         : "static";
        FUZZ_CHECK(value == want, std::string(key) + " read back as " + value);
    }
    return 0;
}
