// The IPv4 text tests, an interface's settings file for bridge set-ups and the files of
// a DHCP server instance. The written files go through the programs that read them on
// the appliance: the interface file is sourced by /bin/sh and its values read back, the
// DHCP configuration passes dnsmasq's own syntax check.
#include <gtest/gtest.h>
#include <limits.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "change_fault.hpp"
#include "sandbox.hpp"
#include "velm/net.h"
#include "vlib/error.h"
#include "vlib/kvfile.h"
#include "vlib/proc_capture.hpp"

using velmtest::LogCapture;
using velmtest::Sandbox;

namespace {

// The interface name is appended to this prefix, and ".saved" after that names the copy of the
// file before a change. It is a path inside the sandbox; a program run on the file gets it through
// sb.Path.
const char kIfcfg[] = "/etc/sysconfig/network-scripts/ifcfg-";
// Used as it stands, without sb.Path: the host's own dnsmasq does the checking.
const char kDnsmasq[] = "/usr/sbin/dnsmasq";

// One text for VLIBNetSepIP, with the expected return value, whether an error is set, and the
// numbers that must be in the output array afterwards.
struct SepCase {
    const char *text;
    int parts;
    bool error;
    // Only as many outputs are compared as are listed here, so an empty list says nothing about
    // the array.
    std::vector<int> values;
};

/* Only what every reader of an address reads alike: four decimal numbers of 0 to 255,
 * without blanks, signs, leading zeros or other bases. */
TEST(NetIPText, SepIPReadsOnlyPlainDecimalParts)
{
    const SepCase cases[] = {
        {"192.168.1.10", 4, false, {192, 168, 1, 10}},
        {"0.0.0.0", 4, false, {0, 0, 0, 0}},
        {"255.255.255.255", 4, false, {255, 255, 255, 255}},
        {"0xff.0377.+1.-2", 1, true, {0}},
        {"10.0.0.\n5", 3, true, {10, 0, 0}},
        {"10.0.0. 5", 3, true, {10, 0, 0}},
        {"010.0.0.5", 0, true, {}},
        {"10.0.0.05", 3, true, {10, 0, 0}},
        {"0x0a.0.0.5", 1, true, {0}},
        {"+10.0.0.5", 0, true, {}},
        {" 10.0.0.5", 0, true, {}},
        {"10.-0.0.5", 1, true, {10}},
        {"10.0.0.256", 3, true, {10, 0, 0}},
        {"10.0.0.1000", 3, true, {10, 0, 0}},
        {"1.2.3.", 3, false, {1, 2, 3}},
        {"1.2.3", 3, false, {1, 2, 3}},
        {"1..3.4", 1, true, {1}},
        {"1.2x3.4", 2, true, {1, 2}},
        {"1.2.3.4.5", 3, true, {1, 2, 3, 4}},
        {"1.2.3.4 ", 3, true, {1, 2, 3, 4}},
        {"", 0, true, {}},
        {"4294967297.0.0.1", 0, true, {}},
        /* 32 characters: refused whole. */
        {"1.2.3.4                        " " ", 0, true, {}},
    };
    // The length row must stay last in the table: this check finds it by position and guards its
    // blanks against an edit that changes their number.
    ASSERT_EQ(strlen(cases[sizeof(cases) / sizeof(cases[0]) - 1].text), 32u);
    for (const SepCase &c : cases) {
        SCOPED_TRACE(c.text);
        // No part can be -7, so a listed part the function did not store shows up as a mismatch.
        int out[4] = {-7, -7, -7, -7};
        // Cleared for each row, since an error left by the row before would be taken for this
        // one's.
        VLIBCErrSet(0);
        EXPECT_EQ(VLIBNetSepIP(c.text, out), c.parts);
        EXPECT_EQ(VLIBCErrGet(), c.error ? VLIB_NET_ERR_FORMAT : 0);
        for (size_t i = 0; i < c.values.size(); i++)
            EXPECT_EQ(out[i], c.values[i]) << "part " << i;
    }
}

TEST(NetIPText, AddressMaskAndPrefixTests)
{
    const std::map<std::string, int> addr = {
        {"10.0.0.1", 1},   {"223.255.255.254", 1}, {"127.0.0.1", 0}, {"0.1.2.3", 0},
        {"224.0.0.1", 0},  {"1.2.3.256", 0},       {"1.2.3", 0},     {"1.2.-1.4", 0},
        {"10.0.0.1\n", 0}, {"", 0},           {"10.0.0.\n5", 0}, {"10.0.0. 5", 0},
        {"010.0.0.5", 0},  {"0x0a.0.0.5", 0},     {"+10.0.0.5", 0}, {"10.0.0.5 ", 0},
    };
    for (const auto &[text, want] : addr)
        EXPECT_EQ(VLIBNetIsIPAddr(text.c_str()), want) << text;

    struct MaskCase {
        const char *text;
        int want;
        const char *after;
    } masks[] = {
        /* The address tools' bases, written back in the canonical form; never a blank,
         * a sign or a part out of range. */
        {"255.255.255.0", 1, "255.255.255.0"}, {"0xff.255.255.0", 1, "255.255.255.0"},
        {"0377.0xFF.255.000", 1, "255.255.255.0"}, {"255.255.255. 0", 0, "255.255.255. 0"},
        {"255.255.255.\n0", 0, "255.255.255.\n0"}, {"+255.255.255.0", 0, "+255.255.255.0"},
        {"255.255.255.0 ", 0, "255.255.255.0 "}, {"0x100.0.0.0", 0, "0x100.0.0.0"},
        {"255.255.255.255", 1, "255.255.255.255"}, {"255.0.255.0", 0, "255.0.255.0"},
        {"0.0.0.0", 0, "0.0.0.0"}, {"255.255.256.0", 0, "255.255.256.0"},
    };
    for (const MaskCase &m : masks) {
        // The mask is written back in place, so the function needs a writable copy and never the
        // string literal itself.
        char buf[32];
        strcpy(buf, m.text);
        EXPECT_EQ(VLIBNetIsIPMask(buf), m.want) << m.text;
        EXPECT_STREQ(buf, m.after);
    }

    const int c24[4] = {255, 255, 255, 0}, c32[4] = {255, 255, 255, 255}, c0[4] = {0, 0, 0, 0};
    const int gap[4] = {255, 0, 255, 0}, big[4] = {256, 0, 0, 0}, neg[4] = {-1, 0, 0, 0};
    EXPECT_EQ(VLIBNetCalMask(c24), 24);
    EXPECT_EQ(VLIBNetCalMask(c32), 32);
    VLIBCErrSet(0);
    EXPECT_EQ(VLIBNetCalMask(c0), 0);
    EXPECT_EQ(VLIBCErrGet(), 0);
    // A bad mask also returns 0, the same value as the empty mask, so only the error code tells
    // them apart. It is cleared before each call so that each mask has to set it.
    for (const int *bad : {gap, big, neg}) {
        VLIBCErrSet(0);
        EXPECT_EQ(VLIBNetCalMask(bad), 0);
        EXPECT_EQ(VLIBCErrGet(), VLIB_NET_ERR_FORMAT);
    }
}

// 2 and 10 are AF_INET and AF_INET6 on Linux; 0 means the text is no address, and a null pointer
// gives 0 too. An IPv4 address mapped into IPv6 counts as IPv6.
TEST(NetIPText, FamilyOfAnAddressText)
{
    EXPECT_EQ(VLIBNetIPFamilyGet("192.168.1.1"), 2);
    EXPECT_EQ(VLIBNetIPFamilyGet("fe80::1"), 10);
    EXPECT_EQ(VLIBNetIPFamilyGet("::ffff:10.0.0.1"), 10);
    EXPECT_EQ(VLIBNetIPFamilyGet("1.2.3"), 0);
    EXPECT_EQ(VLIBNetIPFamilyGet(" 1.2.3.4"), 0);
    EXPECT_EQ(VLIBNetIPFamilyGet(nullptr), 0);
}

// Gtest builds a new fixture for each test, so each test starts with its own sandbox and no
// interface file in it.
class NetConfFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        sb.LinkTool("/bin/cp", "cp");
        sb.LinkTool("/bin/mkdir", "mkdir");
        sb.Mkdir("/etc/sysconfig/network-scripts");
        sb.Mkdir("/tmp");  // the lock folder the interface files' writers lock in
    }

    /* The values the network scripts see after sourcing the file. */
    std::map<std::string, std::string> Sourced(const std::string &abs)
    {
        // Only these keys are reported, so another variable a file sets, such as X, goes
        // unnoticed. OTHER stands for a key the library does not manage and must carry over.
        const char *keys[] = {"DEVICE", "TYPE", "PRIMARY", "BRIDGE", "LOCAL_LAN",
                              "ONBOOT", "BOOTPROTO", "IPADDR", "NETMASK", "OTHER"};
        // With set -e a failing command in the sourced file ends the script with a non-zero
        // status, which the check on RunCapture reports. The path arrives as $1, after "sh" as $0,
        // so the shell never parses its characters as script text.
        std::string script = "set -e; . \"$1\"";
        // Adds one printf for each key. "${KEY-unset}" without a colon replaces only a missing
        // variable, so a key set to nothing is printed as empty and stays distinct from an absent
        // one.
        for (const char *k : keys)
            script += std::string("; printf '%s=%s\\n' ") + k + " \"${" + k + "-unset}\"";
        std::string out;
        EXPECT_EQ(vlib::RunCapture({"/bin/sh", "-c", script, "sh", sb.Path(abs)}, out), 0) << out;
        std::map<std::string, std::string> values;
        size_t pos = 0;
        // Each record is cut at its first '=' and its line end: in "DEVICE=br0\n" these are at 6
        // and 10, so the value is the 3 characters from 7. A value may hold '=' or a carriage
        // return, which is kept, but a line end inside a value would break the walk.
        while (pos < out.size()) {
            size_t nl = out.find('\n', pos), eq = out.find('=', pos);
            std::string value = out.substr(eq + 1, nl - eq - 1);
            if (value != "unset")
                values[out.substr(pos, eq - pos)] = value;
            pos = nl + 1;
        }
        return values;
    }

    Sandbox sb;
};

