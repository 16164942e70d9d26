// Interface queries over a sandbox model of the appliance's interfaces (plain ports, a
// VLAN, a bond and its slave, a bridge and its port, a guest bridge, a point-to-point
// link), and one run on a real veth pair in a network namespace of its own.
#include <gtest/gtest.h>
#include <net/if.h>
#include <stdlib.h>
#include <string.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "../support/netns.hpp"
#include "net/net_int.hpp"
#include "sandbox.hpp"
#include "velm/net.h"
#include "vlib/error.h"
#include "vlib/ha.h"

using velmtest::LogCapture;
using velmtest::Sandbox;

namespace {

// One row becomes one directory under /simnet. A null pointer means that its file is not written,
// so the query for that value fails; mask must be set wherever addr is, as SetUp writes both
// together.
struct ModelIf {
    const char *name;
    int flags;
    const char *addr, *mask, *hw, *vlan;
    bool bridgePort;
};

// The rows are unsorted on purpose of the checks: sorted results cannot come from the order of the
// file. The flags are the IFF_ bits of net/if.h: 0x1043 is 0x1003 plus 0x40, IFF_RUNNING, while
// 0x400 and 0x800 mark the bond and its slave, and eth4 with 0x1002 lacks IFF_UP.
const ModelIf kModel[] = {
    {"lo", 0x49, "127.0.0.1", "255.0.0.0", nullptr, nullptr, false},
    {"eth1", 0x1003, "192.168.2.1", "255.255.0.0", "00:11:32:00:00:02", nullptr, false},
    {"eth0", 0x1043, "192.168.1.10", "255.255.255.0", "00:11:32:aa:bb:cc", nullptr, false},
    {"eth0.10", 0x1043, "10.0.10.2", "255.255.255.0", "00:11:32:aa:bb:cc", "eth0", false},
    {"bond0", 0x1443, "10.1.0.1", "255.255.255.0", "00:11:32:00:00:0b", nullptr, false},
    {"eth2", 0x1843, nullptr, nullptr, "00:11:32:00:00:0b", nullptr, false},
    {"eth3", 0x1043, nullptr, nullptr, "00:11:32:00:00:03", nullptr, true},
    {"br0", 0x1043, nullptr, nullptr, "00:11:32:00:00:0f", nullptr, false},
    {"gbr0", 0x1043, "172.16.0.1", "255.255.0.0", nullptr, nullptr, false},
    {"eth4", 0x1002, "192.168.4.1", "255.255.255.0", nullptr, nullptr, false},
    {"ppp0", 0x10d1, "100.64.0.2", "255.255.255.255", nullptr, nullptr, false},
};

// A line holds sixteen counters, eight received and eight sent. Bytes and packets are the first
// two of each half, and the rest stay zero.
std::string DevLine(const char *name, long long rx, long long rxp, long long tx, long long txp)
{
    char buf[256];
    snprintf(buf, sizeof(buf), "%7s: %lld %lld 0 0 0 0 0 0 %lld %lld 0 0 0 0 0 0\n", name, rx, rxp, tx,
             txp);
    return buf;
}

// The counter view in /proc/net/dev gives the names, and the files under /simnet give what is
// known about each one. Tests change single files to make one source fail or answer differently.
class NetInterfaces : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The two heading lines hold no colon and must not be taken for interfaces.
        std::string dev = "Inter-|   Receive                            |  Transmit\n"
                          " face |bytes    packets errs drop fifo frame compressed multicast|bytes\n";
        // The row number scales the counters, so each interface has its own values: eth0 is the
        // third row and gets 3000 bytes and 3 packets received, 6000 and 6 sent.
        long long n = 1;
        for (const ModelIf &m : kModel) {
            dev += DevLine(m.name, n * 1000, n, n * 2000, n * 2);
            ++n;
            std::string dir = std::string("/simnet/") + m.name + "/";
            sb.Write(dir + "flags", std::to_string(m.flags) + "\n");
            if (m.addr) {
                sb.Write(dir + "addr", std::string(m.addr) + "\n");
                sb.Write(dir + "netmask", std::string(m.mask) + "\n");
            }
            if (m.hw)
                sb.Write(dir + "hwaddr", std::string(m.hw) + "\n");
            if (m.vlan)
                sb.Write(dir + "vlan", std::string(m.vlan) + "\n");
            // A bridge port is known by its brport directory in sysfs; its flags do not show it.
            if (m.bridgePort)
                sb.Mkdir(std::string("/sys/class/net/") + m.name + "/brport");
        }
        dev += "mon.wlan0: 1 1 0 0 0 0 0 0 1 1 0 0 0 0 0 0\n";
        // This line has no name to read, so the reader must pass over it and still keep the valid
        // rows.
        dev += "garbage without a colon\n";
        // The length is given because a plain C string would end at the NUL. It counts 6 bytes up
        // to the colon, 16 counters of 2 bytes each and the newline: 6 + 32 + 1 = 39.
        dev += std::string("eth\0x: 1 1 0 0 0 0 0 0 1 1 0 0 0 0 0 0\n", 39);  // a name holding a NUL
        sb.Write("/proc/net/dev", dev);
        sb.Mkdir("/sys/module/8021q");
        sb.Mkdir("/tmp/lock");
        // An error code left by an earlier test must not satisfy a check in this one.
        VLIBCErrSet(0);
    }
    // The array has 32 records, so max must not be larger. A failure returns -1 and gives an empty
    // list, the same as no interface at all. The order is kept as returned, because tests check it
    // too.
    std::vector<std::string> Names(int type, int max = 32)
    {
        VLIB_NET_INTERFACE_INFO info[32];
        memset(info, 0, sizeof(info));
        int n = VLIBNetGetInterfaceInfo(info, max, type);
        std::vector<std::string> out;
        for (int i = 0; i < n; ++i)
            out.push_back(info[i].szName);
        return out;
    }
    using Names_t = std::vector<std::string>;
    Sandbox sb;
};

