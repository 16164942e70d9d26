// The interface files and the DHCP server files beside their writers at once
// (tests/support/two_writers.hpp): the interface writer, the DHCP query that writes its
// default, the conversion steps of the wireless set-ups, the DHCP server writer. Every
// change a call reported done must still stand afterwards.
#include <gtest/gtest.h>
#include <stdio.h>

#include <string>
#include <utility>
#include <vector>

#include "sandbox.hpp"
#include "two_writers.hpp"
#include "updt/steps.h"
#include "velm/net.h"
#include "vlib/kvfile.h"
#include "vlib/velminfo.h"

namespace {

using velmtest::WriterCall;
using velmtest::WriterRow;
using Pair = std::pair<std::string, std::string>;

constexpr int kRounds = 2;
const std::string kScripts = "/etc/sysconfig/network-scripts";
const std::string kEth0 = kScripts + "/ifcfg-eth0";
const std::string kGbr = kScripts + "/ifcfg-gbr";
const std::string kGbrDhcp = "/etc/dhcpd/dhcpd-gbr-gbr.conf";

// Fields not set here stay zero, and snprintf cuts a name too long for its field while keeping the
// terminator.
VLIB_NET_BRIDGE_CONF Bridge(int type, const char *dev, const char *peer)
{
    VLIB_NET_BRIDGE_CONF b{};
    b.type = type;
    snprintf(b.szDevice, sizeof(b.szDevice), "%s", dev);
    snprintf(b.szPeer, sizeof(b.szPeer), "%s", peer);
    return b;
}

VLIB_NET_IP_CONF StaticIp(const std::string &addr)
{
    VLIB_NET_IP_CONF ip{};
    ip.onBoot = 1;
    ip.isStatic = 1;
    snprintf(ip.szAddr, sizeof(ip.szAddr), "%s", addr.c_str());
    snprintf(ip.szNetmask, sizeof(ip.szNetmask), "%s", "255.255.255.0");
    return ip;
}

// Gives each round its own last octet, so a value left from an earlier round can't pass for this
// one's: net "10.0.0." and round 1 give 10.0.0.11. The octet stays valid up to round 245.
std::string Addr(const char *net, int round)
{
    return net + std::to_string(round + 10);
}

// The sandbox and the read-back helpers shared by both sets of tests. The helpers read the files
// through sandbox paths, after the writers have run.
class NetWriters : public ::testing::Test {
protected:
    NetWriters()
    {
        sb.Mkdir("/tmp/lock");
        sb.Mkdir(kScripts);
        sb.LinkTool("/bin/cp", "cp");
        sb.LinkTool("/bin/mkdir", "mkdir");
        // Called before and after each test, because the fixtures below give support_pci_wifi
        // different values: "no" for the eth0 rows and "yes" for the guest network.
        VLIBCConfSupportReset();
    }
    ~NetWriters() override { VLIBCConfSupportReset(); }

    // Only a result above 0 counts as a value; anything else reads as "<absent>", which lets
    // Expect check for a removed key as well as for a set one.
    std::string Key(const std::string &file, const char *key) const
    {
        char value[64] = "";
        return VLIBCFileGetKeyValue(sb.Path(file).c_str(), key, value, sizeof(value), 0) > 0 ? value : "<absent>";
    }
    std::string Expect(const std::string &file, const char *key, const std::string &want) const
    {
        std::string got = Key(file, key);
        return got == want ? "" : file + ": " + key + " is " + got + " (not " + want + "); ";
    }
    // Hands the round to both the run and its effect, so the check can work out the very value
    // that the run wrote.
    static WriterCall Call(const std::string &name, std::function<int(int)> run, std::function<std::string(int)> effect)
    {
        return {name, std::move(run), [effect](int round, bool, bool) { return effect(round); }};
    }