// The braces zero the fields not set here. snprintf ends the names properly but cuts one that is
// too long without notice, so a test name must fit its field.
VLIB_NET_BRIDGE_CONF Bridge(int type, const char *dev, const char *peer)
{
    VLIB_NET_BRIDGE_CONF b{};
    b.type = type;
    snprintf(b.szDevice, sizeof(b.szDevice), "%s", dev);
    snprintf(b.szPeer, sizeof(b.szPeer), "%s", peer);
    return b;
}

// The four calls work on one file, each starting from what the call before left, so their order is
// part of the test. Bridge sets TYPE and PRIMARY, local LAN adds LOCAL_LAN, port swaps these three
// for BRIDGE, and plain removes all four. OTHER must survive each step.
TEST_F(NetConfFiles, BridgeTypesSetAndRemoveTheirKeys)
{
    using Values = std::map<std::string, std::string>;
    const std::string file = std::string(kIfcfg) + "br0";
    // BRIDGE and LOCAL_LAN are left over from other roles; the first call has to take them out,
    // not only add its own keys.
    sb.Write(file, "DEVICE=br0\nBRIDGE=old\nLOCAL_LAN=yes\nOTHER=kept\n");
    // The mask has a hex first part to show that the file gets the canonical text: 0xff is 255, so
    // NETMASK reads 255.255.255.0.
    VLIB_NET_IP_CONF ip{1, 1, "192.168.1.10", "0xff.255.255.0"};

    VLIB_NET_BRIDGE_CONF b = Bridge(VLIB_NET_BRIDGE_BRIDGE, "br0", "eth0");
    ASSERT_EQ(VLIBNetSetBridgeConfig(&ip, &b), 0);
    // The saved copy is the file before the change, byte for byte.
    EXPECT_EQ(sb.Read(file + ".saved"), "DEVICE=br0\nBRIDGE=old\nLOCAL_LAN=yes\nOTHER=kept\n");
    EXPECT_EQ(Sourced(file), (Values{{"DEVICE", "br0"}, {"TYPE", "bridge"}, {"PRIMARY", "eth0"},
                                     {"OTHER", "kept"}, {"ONBOOT", "yes"}, {"BOOTPROTO", "static"},
                                     {"IPADDR", "192.168.1.10"}, {"NETMASK", "255.255.255.0"}}));

    b = Bridge(VLIB_NET_BRIDGE_LOCAL_LAN, "br0", "eth1");
    // Empty address and mask are accepted for DHCP, and the IPADDR and NETMASK lines of the static
    // call before must go.
    VLIB_NET_IP_CONF dhcp{0, 0, "", ""};
    ASSERT_EQ(VLIBNetSetBridgeConfig(&dhcp, &b), 0);
    EXPECT_EQ(Sourced(file), (Values{{"DEVICE", "br0"}, {"TYPE", "bridge"}, {"PRIMARY", "eth1"},
                                     {"LOCAL_LAN", "yes"}, {"OTHER", "kept"}, {"ONBOOT", "no"},
                                     {"BOOTPROTO", "dhcp"}}));

    b = Bridge(VLIB_NET_BRIDGE_PORT, "br0", "lbr0");
    // Without IP settings the call changes only the bridge role: ONBOOT=no and BOOTPROTO=dhcp stay
    // from the step before.
    ASSERT_EQ(VLIBNetSetBridgeConfig(nullptr, &b), 0);
    EXPECT_EQ(Sourced(file), (Values{{"DEVICE", "br0"}, {"BRIDGE", "lbr0"}, {"OTHER", "kept"},
                                     {"ONBOOT", "no"}, {"BOOTPROTO", "dhcp"}}));

    b = Bridge(VLIB_NET_BRIDGE_PLAIN, "br0", "");
    ASSERT_EQ(VLIBNetSetBridgeConfig(nullptr, &b), 0);
    EXPECT_EQ(Sourced(file), (Values{{"DEVICE", "br0"}, {"OTHER", "kept"}, {"ONBOOT", "no"},
                                     {"BOOTPROTO", "dhcp"}}));
}