TEST_F(NetInterfaces, TypesChooseWhichInterfacesCount)
{
    // Type 1 keeps the slave eth2 but neither bond0 nor the VLAN. The loopback, the bridge port
    // eth3, the guest bridge, eth4, which is not up, and ppp0 appear in no type's list.
    EXPECT_EQ(Names(1), (Names_t{"br0", "eth0", "eth1", "eth2"}));
    /* The VLAN parent goes: the last record takes its place. */
    EXPECT_EQ(Names(2), (Names_t{"bond0", "br0", "eth1", "eth0.10"}));
    // Type 3 joins the other two lists, and here the VLAN parent eth0 stays beside eth0.10.
    EXPECT_EQ(Names(3), (Names_t{"bond0", "br0", "eth0", "eth0.10", "eth1", "eth2"}));
    // 9 is accepted and gives the list of 3, while 4 is refused in the test of bad arguments.
    EXPECT_EQ(Names(9), Names(3));
    // The limit cuts the sorted list. In file order the first two matches would have been eth1 and
    // eth0.
    EXPECT_EQ(Names(3, 2), (Names_t{"bond0", "br0"}));
    EXPECT_EQ(VLIBNetGetInterfaceInfo(nullptr, 32, 1), 4);
    // A null array only counts, and the count still includes the VLAN parent: 5 here against the 4
    // names that type 2 returned above. A caller that sizes its array by this number gets fewer
    // records than it made room for.
    EXPECT_EQ(VLIBNetGetInterfaceInfo(nullptr, 32, 2), 5);
    /* Without the VLAN module no interface is known as a VLAN. */
    rmdir(sb.Path("/sys/module/8021q").c_str());
    // eth0.10 now passes as a plain port in type 1, and eth0 stays in type 2 because it is no
    // longer seen as a parent.
    EXPECT_EQ(Names(1), (Names_t{"br0", "eth0", "eth0.10", "eth1", "eth2"}));
    EXPECT_EQ(Names(2), (Names_t{"bond0", "br0", "eth0", "eth0.10", "eth1"}));
}

TEST_F(NetInterfaces, RecordsCarryAddressesAndLinkAndKeepWhatFails)
{
    VLIB_NET_INTERFACE_INFO info[8];
    memset(info, 0, sizeof(info));
    // The marker shows which fields the call leaves alone. br0 has no address file, so its szAddr
    // must still read "caller" at the end.
    for (VLIB_NET_INTERFACE_INFO &i : info)
        strcpy(i.szAddr, "caller");
    ASSERT_EQ(VLIBNetGetInterfaceInfo(info, 8, 3), 6);
    std::map<std::string, const VLIB_NET_INTERFACE_INFO *> byName;
    // The map points into info, so it is valid only while the array lives. Looking up a missing
    // name yields null, which the assertion on eth0 catches before it is used.
    for (int i = 0; i < 6; ++i)
        byName[info[i].szName] = &info[i];
    const VLIB_NET_INTERFACE_INFO *eth0 = byName["eth0"];
    ASSERT_TRUE(eth0);
    EXPECT_STREQ(eth0->szAddr, "192.168.1.10");
    EXPECT_STREQ(eth0->szNetmask, "255.255.255.0");
    const unsigned char hw[6] = {0x00, 0x11, 0x32, 0xaa, 0xbb, 0xcc};
    EXPECT_EQ(memcmp(eth0->hwAddr, hw, 6), 0);
    // eth0 and eth1 differ in IFF_RUNNING alone among their flags: 0x1043 gives link 2, and
    // 0x1003, up but not running, gives link 0.
    EXPECT_EQ(eth0->link, 2);
    EXPECT_EQ(eth0->flags, 0x1043);
    EXPECT_EQ(byName["eth1"]->link, 0);
    EXPECT_STREQ(byName["eth1"]->szNetmask, "255.255.0.0");
    EXPECT_STREQ(byName["br0"]->szAddr, "caller");
}

