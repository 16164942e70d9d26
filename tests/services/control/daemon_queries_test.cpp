// The daemon queries of the service controls and the name-server update over a process
// listing that fails in every way: each query fails, runs nothing and leaves every file as
// it was; and the look-alike lines of a listing never count as the daemon.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "../support/signal_child.hpp"
#include "control_fixture.hpp"
#include "ps_fake.hpp"
#include "velm/net.h"
#include "velm/servicectl.h"
#include "vlib/error.h"

using velmtest::ControlBox;
using velmtest::PsFailure;

namespace {

const std::vector<std::string> kNothing;

/* The files a query could rewrite or remove. */
const char *const kWatched[] = {"/etc/velminfo.conf", "/etc/resolv.conf", "/etc/dhcpc/resolv.conf",
                                "/etc/ppp/resolv.conf.pppoe"};

/* One query: the state in which the daemon runs (or its file would be acted on), the
 * call, the result a failed listing must give and the answer over a whole one. */
struct Query {
    const char *name;
    const char *settings;
    const char *listing;
    const char *file;  // a client's name-server list, or null
    int (*run)();
    int failed;
    int answered;
};

class DaemonQueries : public ControlBox {
protected:
    DaemonQueries()
    {
        Rc("S09DDNS.sh");
        Rc("S99ftpd.sh");
        Rc("S13velmrelayd.sh");
        Tool("/usr/sbin/adsl-start");
        Tool("/usr/sbin/adsl-stop");
        Tool("/usr/sbin/exportfs");
        box.LinkTool("/bin/cp", "cp");
        box.LinkTool("/usr/bin/diff", "diff");
        box.Write("/etc/resolv.conf", "nameserver\t192.168.1.1\n");
    }
    std::map<std::string, std::string> Files() const
    {
        std::map<std::string, std::string> files;
        for (const char *abs : kWatched)
            files[abs] = box.Exists(abs) ? box.Read(abs) : "<none>";
        return files;
    }
    /* Runs the query in its state and returns its result; the state goes again. */
    int Run(const Query &q, const velmtest::PsFailure *pFailure)
    {
        Settings(q.settings);
        Listing(q.listing);
        if (q.file)
            box.Write(q.file, "nameserver\t10.9.9.9\n");
        if (pFailure)
            velmtest::PsFail(box, *pFailure);
        before = Files();
        ClearOrder();
        const int ret = q.run();
        after = Files();
        if (q.file)
            unlink(box.Path(q.file).c_str());
        velmtest::PsInstall(box);
        return ret;
    }
    std::map<std::string, std::string> before, after;
};

const Query kQueries[] = {
    {"FTP running", "runftpd=\"yes\"\n", "  77 root  ftpd: accepting connections\n", nullptr,
     [] { return VELMServiceFTPIsRunning(); }, -1, 1},
    {"FTP status", "runftpd=\"yes\"\n", "", nullptr, [] { return VELMServiceFTPStatusGet(); }, -1, 0},
    {"PPPoE state, repaired", "pppoe_enable=\"yes\"\n", "", nullptr,
     [] { return VELMServicePPPoEIsRunning(1); }, -1, 0},
    {"PPPoE status", "pppoe_enable=\"yes\"\n", "", nullptr,
     [] { return VELMServicePPPoEStatusGet(); }, -1, 0},
    {"PPPoE off while connected", "pppoe_enable=\"no\"\n",
     "  901 root  /bin/sh /usr/sbin/adsl-connect\n", nullptr,
     [] { return VELMServicePPPoEIsRunning(0); }, -1, 0},
    {"DDNS stop", "", "  812 root  /usr/velm/sbin/ddnsd -c /etc/ddns.conf\n", nullptr,
     [] { return VELMServiceDDNSDaemonAction(1); }, -1, 1},
    {"DDNS reload", "", "  812 root  /usr/velm/sbin/ddnsd -c /etc/ddns.conf\n", nullptr,
     [] { return VELMServiceDDNSDaemonAction(4); }, -1, 1},
    {"DNS from the DHCP client", "dns_mode=\"auto\"\n", "", "/etc/dhcpc/resolv.conf",
     [] { return VLIBNetDNSUpdate(); }, -1, 0},
    {"DNS from the PPPoE client", "dns_mode=\"auto\"\npppoe_enable=\"yes\"\n",
     "  901 root  /bin/sh /usr/sbin/adsl-connect\n", "/etc/ppp/resolv.conf.pppoe",
     [] { return VLIBNetDNSUpdate(); }, -1, 0},
    {"NFS reload", "", "  412 root  [nfsd]\n", nullptr,
     [] { return VLIBNetService(VLIB_SERVICE_NFS, VLIB_SERVICE_RELOAD, nullptr); }, 0, 0x40000},
};

class DaemonQueriesFail : public DaemonQueries, public ::testing::WithParamInterface<PsFailure> {};

TEST_P(DaemonQueriesFail, FailAndChangeNothing)
{
    for (const Query &q : kQueries) {
        SCOPED_TRACE(q.name);
        EXPECT_EQ(Run(q, &GetParam()), q.failed);
        EXPECT_EQ(after, before) << "every setting byte for byte";
        EXPECT_EQ(Order(), kNothing) << "no script or tool run";
    }
}

INSTANTIATE_TEST_SUITE_P(Control, DaemonQueriesFail, ::testing::ValuesIn(velmtest::kPsFailures),
                         [](const auto &info) { return std::string(info.param.name); });

/* The same states over a listing that works: each query answers, so the failures above are
 * the listing's. */
TEST_F(DaemonQueries, TheSameQueriesAnswerOverAWholeListing)
{
    velmtest::SignalChild heartbeat, ddnsd;
    box.Write("/var/run/heartbeatd.pid", std::to_string(heartbeat.Pid()) + "\n");
    box.Write("/var/run/ddnsd.pid", std::to_string(ddnsd.Pid()) + "\n");
    for (const Query &q : kQueries) {
        SCOPED_TRACE(q.name);
        EXPECT_EQ(Run(q, nullptr), q.answered);
    }
}

/* Lines that mention a daemon's name but are no process of it: a user's editor or pager,
 * a start-up script, another daemon whose name holds it. */
TEST_F(DaemonQueries, LookAlikeLinesNeverCountAsTheDaemon)
{
    const char *const ftpLookAlikes[] = {"  31 root  sftpd: bob@internal-sftp\n",
                                         "  32 root  /bin/sh /usr/velm/etc/rc.d/S99ftpd.sh stop\n",
                                         "  33 root  /usr/bin/vsftpd\n",
                                         "  34 1024  vi /volume1/homes/bob/ftpd.txt\n",
                                         "  35 1024  ftpd\n"};
    Settings("runftpd=\"yes\"\n");
    for (const char *line : ftpLookAlikes) {
        SCOPED_TRACE(line);
        Listing(line);
        EXPECT_EQ(VELMServiceFTPIsRunning(), 0);
    }
    Listing("  36 root  ftpd: accepting connections\n");
    EXPECT_EQ(VELMServiceFTPIsRunning(), 1);

    /* Not connected, so the setting is repaired, and the stop never runs for a user's file. */
    Settings("pppoe_enable=\"yes\"\n");
    Listing("  41 1024  less /var/log/adsl-connect.log\n");
    EXPECT_EQ(VELMServicePPPoEIsRunning(1), 0);
    EXPECT_NE(box.Read("/etc/velminfo.conf").find("pppoe_enable=\"no\""), std::string::npos);
    ClearOrder();
    Listing("  42 root  less /var/log/adsl-connect.log\n");
    EXPECT_EQ(VELMServicePPPoEIsRunning(0), 0);
    EXPECT_EQ(Order(), kNothing) << "no connection to stop";

    Listing("  43 1024  /usr/velm/sbin/ddnsd\n  44 root  vi /usr/velm/sbin/ddnsd.conf\n");
    EXPECT_EQ(VELMServiceDDNSDaemonAction(1), 0);
    EXPECT_EQ(Order(), kNothing);
}

/* Settings that cannot be read say nothing of the DNS mode: the client's list is neither
 * installed nor removed. */
TEST_F(DaemonQueries, UnreadableSettingsFailTheNameServerUpdate)
{
    box.Write("/etc/dhcpc/resolv.conf", "nameserver\t10.9.9.9\n");
    unlink(box.Path("/etc/velminfo.conf").c_str());
    box.Mkdir("/etc/velminfo.conf");
    const auto before = Files();
    EXPECT_EQ(VLIBNetDNSUpdate(), -1);
    EXPECT_EQ(Files(), before);
    EXPECT_TRUE(box.Exists("/etc/dhcpc/resolv.conf"));
}

}  // namespace