TEST_F(NetConfFiles, AKeyTheFileHoldsTwiceIsReadAsWrittenByTheScripts)
{
    using Values = std::map<std::string, std::string>;
    const std::string file = std::string(kIfcfg) + "br0";
    // The shell takes the last assignment of a key. Changing only the first BOOTPROTO line would
    // leave the second in force, and the interface would stay on DHCP. The commented line sets
    // nothing and must be kept.
    const std::string before = "DEVICE=br0\nBOOTPROTO=dhcp\nIPADDR=10.0.0.1\nBRIDGE=a\n"
                               "# BOOTPROTO=none\nBOOTPROTO=dhcp\nIPADDR=10.0.0.2\nBRIDGE=b\n"
                               "OTHER=kept\n";
    sb.Write(file, before);
    VLIB_NET_IP_CONF ip{1, 1, "192.168.1.10", "255.255.255.0"};
    VLIB_NET_BRIDGE_CONF b = Bridge(VLIB_NET_BRIDGE_BRIDGE, "br0", "eth0");
    ASSERT_EQ(VLIBNetSetBridgeConfig(&ip, &b), 0);
    EXPECT_EQ(sb.Read(file + ".saved"), before);
    EXPECT_EQ(Sourced(file), (Values{{"DEVICE", "br0"}, {"TYPE", "bridge"}, {"PRIMARY", "eth0"},
                                     {"OTHER", "kept"}, {"ONBOOT", "yes"}, {"BOOTPROTO", "static"},
                                     {"IPADDR", "192.168.1.10"}, {"NETMASK", "255.255.255.0"}}));
    // The library's own reader has to agree with the shell about the file just written.
    EXPECT_EQ(BlVELMLnxIsDHCP("br0"), 0);
    const std::string after = sb.Read(file);
    EXPECT_NE(after.find("# BOOTPROTO=none\n"), std::string::npos) << after;
    // The first static line must also be the last line that starts with BOOTPROTO=, so no older
    // assignment can follow and override it. The commented line does not count, as its key is not
    // at the line start.
    EXPECT_EQ(after.find("\nBOOTPROTO=static\n"), after.rfind("\nBOOTPROTO=")) << after;

    VLIB_NET_IP_CONF dhcp{0, 0, "", ""};
    // The same file again, now changed to DHCP: if either of the two IPADDR lines survived,
    // sourcing would still show an address.
    sb.Write(file, before);
    ASSERT_EQ(VLIBNetSetBridgeConfig(&dhcp, &b), 0);
    EXPECT_EQ(Sourced(file), (Values{{"DEVICE", "br0"}, {"TYPE", "bridge"}, {"PRIMARY", "eth0"},
                                     {"OTHER", "kept"}, {"ONBOOT", "no"}, {"BOOTPROTO", "dhcp"}}));
}

/* The writer changes lines by their first key: where sh sets a key of the plan in another
 * form, or reads the file otherwise than the reader knows, the file is refused as it stands;
 * any other file ends with sh reading the plan, and every other key as before. */