TEST_F(NetInterfaces, BadArgumentsAndAMissingCounterView)
{
    EXPECT_EQ(VLIBNetGetInterfaceInfo(nullptr, 32, 0), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
    EXPECT_EQ(VLIBNetGetInterfaceInfo(nullptr, 32, 4), -1);
    EXPECT_EQ(VLIBNetGetInterfaceInfo(nullptr, -1, 3), -1);
    unlink(sb.Path("/proc/net/dev").c_str());
    EXPECT_EQ(VLIBNetGetInterfaceInfo(nullptr, 32, 3), -1);
    // The yes-or-no query has no error value of its own: when the interfaces cannot be listed it
    // answers 0, as for a name that does not match.
    EXPECT_EQ(VLIBNetIsDevTypeMatch("eth0", 3), 0);
}

TEST_F(NetInterfaces, HeartbeatInterfaceStaysOutUnlessAsked)
{
    sb.Mkdir("/usr/velm/velmha/lib");
    // The helper library is copied to the path the code loads it from. It names eth1 as the
    // heartbeat interface, which is why eth1 alone drops out of the next list.
    std::filesystem::copy_file(VELM_HELPER_HA_HEARTBEAT, sb.Path(VELM_HA_LIB_PATH));
    // The empty marker file is what makes the pair count as running.
    sb.Write("/tmp/.ha.running", "");
    EXPECT_EQ(Names(3), (Names_t{"bond0", "br0", "eth0", "eth0.10", "eth2"}));
    EXPECT_EQ(Names(3 | VLIB_NET_TYPE_WITH_HEARTBEAT),
              (Names_t{"bond0", "br0", "eth0", "eth0.10", "eth1", "eth2"}));
    /* A pair whose library cannot be had keeps every interface. */
    unlink(sb.Path(VELM_HA_LIB_PATH).c_str());
    LogCapture log;
    // All six names are back, eth1 included: the failure is logged, but the query itself does not
    // fail.
    EXPECT_EQ(Names(3).size(), 6u);
    EXPECT_TRUE(log.Contains("Failed to get heartbeat interface."));
}

TEST_F(NetInterfaces, TypeMatchAndBridgePorts)
{
    EXPECT_EQ(VLIBNetIsDevTypeMatch("eth0.10", 2), 1);
    // eth0 is the parent of eth0.10 and so is missing from the type 2 list. The match follows that
    // list, not the count, which would include eth0.
    EXPECT_EQ(VLIBNetIsDevTypeMatch("eth0", 2), 0);
    EXPECT_EQ(VLIBCErrGet(), 0xBC00);
    EXPECT_EQ(VLIBNetIsDevTypeMatch(nullptr, 2), 0);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
    EXPECT_EQ(VLIBNetIsBridgePort("eth3"), 1);
    EXPECT_EQ(VLIBNetIsBridgePort("eth0"), 0);
    EXPECT_EQ(VLIBNetIsBridgePort("../eth3"), 0);
    // The file system would resolve this name to the brport directory of eth3, so only a check of
    // the name itself can give 0.
    EXPECT_EQ(VLIBNetIsBridgePort("eth3/../eth3"), 0);
}

TEST_F(NetInterfaces, CountersAreReadSortedAndSkipMonitors)
{
    // The owner frees the array even when a failed ASSERT leaves the test early.
    std::unique_ptr<VLIB_NET_STAT, void (*)(VLIB_NET_STAT *)> owner(VLIBNetStatInit(32), VLIBNetStatFree);
    VLIB_NET_STAT *stat = owner.get();
    ASSERT_TRUE(stat);
    // The 11 are the rows of the model. The monitor interface, the line without a colon and the
    // name with a NUL add nothing.
    ASSERT_EQ(VLIBNetStatGetAll(stat, 32), 11);
    EXPECT_STREQ(stat[0].szName, "bond0");
    EXPECT_STREQ(stat[10].szName, "ppp0");
    for (int i = 0; i < 11; ++i) {
        // strstr returns the start of the name only if the name begins with "mon.", so inequality
        // means that it does not.
        EXPECT_NE(strstr(stat[i].szName, "mon."), stat[i].szName);
        EXPECT_EQ(stat[i].valid, 1);
        if (strcmp(stat[i].szName, "eth0") == 0) {
            EXPECT_EQ(stat[i].rxBytes, 3000);
            EXPECT_EQ(stat[i].rxPackets, 3);
            EXPECT_EQ(stat[i].txBytes, 6000);
            EXPECT_EQ(stat[i].txPackets, 6);
        }
    }
    // A limit below the number of rows is no error: the call returns the three records it filled.
    // A limit of 0 is refused.
    EXPECT_EQ(VLIBNetStatGetAll(stat, 3), 3);
    EXPECT_EQ(VLIBNetStatGetAll(stat, 0), -1);
    EXPECT_EQ(VLIBNetStatGetAll(nullptr, 3), -1);
    LogCapture log;
    EXPECT_EQ(VLIBNetStatInit(0), nullptr);
    EXPECT_TRUE(log.Contains("Invaild Argument (0 != nItem)"));
    VLIBNetStatFree(nullptr);
}

TEST_F(NetInterfaces, ConfiguredAddressFollowsTheDhcpSetting)
{
    // The file also holds a fixed IPADDR. With BOOTPROTO=dhcp it must lose to the address in the
    // DHCP client's info file.
    sb.Write("/etc/sysconfig/network-scripts/ifcfg-eth0.10", "DEVICE=eth0.10\nBOOTPROTO=dhcp\nIPADDR=1.1.1.1\n");
    sb.Write("/etc/dhcpc/dhcpcd-eth0.10.info", "IPADDR=10.0.10.2\n");
    sb.Write("/etc/sysconfig/network-scripts/ifcfg-eth1", "BOOTPROTO=static\nIPADDR=192.168.2.1\n");
    sb.Write("/etc/sysconfig/network-scripts/ifcfg-br0", "BOOTPROTO=static\n");
    char buf[64];
    EXPECT_EQ(VELMLnxGetIP("eth0.10", buf, sizeof(buf)), 1);
    EXPECT_STREQ(buf, "10.0.10.2");
    EXPECT_EQ(VELMLnxGetIP("eth1", buf, sizeof(buf)), 1);
    EXPECT_STREQ(buf, "192.168.2.1");
    // The old text proves that the buffer is emptied when no address is found, so a caller cannot
    // mistake an earlier result for a new one.
    strcpy(buf, "stale");
    // An interface without a settings file gives 0, while br0 below has a static file without an
    // address and gives -1.
    EXPECT_EQ(VELMLnxGetIP("eth4", buf, sizeof(buf)), 0);
    EXPECT_STREQ(buf, "");
    strcpy(buf, "stale");
    EXPECT_EQ(VELMLnxGetIP("br0", buf, sizeof(buf)), -1);
    EXPECT_STREQ(buf, "");
    // The name becomes part of a file name, so slashes and ".." are refused. The last one has 16
    // characters, one more than Linux allows, since its 16 bytes include the final NUL.
    for (const char *bad : {"", "../../etc/x", "eth0/x", "..", "sixteen_bytes_ab"}) {
        VLIBCErrSet(0);
        EXPECT_EQ(VELMLnxGetIP(bad, buf, sizeof(buf)), -1) << bad;
        EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM) << bad;
    }
    EXPECT_EQ(VELMLnxGetIP("eth1", nullptr, 4), -1);
    EXPECT_EQ(VELMLnxGetIP("eth1", buf, 0), -1);
}