    velmtest::Sandbox sb;
};

/* eth0's file: the interface writer, the DHCP query (which writes the default BOOTPROTO
 * where the file has none) and the step that takes eth0 out of the wireless bridge. */
class InterfaceFileWriters : public NetWriters, public ::testing::WithParamInterface<Pair> {
protected:
    // The three calls all change ifcfg-eth0, but each effect looks only at the keys its own call
    // answers for, so either order of the two writers can pass.
    InterfaceFileWriters()
    {
        table.file = kEth0;
        table.readDir = sb.Path(kScripts);
        table.readName = "ifcfg-eth0";
        table.delayMs = 80;
        table.staggerMs = 20;
        // Each line of the file serves a check: BRIDGE is there for the wireless step to remove,
        // the lack of BOOTPROTO makes the DHCP query write its default, and OTHER shows whether a
        // rewrite keeps keys it does not own.
        table.prepare = [this](int) {
            sb.Write("/etc.defaults/velminfo.conf", "support_pci_wifi=\"no\"\n");
            sb.Write(kEth0, "DEVICE=eth0\nBRIDGE=lbr0\nONBOOT=yes\nOTHER=kept\n");
            sb.Write(kScripts + "/ifcfg-lbr0", "DEVICE=lbr0\nTYPE=bridge\n");
        };
        // The DHCP query answers with a number of 0 or more on success, so that is mapped to 0.
        // Its effect asks only that BOOTPROTO exists, not for a value, since the interface writer
        // beside it sets a static address.
        table.calls = {
            Call("VLIBNetSetBridgeConfig",
                 [](int r) {
                     VLIB_NET_IP_CONF ip = StaticIp(Addr("10.0.0.", r));
                     VLIB_NET_BRIDGE_CONF b = Bridge(VLIB_NET_BRIDGE_PLAIN, "eth0", "");
                     return VLIBNetSetBridgeConfig(&ip, &b);
                 },
                 [this](int r) { return Expect(kEth0, "IPADDR", Addr("10.0.0.", r)) + Expect(kEth0, "OTHER", "kept"); }),
            Call("BlVELMLnxIsDHCP", [](int) { return BlVELMLnxIsDHCP("eth0") >= 0 ? 0 : -1; },
                 [this](int) { return Key(kEth0, "BOOTPROTO") == "<absent>" ? "eth0 has no BOOTPROTO; " : ""; }),
            Call("MigrateRemoveWirelessConf", [](int) { return MigrateRemoveWirelessConf(); },
                 [this](int) {
                     // The step has two results to keep: eth0 no longer names the bridge, and the
                     // bridge's own file is deleted.
                     return Expect(kEth0, "BRIDGE", "<absent>") +
                            (sb.Exists(kScripts + "/ifcfg-lbr0") ? "ifcfg-lbr0 stands; " : "");
                 })};
    }
    velmtest::WriterTable table;
};

TEST_P(InterfaceFileWriters, EveryReportedChangeStands)
{
    auto res = velmtest::RunWriterRow(table.Row(GetParam().first, GetParam().second), kRounds);
    EXPECT_TRUE(res.Sound()) << res.first;
    // Both calls must succeed in every round, or a failed call would leave its change unchecked.
    EXPECT_EQ(res.reportedOk, 2 * res.rounds) << "every call reports its change";
}

INSTANTIATE_TEST_SUITE_P(Pairs, InterfaceFileWriters,
                         ::testing::ValuesIn(velmtest::PairsOf({"VLIBNetSetBridgeConfig", "BlVELMLnxIsDHCP",
                                                                "MigrateRemoveWirelessConf"})),
                         [](const auto &info) { return velmtest::PairName(info.param); });

/* The guest network's step writes the bridge's file and the DHCP server's files only where
 * they are missing: a file the user set up meanwhile keeps the user's settings. The step
 * is held at its read of the local bridge's file, after its look at what stands. */
class GuestNetWriters : public NetWriters {
protected:
    // Builds the row by hand, since the step is the first call each time and only the user's call
    // differs between the tests.
    WriterRow Row(const WriterCall &user)
    {
        WriterRow row;
        // A description for messages rather than a path, as the row covers several files.
        row.file = "the guest network's files";
        row.readDir = sb.Path(kScripts);
        row.readName = "ifcfg-lbr0";
        row.delayMs = 80;
        row.staggerMs = 20;
        // The guest files of the last round must go first: the step writes only what is missing,
        // so with them in place it would have nothing to write and the race would not arise. The
        // local bridge's file has to exist, because the step is held at its read of it.
        row.prepare = [this](int) {
            sb.Write("/etc.defaults/velminfo.conf", "support_pci_wifi=\"yes\"\n");
            sb.Write(kScripts + "/ifcfg-lbr0", "DEVICE=lbr0\nIPADDR=192.168.10.1\nNETMASK=255.255.255.0\n");
            unlink(sb.Path(kGbr).c_str());
            unlink(sb.Path(kGbrDhcp).c_str());
            unlink(sb.Path("/etc/dhcpd/dhcpd-gbr-gbr.info").c_str());
        };
        // Checks only that the files exist, whoever wrote them; whether the user's settings
        // survived is for the effect of the user's call to tell.
        row.a = Call("UpdateGuestNetConf", [](int) { return UpdateGuestNetConf(); },
                     [this](int) {
                         return std::string(sb.Exists(kGbr) ? "" : "ifcfg-gbr is missing; ") +
                                (sb.Exists(kGbrDhcp) ? "" : "the guest DHCP server's file is missing; ");
                     });
        // Holds the step at its first read of ifcfg-lbr0, which leaves time for the user's call to
        // write.
        row.a.holdAt = 1;
        row.b = user;
        return row;
    }
};

TEST_F(GuestNetWriters, TheUsersBridgeMadeMeanwhileKeepsItsAddress)
{
    auto res = velmtest::RunWriterRow(
        Row(Call("the user's bridge set of gbr",
                 [](int r) {
                     VLIB_NET_IP_CONF ip = StaticIp(Addr("172.16.0.", r));
                     VLIB_NET_BRIDGE_CONF b = Bridge(VLIB_NET_BRIDGE_LOCAL_LAN, "gbr", "gwlan");
                     return VLIBNetSetBridgeConfig(&ip, &b);
                 },
                 [this](int r) { return Expect(kGbr, "IPADDR", Addr("172.16.0.", r)); })),
        kRounds);
    EXPECT_TRUE(res.Sound()) << res.first;
    EXPECT_EQ(res.reportedOk, 2 * res.rounds);
}

TEST_F(GuestNetWriters, TheUsersDhcpServerMadeMeanwhileKeepsItsRange)
{
    auto res = velmtest::RunWriterRow(
        Row(Call("the user's DHCP server set of gbr",
                 [](int r) {
                     VLIB_DHCP_SERVER_CONF conf{};
                     conf.leaseTime = 3600;
                     snprintf(conf.szRangeStart, sizeof(conf.szRangeStart), "%s", Addr("192.168.11.", r).c_str());
                     snprintf(conf.szRangeEnd, sizeof(conf.szRangeEnd), "%s", "192.168.11.60");
                     snprintf(conf.szInterface, sizeof(conf.szInterface), "%s", "gbr");
                     snprintf(conf.szTag, sizeof(conf.szTag), "%s", "gbr");
                     snprintf(conf.szNetmask, sizeof(conf.szNetmask), "%s", "255.255.255.0");
                     snprintf(conf.szRouter, sizeof(conf.szRouter), "%s", "192.168.11.1");
                     snprintf(conf.szDNSServer, sizeof(conf.szDNSServer), "%s", "192.168.11.1");
                     // Success is 1 here, while the row's calls report it as 0, so the result is
                     // converted.
                     return VLIBNetSetDHCPServerConfigFiles(&conf, 1) == 1 ? 0 : -1;
                 },
                 [this](int r) {
                     return sb.Read(kGbrDhcp).find(Addr("192.168.11.", r) + ",") != std::string::npos
                                ? ""
                                : "the user's range is gone: " + sb.Read(kGbrDhcp);
                 })),
        kRounds);
    EXPECT_TRUE(res.Sound()) << res.first;
    EXPECT_EQ(res.reportedOk, 2 * res.rounds);
}

}  // namespace