TEST_F(NetConfFiles, BridgeWritesOnlyWhereShReadsTheLinesItChanges)
{
    using Values = std::map<std::string, std::string>;
    const std::string file = std::string(kIfcfg) + "eth0";
    // Accepted rows keep the plan's keys on simple lines of their own; a trailing comment, a
    // carriage return or "export" as a value does no harm. Refused rows would change meaning when
    // edited by line. After "OTHER=kept\" an added ONBOOT=yes would be joined into OTHER;
    // replacing "BOOTPROTO=dhcp; OTHER=lost" would drop OTHER; in the quoted row the BOOTPROTO
    // line is part of OTHER's value. A value with $ or backquotes is known only when the shell
    // runs it.
    const struct {
        std::string text;
        bool refused;
    } cases[] = {
        {"DEVICE=eth0\nBOOTPROTO=dhcp\nOTHER=kept\n", false},
        {"BOOTPROTO=dhcp # by hand\nBOOTPROTO=dhcp\nBRIDGE=br0\n", false},
        {"OTHER=kept; X=1\nBOOTPROTO=dhcp\n", false},
        {"export OTHER=kept\nBOOTPROTO=dhcp\n", false},
        {"BOOTPROTO=dhcp\r\nOTHER=kept\r\n", false},
        {"BOOTPROTO=export\nOTHER=kept\n", false},
        {"IPADDR=\r\nBOOTPROTO=dhcp\n", false},
        {"OTHER=kept\\\n", true},
        {"export BOOTPROTO=dhcp\n", true},
        {"ONBOOT=no; BOOTPROTO=dhcp\n", true},
        {"BOOTPROTO=dhcp; OTHER=lost\n", true},
        {"BOOTPROTO=dhcp IPADDR=10.0.0.1\n", true},
        {"BOOTPROTO=dh\\\ncp\n", true},
        {"OTHER='a\nBOOTPROTO=dhcp'\n", true},
        {"export BRIDGE=br0\n", true},
        {"BOOTPROTO=$PROTO\n", true},
        {"OTHER=`hostname`\n", true},
    };
    VLIB_NET_IP_CONF ip{1, 1, "192.168.1.10", "255.255.255.0"};
    VLIB_NET_BRIDGE_CONF b = Bridge(VLIB_NET_BRIDGE_PLAIN, "eth0", "");
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.text));
        sb.Write(file, c.text);
        VLIBCErrSet(0);
        if (c.refused) {
            // A recognisable older copy shows that the refusal comes before the saving step, which
            // would have replaced it.
            sb.Write(file + ".saved", "the copy before the last change\n");
            EXPECT_EQ(VLIBNetSetBridgeConfig(&ip, &b), -1);
            EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_READ);
            EXPECT_EQ(sb.Read(file), c.text);
            EXPECT_EQ(sb.Read(file + ".saved"), "the copy before the last change\n");
            continue;
        }
        // The expectation starts from what the shell reads before the call, so it must be taken
        // first. This way OTHER is compared with its own earlier value, such as "kept" with a
        // carriage return in the CRLF row. The four role keys are then erased and the plan's five
        // set: the second row loses BRIDGE=br0 and gains DEVICE, ONBOOT, IPADDR and NETMASK.
        Values want = Sourced(file);
        for (const char *gone : {"TYPE", "PRIMARY", "BRIDGE", "LOCAL_LAN"})
            want.erase(gone);
        want["DEVICE"] = "eth0";
        want["ONBOOT"] = "yes";
        want["BOOTPROTO"] = "static";
        want["IPADDR"] = "192.168.1.10";
        want["NETMASK"] = "255.255.255.0";
        ASSERT_EQ(VLIBNetSetBridgeConfig(&ip, &b), 0);
        EXPECT_EQ(Sourced(file), want) << sb.Read(file);
    }
}

// A missing file is no error, and there is nothing to save. With no IP settings the new file gets
// only the device and its role, without ONBOOT or BOOTPROTO.
TEST_F(NetConfFiles, BridgeCreatesAMissingFileWithoutASavedCopy)
{
    VLIB_NET_BRIDGE_CONF b = Bridge(VLIB_NET_BRIDGE_PORT, "eth0", "br0");
    ASSERT_EQ(VLIBNetSetBridgeConfig(nullptr, &b), 0);
    const std::string file = std::string(kIfcfg) + "eth0";
    EXPECT_FALSE(sb.Exists(file + ".saved"));
    EXPECT_EQ(Sourced(file), (std::map<std::string, std::string>{{"DEVICE", "eth0"},
                                                                  {"BRIDGE", "br0"}}));
}

TEST_F(NetConfFiles, BridgeRefusesBadRequestsBeforeWriting)
{
    const std::string file = std::string(kIfcfg) + "eth0";
    sb.Write(file, "DEVICE=eth0\n");
    VLIB_NET_IP_CONF ip{1, 1, "192.168.1.10", "255.255.255.0"};
    struct Bad {
        const char *what;
        VLIB_NET_BRIDGE_CONF bridge;
        VLIB_NET_IP_CONF ip;
        bool useIp;
    } cases[] = {
        {"type 5", Bridge(5, "eth0", "br0"), ip, false},
        {"device leaving the folder", Bridge(1, "../eth0", ""), ip, false},
        {"device with a line end", Bridge(1, "eth0\nX=1", ""), ip, false},
        {"peer with a blank", Bridge(2, "eth0", "eth1 x"), ip, false},
        {"peer empty", Bridge(4, "eth0", ""), ip, false},
        {"peer is ..", Bridge(4, "eth0", ".."), ip, false},
        {"loopback address", Bridge(1, "eth0", ""), {1, 1, "127.0.0.1", "255.0.0.0"}, true},
        {"address with a command", Bridge(1, "eth0", ""), {1, 1, "1.2.3.4;x", "255.0.0.0"}, true},
        {"mask with a gap", Bridge(1, "eth0", ""), {1, 1, "10.0.0.2", "255.0.255.0"}, true},
    };
    for (const Bad &c : cases) {
        SCOPED_TRACE(c.what);
        VLIBCErrSet(0);
        EXPECT_EQ(VLIBNetSetBridgeConfig(c.useIp ? &c.ip : nullptr, &c.bridge), -1);
        // The file is the same and has no saved copy, so the request was refused before the first
        // write.
        EXPECT_EQ(sb.Read(file), "DEVICE=eth0\n");
        EXPECT_FALSE(sb.Exists(file + ".saved"));
    }
    LogCapture log;
    // The address settings are valid here, which leaves the null bridge as the only reason to
    // refuse.
    EXPECT_EQ(VLIBNetSetBridgeConfig(&ip, nullptr), -1);
    EXPECT_TRUE(log.Contains("Wrong Parameter."));
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
}