TEST_F(NetInterfaces, ConfiguredAddressIsTheOneTheScriptsGiveTheInterface)
{
    const std::string file = "/etc/sysconfig/network-scripts/ifcfg-eth1";
    char buf[64];
    // The cases cover a repeated key, where the last value counts, a quoted value followed by a
    // comment that holds another address, and an indented line with a closing semicolon.
    struct Case {
        const char *text, *addr;
    } cases[] = {
        {"BOOTPROTO=static\nIPADDR=10.0.0.1\nIPADDR=10.0.0.2\n", "10.0.0.2"},
        {"BOOTPROTO=static\nIPADDR=\"10.0.0.3\"  # old: 10.0.0.1\n", "10.0.0.3"},
        {"BOOTPROTO=static\n  IPADDR='10.0.0.4';\n# IPADDR=10.0.0.9\n", "10.0.0.4"},
    };
    for (const Case &c : cases) {
        sb.Write(file, c.text);
        EXPECT_EQ(VELMLnxGetIP("eth1", buf, sizeof(buf)), 1) << c.text;
        EXPECT_STREQ(buf, c.addr) << c.text;
        EXPECT_EQ(sb.Read(file), c.text);
    }
    // A variable is not expanded, and an empty or missing IPADDR is no address. All three fail
    // with an empty buffer.
    for (const char *text : {"BOOTPROTO=static\nIPADDR=$ADDR\n", "BOOTPROTO=static\nIPADDR=\n",
                             "BOOTPROTO=static\n"}) {
        sb.Write(file, text);
        strcpy(buf, "stale");
        EXPECT_EQ(VELMLnxGetIP("eth1", buf, sizeof(buf)), -1) << text;
        EXPECT_STREQ(buf, "") << text;
        EXPECT_EQ(sb.Read(file), text);
    }
    sb.Write(file, "BOOTPROTO=static\nIPADDR=192.168.100.200\n");
    // The address has 15 characters and needs 16 bytes with its NUL, so 15 is refused with its own
    // error code and 16 is just enough.
    EXPECT_EQ(VELMLnxGetIP("eth1", buf, 15), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BUFFER_SMALL);
    EXPECT_EQ(VELMLnxGetIP("eth1", buf, 16), 1);
    EXPECT_STREQ(buf, "192.168.100.200");
}

