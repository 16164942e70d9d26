// Bound ports, the host name, name resolution and the reachability test: a host name
// set in a UTS namespace of its own, a real listener on 127.0.0.1, numeric addresses,
// and the NetBIOS fallback through a fake nmblookup inside a network namespace, where
// no name server is asked.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sched.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include "../support/netns.hpp"
#include "fakes.hpp"
#include "sandbox.hpp"
#include "velm/net.h"
#include "vlib/error.h"

using velmtest::FakePrograms;
using velmtest::LogCapture;
using velmtest::Sandbox;

namespace {

// Runs the network calls against state that each test builds itself: port tables written into a
// sandbox, a fake nmblookup, and real sockets on loopback. Bodies that change the host name or
// must have no network run through RunInNamespaces, which hands the lambda's text back in out. The
// checks on that text are made afterwards, outside the namespace, and a refused namespace skips
// the test instead of failing it.
const char kNmblookup[] = "/usr/velm/bin/nmblookup";

std::string TcpTable(const std::vector<int> &ports, bool v6)
{
    std::string t = "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid\n";
    int sl = 0;
    for (int p : ports) {
        char buf[256];
        snprintf(buf, sizeof(buf), "%4d: %s:%04X %s:0000 0A 00000000:00000000 00:00000000 00000000 0\n",
                 sl++, v6 ? "00000000000000000000000001000000" : "0100007F", p,
                 v6 ? "00000000000000000000000000000000" : "00000000");
        t += buf;
    }
    return t;
}

TEST(NetPorts, DistinctPortsOfTheRangeOverBothFamilies)
{
    Sandbox sb;
    // Port 22 is listed three times over the two TCP tables and must come back once. With the
    // range 1 to 1024, 8080 and 1025 drop out and 1024 stays, as the upper bound is included.
    sb.Write("/proc/net/tcp", TcpTable({22, 80, 8080, 22}, false));
    sb.Write("/proc/net/tcp6", TcpTable({22, 443, 1024, 1025}, true));
    sb.Write("/proc/net/udp", TcpTable({53, 137}, false));
    int ports[8];
    int count = 8;
    ASSERT_EQ(VLIBNetGetPortUsedInRange(ports, &count, 1, 1024, VLIB_NET_PROTO_TCP), 0);
    EXPECT_EQ(std::set<int>(ports, ports + count), (std::set<int>{22, 80, 443, 1024}));
    EXPECT_EQ(count, 4);
    // The count is the array's capacity on entry and the number stored on return, so room for 2
    // yields 2 of the 4 ports and still succeeds.
    count = 2;
    ASSERT_EQ(VLIBNetGetPortUsedInRange(ports, &count, 1, 1024, VLIB_NET_PROTO_TCP), 0);
    EXPECT_EQ(count, 2);
    // No udp6 table was written. The missing family is logged, yet the call succeeds with what the
    // other one holds: 137 lies within 100 to 200, 53 does not.
    LogCapture log;
    count = 8;
    ASSERT_EQ(VLIBNetGetPortUsedInRange(ports, &count, 100, 200, VLIB_NET_PROTO_UDP), 0);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(ports[0], 137);
    EXPECT_TRUE(log.Contains("Fail to open [/proc/net/udp6]"));
    count = -1;
    EXPECT_EQ(VLIBNetGetPortUsedInRange(ports, &count, 1, 2, 1), -1);
    EXPECT_EQ(VLIBNetGetPortUsedInRange(nullptr, &count, 1, 2, 1), -1);
    EXPECT_EQ(VLIBNetGetPortUsedInRange(ports, nullptr, 1, 2, 1), -1);
}

TEST(NetText, IPv4ToStrReadsTheHighByteFirst)
{
    // The bytes are C0, A8, 00 and 01, that is 192, 168, 0 and 1, taken from the value itself and
    // not from its order in memory.
    EXPECT_STREQ(VLIBNetIPv4ToStr(0xC0A80001), "192.168.0.1");
    EXPECT_STREQ(VLIBNetIPv4ToStr(0xFFFFFFFF), "255.255.255.255");
    EXPECT_STREQ(VLIBNetIPv4ToStr(0), "0.0.0.0");
}

TEST(NetHostname, ShortNameFromAHostNameSetInItsOwnNamespace)
{
    Sandbox sb;
    sb.Mkdir("/tmp/lock");
    struct Case {
        const char *hostname;
        // Expected is the return code, a space and the buffer. ".hidden" has nothing before its
        // first dot, so the result is 0 with an empty name.
        const char *expected;
    } cases[] = {{"nas.example.com", "1 nas"}, {"box", "1 box"}, {".hidden", "0 "}};
    for (const Case &c : cases) {
        std::string out, why;
        bool ran = velmtest::RunInNamespaces(CLONE_NEWUTS, [&] {
            if (sethostname(c.hostname, strlen(c.hostname)) != 0)
                return std::string("sethostname failed");
            // The old content shows whether a call that finds no name still clears the buffer.
            char buf[64] = "stale";
            int rc = VELMLnxGetHostname(buf);
            return std::to_string(rc) + " " + buf;
        }, out, why);
        if (!ran)
            GTEST_SKIP() << "host-name namespaces are refused here: " << why;
        EXPECT_EQ(out, c.expected) << c.hostname;
    }
    EXPECT_EQ(VELMLnxGetHostname(nullptr), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
}

TEST(NetResolve, NumericAddressesAndTheCountAllFlag)
{
    Sandbox sb;
    VLIB_NET_ADDR addr[2];
    ASSERT_EQ(VLIBNetHostResolve("127.0.0.1", addr, 2, 0), 1);
    EXPECT_STREQ(addr[0].szAddr, "127.0.0.1");
    EXPECT_EQ(addr[0].family, AF_INET);
    // The array starts uninitialised, so an empty second entry proves that the call clears the
    // slots it does not fill.
    EXPECT_STREQ(addr[1].szAddr, "");
    ASSERT_EQ(VLIBNetHostResolveEx("::1", 445, addr, 2, 0), 1);
    EXPECT_STREQ(addr[0].szAddr, "::1");
    EXPECT_EQ(addr[0].family, AF_INET6);
    // With the last argument 1 the matches are counted even without an array; with 0 and no room,
    // nothing is stored and the result is 0.
    EXPECT_EQ(VLIBNetHostResolve("10.1.2.3", nullptr, 0, 1), 1);
    EXPECT_EQ(VLIBNetHostResolve("10.1.2.3", nullptr, 0, 0), 0);
    EXPECT_EQ(VLIBNetHostResolve(nullptr, addr, 2, 0), 0);
}

TEST(NetResolve, BareNamesFallBackToNetBiosWithoutAShell)
{
    Sandbox sb;
    FakePrograms fakes(sb);
    // The first line holds no address entry, the indented one must still be read, and the last
    // names another host, so two addresses remain.
    fakes.Install(kNmblookup, {{"velmpeer", "querying velmpeer on 127.255.255.255\n"
                                            "127.0.0.1 velmpeer<00>\n  10.1.2.3 velmpeer<00>\n"
                                            "10.9.9.9 other<00>\n", 0, ""}});
    std::string out, why;
    bool ran = velmtest::RunInNamespaces(CLONE_NEWNET, [&] {
        VLIB_NET_ADDR addr[4];
        std::string text = std::to_string(VLIBNetHostResolve("velmpeer", addr, 4, 0));
        for (int i = 0; i < 2; ++i)
            text += std::string(" ") + addr[i].szAddr + "/" + std::to_string(addr[i].family);
        // Room for one entry stops the count at 1, although the fake answers with two addresses.
        text += " " + std::to_string(VLIBNetHostResolve("velmpeer", addr, 1, 0));
        text += " " + std::to_string(VLIBNetHostResolve("velmpeer.example", addr, 4, 0));
        text += " " + std::to_string(VLIBNetHostResolve("-R", addr, 4, 0));
        text += " " + std::to_string(VLIBNetHostResolve("x;touch /pwned", addr, 4, 0));
        return text;
    }, out, why);
    if (!ran)
        GTEST_SKIP() << "network namespaces are refused here: " << why;
    EXPECT_EQ(out, "2 127.0.0.1/2 10.1.2.3/2 1 0 0 0");
    // Five lookups leave three calls: the dotted name and "-R", which would read as an option,
    // never reach the tool. The name with a semicolon arrives as one argument.
    EXPECT_EQ(fakes.CallLines(kNmblookup),
              (std::vector<std::string>{"velmpeer", "velmpeer", "x;touch /pwned"}));
    EXPECT_FALSE(sb.Exists("/pwned"));
}

/* A listener on an ephemeral port of 127.0.0.1. */
struct Listener {
    // Binding to port 0 lets the kernel pick a free port, which getsockname reads back. If a step
    // fails, port stays 0, so a test can check it before use.
    Listener()
    {
        fd = socket(AF_INET, SOCK_STREAM, 0);
        struct sockaddr_in sin = {};
        sin.sin_family = AF_INET;
        sin.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof(sin);
        if (bind(fd, (struct sockaddr *)&sin, sizeof(sin)) == 0 && listen(fd, 4) == 0 &&
            getsockname(fd, (struct sockaddr *)&sin, &len) == 0)
            port = ntohs(sin.sin_port);
    }
    ~Listener() { close(fd); }
    /* What the first connection sent, once it is closed. */
    std::string Received()
    {
        int c = accept(fd, nullptr, nullptr);
        if (c < 0)
            return "no connection";
        std::string got;
        char buf[16];
        ssize_t n;
        while ((n = read(c, buf, sizeof(buf))) > 0)
            got.append(buf, (size_t)n);
        close(c);
        return got;
    }
    int fd = -1;
    int port = 0;
};

TEST(NetConnect, RealListenerAnswersAndAClosedPortDoesNot)
{
    Sandbox sb;
    Listener l;
    ASSERT_GT(l.port, 0);
    EXPECT_EQ(VLIBNetIsConnected("127.0.0.1", l.port, 2), 1);
    // The reachability test sends a single zero byte to the peer and then closes.
    EXPECT_EQ(l.Received(), std::string(1, '\0'));
    int closedPort;
    {
        // Leaving the scope closes the socket, which yields a port number that was free a moment
        // ago and has no listener.
        Listener gone;
        closedPort = gone.port;
    }
    EXPECT_EQ(VLIBNetIsConnected("127.0.0.1", closedPort, 1), 0);
    LogCapture log;
    EXPECT_EQ(VLIBNetIsConnected(nullptr, l.port, 1), 0);
    EXPECT_TRUE(log.Contains("bad parameter, szHost is NULL"));
}

TEST(NetConnect, NetBiosFallbackReachesThePeerWhateverTheNamesForm)
{
    Sandbox sb;
    FakePrograms fakes(sb);
    std::string out, why;
    bool ran = velmtest::RunInNamespaces(CLONE_NEWNET, [&] {
        Listener l;
        fakes.Install(kNmblookup, {{"velmpeer.lan", "not-an-address velmpeer.lan<00>\n"
                                                    "127.0.0.1 velmpeer.lan<00>\n", 0, ""}});
        int viaName = VLIBNetIsConnected("velmpeer.lan", l.port, 2);
        std::string got = l.Received();
        // With no answers the tool still runs and is recorded, but gives no address, so the same
        // name is now unreachable.
        fakes.Install(kNmblookup, {});
        int without = VLIBNetIsConnected("velmpeer.lan", l.port, 1);
        return std::to_string(viaName) + " " + std::to_string(got.size()) + " " + std::to_string(without);
    }, out, why);
    if (!ran)
        GTEST_SKIP() << "network namespaces are refused here: " << why;
    EXPECT_EQ(out, "1 1 0");
    EXPECT_EQ(fakes.CallLines(kNmblookup), (std::vector<std::string>{"velmpeer.lan", "velmpeer.lan"}));
}

TEST(NetConnect, CheckNeedsReadinessAndNoPendingError)
{
    // The pair is connected from the start and has no pending error, so the result here depends on
    // the descriptor sets alone. A negative descriptor must give 0, as it has no place in a set.
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    fd_set r, w;
    FD_ZERO(&r);
    FD_ZERO(&w);
    EXPECT_EQ(NetConnectCheck(sv[0], &r, &w, nullptr), 0);
    FD_SET(sv[0], &w);
    EXPECT_EQ(NetConnectCheck(sv[0], &r, &w, nullptr), 1);
    EXPECT_EQ(NetConnectCheck(sv[0], nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(NetConnectCheck(-1, &r, &w, nullptr), 0);
    close(sv[0]);
    close(sv[1]);
}

}  // namespace