// A configuration the library accepts, with a lease of one day (86400 seconds); tests change
// single fields of it, so a refusal can be put down to that field. The second DNS server and the
// search list stay empty, which makes them optional. Interface and tag, in this order, form the
// file names: dhcpd-gbr-gbr.conf and .info.
VLIB_DHCP_SERVER_CONF GuestServer()
{
    VLIB_DHCP_SERVER_CONF c{};
    c.leaseTime = 86400;
    strcpy(c.szRangeStart, "172.16.0.10");
    strcpy(c.szRangeEnd, "172.16.0.200");
    strcpy(c.szInterface, "gbr");
    strcpy(c.szTag, "gbr");
    strcpy(c.szNetmask, "255.255.0.0");
    strcpy(c.szRouter, "172.16.0.1");
    strcpy(c.szDNSServer, "172.16.0.1");
    return c;
}

// Adds what the DHCP tests need and keeps Sourced and the interface folder, as one test writes
// both kinds of file.
class NetDhcpFiles : public NetConfFiles {
protected:
    void SetUp() override
    {
        // The base SetUp is hidden by this override and has to be called by hand; it links the
        // tools and makes the network folder.
        NetConfFiles::SetUp();
        sb.Mkdir("/tmp/lock");
    }
    // The --test option makes dnsmasq check the file and exit without serving. A missing dnsmasq
    // is a failure here, not a skip, so the tests that call this first skip themselves when it is
    // absent.
    void ExpectDnsmasqAccepts(const std::string &abs)
    {
        if (access(kDnsmasq, X_OK) != 0) {
            ADD_FAILURE() << "dnsmasq is not installed (scripts/setup.sh installs dnsmasq-base)";
            return;
        }
        std::string out;
        EXPECT_EQ(vlib::RunCapture({kDnsmasq, "--test", "-C", sb.Path(abs)}, out), 0) << out;
    }
};

TEST_F(NetDhcpFiles, EnabledInstanceWritesInfoAndConfiguration)
{
    if (access(kDnsmasq, X_OK) != 0)
        GTEST_SKIP() << "dnsmasq is not installed; scripts/setup.sh installs dnsmasq-base";
    VLIB_DHCP_SERVER_CONF c = GuestServer();
    // This function returns 1 for success and 0 for failure, unlike VLIBNetSetBridgeConfig with 0
    // and -1.
    ASSERT_EQ(VLIBNetSetDHCPServerConfigFiles(&c, 1), 1);
    EXPECT_EQ(sb.Read("/etc/dhcpd/dhcpd-gbr-gbr.info"), "enable=\"yes\"\n");
    // The whole text is compared, so the order of the lines counts too. The range line holds tag,
    // start, end, mask and lease, and the options carry the same tag that the range sets. Empty
    // optional fields leave no line behind.
    EXPECT_EQ(sb.Read("/etc/dhcpd/dhcpd-gbr-gbr.conf"),
              "interface=gbr\n"
              "dhcp-range=set:gbr,172.16.0.10,172.16.0.200,255.255.0.0,86400\n"
              "dhcp-option=tag:gbr,option:router,172.16.0.1\n"
              "dhcp-option=tag:gbr,option:dns-server,172.16.0.1\n");
    ExpectDnsmasqAccepts("/etc/dhcpd/dhcpd-gbr-gbr.conf");

    // The search list gets a line of its own between router and DNS, while the second server joins
    // the first one's line after a comma.
    strcpy(c.szDomainSearch, "corp.example.com,example.com");
    strcpy(c.szDNSServer2, "8.8.8.8");
    strcpy(c.szNetmask, "0xffff.0.0");  // three parts: not a mask
    EXPECT_EQ(VLIBNetSetDHCPServerConfigFiles(&c, 1), 0);
    strcpy(c.szNetmask, "0xff.0xff.0.0");
    ASSERT_EQ(VLIBNetSetDHCPServerConfigFiles(&c, 1), 1);
    EXPECT_EQ(sb.Read("/etc/dhcpd/dhcpd-gbr-gbr.conf"),
              "interface=gbr\n"
              "dhcp-range=set:gbr,172.16.0.10,172.16.0.200,255.255.0.0,86400\n"
              "dhcp-option=tag:gbr,option:router,172.16.0.1\n"
              "dhcp-option=tag:gbr,option:domain-search,corp.example.com,example.com\n"
              "dhcp-option=tag:gbr,option:dns-server,172.16.0.1,8.8.8.8\n");
    ExpectDnsmasqAccepts("/etc/dhcpd/dhcpd-gbr-gbr.conf");
    // The two are the info file and the configuration.
    EXPECT_EQ(sb.List("/etc/dhcpd").size(), 2u) << "no temporary file is left";
}