TEST_F(NetInterfaces, DhcpSettingDefaultsToStaticOnlyInAnExistingFile)
{
    const std::string dir = "/etc/sysconfig/network-scripts/";
    sb.Write(dir + "ifcfg-eth0", "DEVICE=eth0\nONBOOT=yes\n");
    sb.Write(dir + "ifcfg-eth1", "BOOTPROTO=dhcp\n");
    sb.Write(dir + "ifcfg-eth2", "BOOTPROTO=DHCP\n");
    // This query can write: a file that sets no BOOTPROTO gets the default line appended, as the
    // next check shows.
    EXPECT_EQ(BlVELMLnxIsDHCP("eth0"), 0);
    EXPECT_EQ(sb.Read(dir + "ifcfg-eth0"), "DEVICE=eth0\nONBOOT=yes\nBOOTPROTO=static\n");
    EXPECT_EQ(BlVELMLnxIsDHCP("eth1"), 1);
    // The comparison is exact, so upper-case DHCP counts as static, and the line is not replaced
    // by the default.
    EXPECT_EQ(BlVELMLnxIsDHCP("eth2"), 0);
    // A missing file answers 0 too, but no file is made for it.
    EXPECT_EQ(BlVELMLnxIsDHCP("eth9"), 0);
    EXPECT_FALSE(sb.Exists(dir + "ifcfg-eth9"));
    sb.Write("/etc/sysconfig/x", "");
    EXPECT_EQ(BlVELMLnxIsDHCP("../x"), 0);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
    // The file outside the directory would have gained the default line if the name had been
    // followed there.
    EXPECT_EQ(sb.Read("/etc/sysconfig/x"), "");
    EXPECT_EQ(BlVELMLnxIsDHCP(""), 0);
    EXPECT_EQ(BlVELMLnxIsDHCP(nullptr), 0);
}

/* A query never rewrites a setting it could not read: a value sh would expand, or whose
 * quote does not close, stays as it is. */
TEST_F(NetInterfaces, DhcpQueryLeavesASettingItCannotReadAsItIs)
{
    const std::string dir = "/etc/sysconfig/network-scripts/";
    for (const char *text : {"BOOTPROTO=$PROTO\nONBOOT=yes\n", "BOOTPROTO=\"dhcp\nONBOOT=yes\n",
                             "BOOTPROTO=`cat /x`\n"}) {
        sb.Write(dir + "ifcfg-eth0", text);
        // 0 is also the answer for a setting that cannot be read, so the result alone does not
        // tell it from a static one.
        EXPECT_EQ(BlVELMLnxIsDHCP("eth0"), 0) << text;
        EXPECT_EQ(sb.Read(dir + "ifcfg-eth0"), text);
    }
}

/* The network scripts source the file: BOOTPROTO is what sh makes of it there. */
TEST_F(NetInterfaces, DhcpSettingReadsAsTheShellReadsIt)
{
    const std::string dir = "/etc/sysconfig/network-scripts/";
    // A # starts a comment only at the start of a word, so dh#cp is one value and not dhcp. Quotes
    // may cover part of a word, as in "dh"cp, but the blank inside 'dhcp ' belongs to the value
    // and makes it differ.
    const struct {
        const char *text;
        int dhcp;
    } cases[] = {
        {"BOOTPROTO=dhcp # from installer\n", 1},
        {"BOOTPROTO='dhcp'\n", 1},
        {"BOOTPROTO=\"dhcp\"\n", 1},
        {"BOOTPROTO=\"dh\"cp\n", 1},
        {"  BOOTPROTO=dhcp\n", 1},
        {"BOOTPROTO=static\nBOOTPROTO=dhcp\n", 1},
        {"BOOTPROTO=dhcp\nBOOTPROTO=static\n", 0},
        {"BOOTPROTO=dhcp;ONBOOT=no\n", 1},
        {"BOOTPROTO=dh#cp\n", 0},
        {"BOOTPROTO='dhcp '\n", 0},
        {"#BOOTPROTO=dhcp\nBOOTPROTO=static\n", 0},
        {"XBOOTPROTO=dhcp\nBOOTPROTO=static\n", 0},
    };
    for (const auto &c : cases) {
        sb.Write(dir + "ifcfg-eth0", c.text);
        EXPECT_EQ(BlVELMLnxIsDHCP("eth0"), c.dhcp) << c.text;
        EXPECT_EQ(sb.Read(dir + "ifcfg-eth0"), c.text);
    }
}

/* What sh makes of a variable when it sources a file: "<unset>" when it sets none. */
std::string ShReads(const std::string &path, const char *szKey)
{
    // env -i keeps inherited variables out, so a value can come only from the file. The form
    // ${KEY-<unset>} prints <unset> only for an unset variable, and an empty one prints nothing.
    // The path goes in as $1 inside single quotes, so it must hold none itself, and the key is
    // pasted into the script and must be a plain variable name.
    const std::string cmd = std::string("env -i /bin/sh -c '. \"$1\"; printf %s \"${") + szKey +
                            "-<unset>}\"' sh '" + path + "' 2>/dev/null";
    // If popen fails, the pointer is null, the loop does not run and the result is empty rather
    // than "<unset>". pclose is not called on a null pointer.
    std::unique_ptr<FILE, int (*)(FILE *)> p(popen(cmd.c_str(), "r"), pclose);
    std::string out;
    char buf[256];
    size_t n;
    while (p && (n = fread(buf, 1, sizeof(buf), p.get())) > 0)
        out.append(buf, n);
    return out;
}

/* The reader against sh itself: every form it reads, it reads as sh does (each variable's
 * last value, and no variable sh leaves unset), and a text that ends in a line continuation,
 * which would join whatever line a writer appends next, is refused, as is a value sh would
 * expand inside double quotes, or as an argument of export (a pattern). */
TEST_F(NetInterfaces, ShellReaderSetsWhatShSets)
{
    const std::string file = "/etc/sysconfig/network-scripts/ifcfg-eth0";
    // A backslash before a newline joins lines: "A=1\\\nB=2\n" sets A to 1B=2 and leaves B unset.
    // A comment is not continued that way, so "# c \\\nA=1\n" does set A. A carriage return is an
    // ordinary character and becomes part of the value.
    const struct {
        std::string text;
        bool refused;
    } cases[] = {
        {"A=export\n", false},
        {"A=export B=1\n", false},
        {"export A=export\n", false},
        {"A=\r\nB=1\r\n", false},
        {"A=\r;B=\r\n", false},
        {"\r\nA=1\n", false},
        {"A=1\\\nB=2\n", false},
        {"A=1 \\\n B=2\n", false},
        {"# c \\\nA=1\n", false},
        {"A=1\\\n", true},
        {"A=1 \\\n", true},
        {"A=1\n\\\n", true},
        {"A=1\\\n\\\n", true},
        {"A=\"$B\"\n", true},
        {"A=\"`echo x`\"\n", true},
        {"A='$B'\n", false},
        {"export A=*\n", true},
        {"A=*\n", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.text));
        sb.Write(file, c.text);
        std::vector<velm::NetShellSetting> settings;
        EXPECT_EQ(velm::NetShellParse(c.text, settings), !c.refused);
        // A refused text has no settings to compare, and sh could well give it a value, such as
        // the expansion of $B.
        if (c.refused)
            continue;
        // The settings come in file order, so a later one for the same key overwrites the earlier
        // one, as an assignment does in sh.
        std::map<std::string, std::string> last;
        for (const velm::NetShellSetting &s : settings)
            last[s.key] = s.value;
        for (const char *key : {"A", "B"})
            EXPECT_EQ(last.count(key) ? last[key] : "<unset>", ShReads(sb.Path(file), key)) << key;
    }
}

/* Each form of an interface file, checked against sh before and after the query: the answer
 * is what sh sets (exactly "dhcp" is DHCP), a form the reader does not know is refused as
 * static and left as it is, and the default is added only where sh sets no BOOTPROTO at
 * all, after which sh reads "static". */