TEST_F(NetDhcpFiles, LeaseTimesDnsmasqTakesAreWrittenOthersRefused)
{
    if (access(kDnsmasq, X_OK) != 0)
        GTEST_SKIP() << "dnsmasq is not installed; scripts/setup.sh installs dnsmasq-base";
    // The refused values run first: the sandbox is shared by both loops, and the check that
    // /etc/dhcpd does not exist would fail once an accepted lease had created it.
    for (int lease : {-5, 0, INT_MIN}) {
        SCOPED_TRACE(lease);
        VLIB_DHCP_SERVER_CONF c = GuestServer();
        c.leaseTime = lease;
        VLIBCErrSet(0);
        EXPECT_EQ(VLIBNetSetDHCPServerConfigFiles(&c, 1), 0);
        EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
        EXPECT_FALSE(sb.Exists("/etc/dhcpd"));
    }
    const std::string conf = "/etc/dhcpd/dhcpd-gbr-gbr.conf";
    for (int lease : {1, 120, INT_MAX}) {
        SCOPED_TRACE(lease);
        VLIB_DHCP_SERVER_CONF c = GuestServer();
        c.leaseTime = lease;
        ASSERT_EQ(VLIBNetSetDHCPServerConfigFiles(&c, 1), 1);
        // The comma before and the line end after the number pin the whole field; without the line
        // end, a search for 1 would also match 120.
        EXPECT_NE(sb.Read(conf).find(",255.255.0.0," + std::to_string(lease) + "\n"),
                  std::string::npos);
        ExpectDnsmasqAccepts(conf);
    }
}

/* An address at its edges reaches the interface file (sourced by the shell) and the DHCP
 * server's file (checked by dnsmasq) as the text the library reads back, or is refused
 * with nothing written. */
TEST_F(NetDhcpFiles, AddressesReachTheirReadersAsWrittenOrAreRefused)
{
    if (access(kDnsmasq, X_OK) != 0)
        GTEST_SKIP() << "dnsmasq is not installed; scripts/setup.sh installs dnsmasq-base";
    // The refused texts hold something that one of the readers treats in its own way: ';', '$('
    // and '#' mean something to the shell, and a comma separates values for dnsmasq. A leading
    // zero is ambiguous, as 010 is 8 to a reader that knows octal and 10 to one that does not.
    const struct {
        const char *addr;
        bool ok;
    } cases[] = {
        {"10.0.0.5", true},          {"223.255.255.254", true},  {"1.0.0.0", true},
        {"10.0.0.\n5", false},       {"10.0.0.\n0x7f", false},   {"10.0.0. 5", false},
        {"010.0.0.5", false},        {"0x0a.0.0.5", false},      {"+10.0.0.5", false},
        {"10.0.0.5 ", false},        {" 10.0.0.5", false},       {"10.0.0.5;reboot", false},
        {"10.0.0.$(id)", false},     {"10.0.0.5#", false},       {"10.0.0.5\r", false},
        {"10.0.0.5,1.2.3.4", false}, {"\"10.0.0.5\"", false},    {"10.0.0.0005", false},
    };
    const std::string ifcfg = std::string(kIfcfg) + "eth0";
    const std::string conf = "/etc/dhcpd/dhcpd-gbr-gbr.conf";
    for (const auto &c : cases) {
        SCOPED_TRACE(c.addr);
        // Written anew for each row, since an accepted address changed the file in the row before.
        sb.Write(ifcfg, "DEVICE=eth0\n");
        VLIB_NET_IP_CONF ip{1, 1, "", "255.255.255.0"};
        snprintf(ip.szAddr, sizeof(ip.szAddr), "%s", c.addr);
        VLIB_NET_BRIDGE_CONF b = Bridge(VLIB_NET_BRIDGE_PLAIN, "eth0", "");
        VLIB_DHCP_SERVER_CONF d = GuestServer();
        snprintf(d.szRouter, sizeof(d.szRouter), "%s", c.addr);
        // Removes the configuration of an accepted row, so that its absence after a refused one
        // proves nothing was written. The result is ignored because the file may not be there.
        unlink(sb.Path(conf).c_str());
        if (!c.ok) {
            EXPECT_EQ(VLIBNetSetBridgeConfig(&ip, &b), -1);
            EXPECT_EQ(sb.Read(ifcfg), "DEVICE=eth0\n");
            EXPECT_EQ(VLIBNetSetDHCPServerConfigFiles(&d, 1), 0);
            EXPECT_FALSE(sb.Exists(conf));
            continue;
        }
        ASSERT_EQ(VLIBNetSetBridgeConfig(&ip, &b), 0);
        std::string out;
        // With -n the shell only parses the file; Sourced then runs it, and the library's reader
        // follows. The three must agree on the text that was given.
        EXPECT_EQ(vlib::RunCapture({"/bin/sh", "-n", sb.Path(ifcfg)}, out), 0) << out;
        EXPECT_EQ(Sourced(ifcfg)["IPADDR"], c.addr);
        char back[32] = "";
        EXPECT_GT(VLIBCFileGetKeyValue(sb.Path(ifcfg).c_str(), "IPADDR", back, sizeof(back), 0), 0);
        EXPECT_STREQ(back, c.addr);
        ASSERT_EQ(VLIBNetSetDHCPServerConfigFiles(&d, 1), 1);
        ExpectDnsmasqAccepts(conf);
        EXPECT_NE(sb.Read(conf).find(std::string("option:router,") + c.addr + "\n"), std::string::npos);
    }
}

/* What dnsmasq refuses is never written: a domain-search option longer than its 255 bytes
 * (names after the first share their endings), a range across two networks of the mask. */