TEST_F(NetInterfaces, DhcpQueryAgreesWithShBeforeAndAfter)
{
    const std::string file = "/etc/sysconfig/network-scripts/ifcfg-eth0";
    // In the cases with X='a the line that looks like a BOOTPROTO setting lies inside a quoted
    // value, so sh sets only X. Texts that end in a backslash are refused because an appended
    // default would be joined to that last line.
    const struct {
        std::string text;
        bool refused;
    } cases[] = {
        {"BOOTPROTO=dhcp\n", false},
        {"export BOOTPROTO=dhcp\n", false},
        {"ONBOOT=yes; BOOTPROTO=dhcp\n", false},
        {"BOOTPROTO=static; BOOTPROTO=dhcp\n", false},
        {"BOOTPROTO=dhcp; BOOTPROTO=static\n", false},
        {"export ONBOOT=yes BOOTPROTO=dhcp IPADDR\n", false},
        {"export BOOTPROTO\nBOOTPROTO=dhcp\n", false},
        {"BOOTPROTO=dhcp\r\nONBOOT=yes\r\n", false},
        {"BOOTPROTO=dh\\\ncp\n", false},
        {"BOOTPROTO=\"dh\\\ncp\"\n", false},
        {"BOOTPROTO='dh\ncp'\n", false},
        {"BOOTPROTO=dhcp #x; BOOTPROTO=static\n", false},
        {"BOOTPROTO=dh#cp\n", false},
        {"BOOTPROTO= dhcp\n", false},
        {"BOOTPROTO=\n", false},
        {"\tBOOTPROTO=\"dhcp\"   ;  \n", false},
        {"ONBOOT=yes\n", false},
        {"ONBOOT=yes", false},
        {"# BOOTPROTO=dhcp\n", false},
        {"export BOOTPROTO\n", false},
        {"X='a\nBOOTPROTO=dhcp'\n", false},
        {"X='a\nBOOTPROTO=\n'\n", false},
        {"X='a\nBOOTPROTO\n'\n", false},
        {"BOOTPROTO=$PROTO\n", true},
        {"BOOTPROTO=`echo dhcp`\n", true},
        {"BOOTPROTO=~\n", true},
        {"BOOTPROTO=\"dhcp\n", true},
        {"BOOTPROTO=dhcp true\n", true},
        {"if true; then BOOTPROTO=dhcp; fi\n", true},
        {"{ BOOTPROTO=dhcp; }\n", true},
        {"BOOTPROTO=dhcp &\n", true},
        {"BOOTPROTO=dhcp >/dev/null\n", true},
        {"readonly BOOTPROTO=dhcp\n", true},
        {"export BOOTPROTO=d*\n", true},
        {"\r\nBOOTPROTO=dhcp\r\n", false},
        {"; BOOTPROTO=dhcp\n", true},
        {". /etc/other\n", true},
        {"ONBOOT=yes\\", true},
        {"ONBOOT=yes\nIPADDR=10.0.0.1\\\n", true},
        {std::string("ONBOOT=yes\0BOOTPROTO=dhcp\n", 25), true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.text));
        sb.Write(file, c.text);
        // Read before the query, because the query may append the default and change what sh sees.
        const std::string before = ShReads(sb.Path(file), "BOOTPROTO");
        const int dhcp = BlVELMLnxIsDHCP("eth0");
        const std::string after = ShReads(sb.Path(file), "BOOTPROTO");
        // For these forms what sh reads is not compared: "BOOTPROTO=`echo dhcp`\n" is dhcp to sh,
        // yet the query answers 0.
        if (c.refused) {
            EXPECT_EQ(dhcp, 0);
            EXPECT_EQ(sb.Read(file), c.text);
            continue;
        }
        EXPECT_EQ(dhcp, before == "dhcp" ? 1 : 0) << "sh reads [" << before << "]";
        // Any change of the file is taken as the default being added, and the exact text is
        // checked further down.
        const bool defaulted = sb.Read(file) != c.text;
        EXPECT_EQ(after, defaulted ? "static" : before);
        if (defaulted) {
            EXPECT_EQ(before, "<unset>");
            // A text without a final newline gets one first: "ONBOOT=yes" becomes
            // "ONBOOT=yes\nBOOTPROTO=static\n". Without it the default would run on into the last
            // value.
            EXPECT_EQ(sb.Read(file), c.text + (c.text.back() == '\n' ? "" : "\n") +
                                         "BOOTPROTO=static\n");
        } else {
            // A file that sets nothing may stay unchanged only if it mentions BOOTPROTO somewhere,
            // as "export BOOTPROTO\n" does. For such texts both outcomes pass, while
            // "ONBOOT=yes\n" must get the default.
            EXPECT_TRUE(before != "<unset>" || c.text.find("BOOTPROTO") != std::string::npos)
                << "a file in which sh sets no BOOTPROTO gets the default";
        }
    }
}

/* A static interface's configured address, checked against sh: the address is what sh sets,
 * unless sh sets none, an empty one or one with a control byte; a form the reader does not
 * know gives none. */