TEST_F(NetDhcpFiles, OptionsAndRangesDnsmasqRefusesAreRefused)
{
    if (access(kDnsmasq, X_OK) != 0)
        GTEST_SKIP() << "dnsmasq is not installed; scripts/setup.sh installs dnsmasq-base";
    // Builds "h100.corp.example.com,h101.corp.example.com,...". In the option the first name takes
    // 5 + 5 + 8 + 4 + 1 = 23 bytes, and each later one 7: its 5-byte label and a 2-byte pointer to
    // the shared ending. So 34 names need 23 + 33 * 7 = 254 bytes and fit, while 35 need 261 and
    // do not.
    auto names = [](int n) {
        std::string list;
        for (int i = 0; i < n; i++)
            list += (i ? ",h" : "h") + std::to_string(100 + i) + ".corp.example.com";
        return list;
    };
    /* Names sharing one ending, the list of the given length (n short names after it). */
    auto ShareEndings = [](int n, size_t length) {
        const std::string ending = std::string(60, 's') + ".com";
        std::string list = ending;
        for (int i = 0; i < n - 1; i++)
            list += ",x" + std::to_string(i) + "." + ending;
        std::string last = ",";
        // The run of y fills the list up to the exact length. For n = 13 the list so far has 882
        // characters; a length of 983 leaves 983 - 882 - 1 - 64 - 1 = 35 of them. The length must
        // leave room for at least one y, as the subtraction is unsigned and would wrap, and for at
        // most 63, the limit of a DNS label.
        last += std::string(length - list.size() - 1 - ending.size() - 1, 'y') + "." + ending;
        return list + last;
    };
    const std::string l60(60, 'a'), l63(63, 'b');
    const struct {
        std::string search, start, end;
        bool ok;
    } cases[] = {
        {l63 + "." + l63 + "." + l63 + "." + std::string(61, 'c'), "172.16.0.10", "172.16.0.200", true},
        {l63 + "." + l63 + "." + l63 + "." + std::string(62, 'c'), "172.16.0.10", "172.16.0.200", false},
        {l60 + "." + l60 + "." + l60 + "." + l60 + ".e", "172.16.0.10", "172.16.0.200", true},
        {names(34), "172.16.0.10", "172.16.0.200", true},
        {names(35), "172.16.0.10", "172.16.0.200", false},
        /* Within the option's bytes (the names share their endings) but past the 1024
         * characters of a line the server reads. */
        {ShareEndings(13, 1024 - 41), "172.16.0.10", "172.16.0.200", true},
        {ShareEndings(13, 1025 - 41), "172.16.0.10", "172.16.0.200", false},
        {"", "172.16.0.200", "172.16.0.10", true},
        {"", "172.16.255.254", "172.16.0.1", true},
        {"", "172.16.0.10", "172.17.0.200", false},
        {"", "172.16.0.10", "10.0.0.5", false},
    };
    const std::string conf = "/etc/dhcpd/dhcpd-gbr-gbr.conf";
    for (const auto &c : cases) {
        SCOPED_TRACE(c.search + " " + c.start + "-" + c.end);
        VLIB_DHCP_SERVER_CONF d = GuestServer();
        // snprintf cuts a long text silently, so the field must hold 984 characters and the
        // terminator, or the longest refused row would test a shorter list.
        snprintf(d.szDomainSearch, sizeof(d.szDomainSearch), "%s", c.search.c_str());
        snprintf(d.szRangeStart, sizeof(d.szRangeStart), "%s", c.start.c_str());
        snprintf(d.szRangeEnd, sizeof(d.szRangeEnd), "%s", c.end.c_str());
        // The file of the row before must be gone, or the check for a refused row would find it.
        unlink(sb.Path(conf).c_str());
        if (!c.ok) {
            VLIBCErrSet(0);
            EXPECT_EQ(VLIBNetSetDHCPServerConfigFiles(&d, 1), 0);
            EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
            EXPECT_FALSE(sb.Exists(conf));
            /* The rule is the reader's: the lines it would have written dnsmasq refuses. */
            std::string text = "interface=gbr\ndhcp-range=set:gbr," + c.start + "," + c.end +
                               ",255.255.0.0,86400\n";
            if (!c.search.empty())
                text += "dhcp-option=tag:gbr,option:domain-search," + c.search + "\n";
            // The file holds just the range and, if given, the search list, so dnsmasq's refusal
            // can only come from the lines under test. It lies outside /etc/dhcpd and does not
            // disturb the checks there.
            sb.Write("/refused.conf", text);
            std::string out;
            EXPECT_NE(vlib::RunCapture({kDnsmasq, "--test", "-C", sb.Path("/refused.conf")}, out), 0);
            continue;
        }
        ASSERT_EQ(VLIBNetSetDHCPServerConfigFiles(&d, 1), 1);
        ExpectDnsmasqAccepts(conf);
    }
}

TEST_F(NetDhcpFiles, DisabledInstanceWritesOnlyTheInfoFile)
{
    // Only the fields that form the file name are filled. A lease of 0 is refused for an enabled
    // instance but accepted here, along with the empty addresses.
    VLIB_DHCP_SERVER_CONF c{};
    strcpy(c.szInterface, "eth1");
    strcpy(c.szTag, "lan");
    sb.Write("/etc/dhcpd/dhcpd-eth1-lan.conf", "interface=eth1\n");
    ASSERT_EQ(VLIBNetSetDHCPServerConfigFiles(&c, 0), 1);
    EXPECT_EQ(sb.Read("/etc/dhcpd/dhcpd-eth1-lan.info"), "enable=\"no\"\n");
    // The configuration that was there stays as it is; only the enable flag changes.
    EXPECT_EQ(sb.Read("/etc/dhcpd/dhcpd-eth1-lan.conf"), "interface=eth1\n");
}

// The configuration and the info file that enables it change as one: a rename failing at
// the info file leaves both files of before and no other name in the folder.
TEST_F(NetDhcpFiles, AFailureAtTheInfoFileLeavesTheConfigurationOfBefore)
{
    VLIB_DHCP_SERVER_CONF c = GuestServer();
    sb.Write("/etc/dhcpd/dhcpd-gbr-gbr.conf", "old conf\n");
    sb.Write("/etc/dhcpd/dhcpd-gbr-gbr.info", "enable=\"no\"\n");
    {
        // The block limits the fault's life to this one call, so the second attempt below runs
        // with a working rename.
        velmtest::RenameFailsOnce fault(sb.Path("/etc/dhcpd/dhcpd-gbr-gbr.info"));
        EXPECT_EQ(VLIBNetSetDHCPServerConfigFiles(&c, 1), 0);
        // Shows that the call got as far as the info file's rename; a refusal earlier on would
        // also return 0 and leave both files unchanged.
        EXPECT_TRUE(velmtest::RenameFailsOnce::Hit());
    }
    EXPECT_EQ(sb.Read("/etc/dhcpd/dhcpd-gbr-gbr.conf"), "old conf\n");
    EXPECT_EQ(sb.Read("/etc/dhcpd/dhcpd-gbr-gbr.info"), "enable=\"no\"\n");
    std::vector<std::string> names;
    for (const auto &e : std::filesystem::directory_iterator(sb.Path("/etc/dhcpd")))
        names.push_back(e.path().filename().string());
    // The directory iterator gives names in no fixed order.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"dhcpd-gbr-gbr.conf", "dhcpd-gbr-gbr.info"}));
    // The same request now succeeds, so the failed one left nothing behind that blocks a retry.
    ASSERT_EQ(VLIBNetSetDHCPServerConfigFiles(&c, 1), 1);
    EXPECT_EQ(sb.Read("/etc/dhcpd/dhcpd-gbr-gbr.info"), "enable=\"yes\"\n");
    EXPECT_NE(sb.Read("/etc/dhcpd/dhcpd-gbr-gbr.conf"), "old conf\n");
}

TEST_F(NetDhcpFiles, BadFieldsAreRefusedBeforeAnythingIsWritten)
{
    // Each function spoils one field of a valid configuration; the lambdas capture nothing, so
    // they convert to plain function pointers. Interface and tag end up in a file name, the rest
    // in dnsmasq's lines: "a.com\nport=0" would add a setting of its own. The last row fills the
    // tag to its final byte, so the check must stop at the field's size and not look for a
    // terminator beyond it.
    struct Bad {
        const char *what;
        void (*spoil)(VLIB_DHCP_SERVER_CONF &);
    } cases[] = {
        {"tag leaving the folder", [](VLIB_DHCP_SERVER_CONF &c) { strcpy(c.szTag, "../../x"); }},
        {"interface with a line end",
         [](VLIB_DHCP_SERVER_CONF &c) { strcpy(c.szInterface, "gbr\ndhcp"); }},
        {"interface ..", [](VLIB_DHCP_SERVER_CONF &c) { strcpy(c.szInterface, ".."); }},
        {"router with a second option",
         [](VLIB_DHCP_SERVER_CONF &c) { strcpy(c.szRouter, "1.2.3.4,x"); }},
        {"range end loopback", [](VLIB_DHCP_SERVER_CONF &c) { strcpy(c.szRangeEnd, "127.0.0.9"); }},
        {"second server not an address",
         [](VLIB_DHCP_SERVER_CONF &c) { strcpy(c.szDNSServer2, "dns\n"); }},
        {"search domain with a line",
         [](VLIB_DHCP_SERVER_CONF &c) { strcpy(c.szDomainSearch, "a.com\nport=0"); }},
        {"search domain empty item",
         [](VLIB_DHCP_SERVER_CONF &c) { strcpy(c.szDomainSearch, "a.com,,b.com"); }},
        {"mask with a gap", [](VLIB_DHCP_SERVER_CONF &c) { strcpy(c.szNetmask, "255.0.255.0"); }},
        {"unterminated tag", [](VLIB_DHCP_SERVER_CONF &c) { memset(c.szTag, 'a', sizeof(c.szTag)); }},
    };
    for (const Bad &b : cases) {
        SCOPED_TRACE(b.what);
        VLIB_DHCP_SERVER_CONF c = GuestServer();
        b.spoil(c);
        VLIBCErrSet(0);
        EXPECT_EQ(VLIBNetSetDHCPServerConfigFiles(&c, 1), 0);
        EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
        // The folder itself is missing, so the refusal came even before mkdir. The rows share one
        // sandbox, and a row that wrote something would make the later ones fail too.
        EXPECT_FALSE(sb.Exists("/etc/dhcpd"));
    }
    LogCapture log;
    EXPECT_EQ(VLIBNetSetDHCPServerConfigFiles(nullptr, 1), 0);
    EXPECT_TRUE(log.Contains("Bad parameters."));
}

TEST_F(NetDhcpFiles, FailedMkdirOrWriteLeavesTheOldFiles)
{
    // Replaces the linked tool with one that always fails. The folder does not exist yet, so the
    // call depends on mkdir.
    sb.Script("/bin/mkdir", "exit 1\n");
    VLIB_DHCP_SERVER_CONF c = GuestServer();
    LogCapture log;
    EXPECT_EQ(VLIBNetSetDHCPServerConfigFiles(&c, 1), 0);
    EXPECT_TRUE(log.Contains("Failed to mkdir [")) << log.All();

    // Puts the working tool back, so that the second half can fail only at the configuration file.
    sb.LinkTool("/bin/mkdir", "mkdir");
    /* A folder in the configuration's place: its rename fails, and the instance is not
     * enabled on a configuration that was never written. */
    sb.Write("/etc/dhcpd/dhcpd-gbr-gbr.info", "enable=\"no\"\n");
    sb.Mkdir("/etc/dhcpd/dhcpd-gbr-gbr.conf/x");
    // Drops the messages of the first half, so that the next check sees only this call's.
    log.Clear();
    EXPECT_EQ(VLIBNetSetDHCPServerConfigFiles(&c, 1), 0);
    EXPECT_TRUE(log.Contains("Failed to set config file of dhcp server [gbr].")) << log.All();
    EXPECT_EQ(sb.Read("/etc/dhcpd/dhcpd-gbr-gbr.info"), "enable=\"no\"\n");
    // The info file and the folder in the configuration's place make two.
    EXPECT_EQ(sb.List("/etc/dhcpd").size(), 2u) << "no temporary file is left";
}

}  // namespace