TEST_F(NetInterfaces, ConfiguredAddressAgreesWithSh)
{
    const std::string file = "/etc/sysconfig/network-scripts/ifcfg-eth1";
    const struct {
        std::string text;
        bool refused;
    } cases[] = {
        {"IPADDR=10.0.0.1\n", false},
        {"export IPADDR=10.0.0.2\n", false},
        {"NETMASK=255.0.0.0; IPADDR=10.0.0.3\n", false},
        {"IPADDR=10.0.0.4 IPADDR=10.0.0.5\n", false},
        {"IPADDR=10.0.0.6\r\n", false},
        {"IPADDR='10.0.0.7' # was 10.0.0.1\n", false},
        {"IPADDR=\n", false},
        {"ONBOOT=yes\n", false},
        {"IPADDR=10.0.0.8 ifconfig\n", true},
        {"IPADDR=$ADDR\n", true},
    };
    char buf[64];
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.text));
        // The static line in front keeps the query on the file's own IPADDR, not on the DHCP
        // client's info file.
        sb.Write(file, "BOOTPROTO=static\n" + c.text);
        const std::string sh = ShReads(sb.Path(file), "IPADDR");
        const bool address = !c.refused && sh != "<unset>" && !sh.empty() && sh.find('\r') == std::string::npos;
        EXPECT_EQ(VELMLnxGetIP("eth1", buf, sizeof(buf)), address ? 1 : -1);
        // buf is not cleared between cases, so a failing case that left the address of an earlier
        // one would be noticed.
        EXPECT_EQ(buf, address ? sh : "");
    }
}

/* The real requests: a veth pair eth0/eth1 in a network namespace of its own, the
 * counters read from that namespace's own view. */
TEST(NetInterfacesReal, VethPairInANetworkNamespace)
{
    if (system("command -v ip >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "the ip tool is not installed";
    Sandbox sb;
    sb.Mkdir("/proc/net");
    // /proc/self is resolved by the process that reads it, so the link made here shows the new
    // namespace's counters once the code runs inside it.
    ASSERT_EQ(symlink("/proc/self/net/dev", sb.Path("/proc/net/dev").c_str()), 0);
    std::string out, why;
    // The text the function returns arrives in out, and why holds the reason when the namespace
    // could not be made. The result is a string so that the checks can be made after the call.
    bool ran = velmtest::RunInNamespaces(CLONE_NEWNET, [&] {
        // A new network namespace starts with the loopback alone, so the names eth0 and eth1 are
        // free whatever the machine itself has.
        if (system("ip link add eth0 type veth peer name eth1 && ip addr add 10.9.0.1/24 dev eth0 && "
                   "ip link set eth0 up && ip link set eth1 up") != 0)
            return std::string("no veth");
        VLIB_NET_INTERFACE_INFO info[8];
        memset(info, 0, sizeof(info));
        int n = VLIBNetGetInterfaceInfo(info, 8, 3);
        std::string text = std::to_string(n);
        /* This namespace's own view of the address (sysfs shows the machine's). */
        std::string hw;
        if (FILE *p = popen("ip -o link show eth0", "r")) {
            char line[512] = "";
            // The 11 is the length of "link/ether " with its blank. hw keeps the rest of the line
            // from the address on, and stays empty if the tool prints no such line.
            if (fgets(line, sizeof(line), p) && strstr(line, "link/ether "))
                hw = strstr(line, "link/ether ") + 11;
            pclose(p);
        }
        for (int i = 0; i < n; ++i) {
            char mac[32];
            snprintf(mac, sizeof(mac), "%02x:%02x:%02x:%02x:%02x:%02x", info[i].hwAddr[0],
                     info[i].hwAddr[1], info[i].hwAddr[2], info[i].hwAddr[3], info[i].hwAddr[4],
                     info[i].hwAddr[5]);
            text += std::string(" ") + info[i].szName + "=" + info[i].szAddr + "/" + info[i].szNetmask +
                    (info[i].flags & IFF_UP ? " up" : " down") + (hw.rfind(mac, 0) == 0 ? " mac" : "");
        }
        return text;
    }, out, why);
    // A host may forbid namespaces to ordinary users. That says nothing about the code, so the
    // test is skipped and does not fail.
    if (!ran)
        GTEST_SKIP() << "network namespaces are refused here: " << why;
    ASSERT_NE(out, "no veth") << "veth pairs cannot be made here";
    // The text begins with the number of interfaces: the two ends of the pair, without the
    // loopback.
    EXPECT_EQ(out.substr(0, 1), "2") << out;
    EXPECT_NE(out.find("eth0=10.9.0.1/255.255.255.0 up mac"), std::string::npos) << out;
    // eth1 was given no address, so both strings are still empty from the memset, and the record
    // is returned all the same.
    EXPECT_NE(out.find("eth1=/ up"), std::string::npos) << out;
}

}  // namespace
