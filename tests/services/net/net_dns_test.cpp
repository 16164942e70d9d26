// The name-server settings: the static list and the DNS mode, and the installation of the
// chosen list as /etc/resolv.conf with the real cp and diff, a fake process listing and
// the relay daemon's script as a fake.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "fakes.hpp"
#include "platform/clock.h"
#include "sandbox.hpp"
#include "velm/net.h"
#include "vlib/error.h"
#include "vlib/szlist.h"

using velmtest::FakePrograms;
using velmtest::LogCapture;
using velmtest::Sandbox;

namespace {

const char kRelay[] = "/usr/velm/etc/rc.d/S13velmrelayd.sh";
// The tab and the final newline match the lines the library writes, and tests compare whole files
// with this text to show that nothing was replaced.
const char kOld[] = "nameserver\t192.168.1.1\n";

// Each test starts in auto mode with kOld installed and no DHCP client in the process listing, so
// a changed mode or file comes from the call under test.
class NetDns : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The lock file lock_host lives in this directory; the failure test opens it there to hold
        // the lock itself.
        sb.Mkdir("/tmp/lock");
        sb.Mkdir("/dev");
        // The link target is absolute, so writes to the sandbox's /dev/null reach the real device.
        EXPECT_EQ(symlink("/dev/null", sb.Path("/dev/null").c_str()), 0);
        sb.LinkTool("/bin/cp", "cp");
        sb.LinkTool("/usr/bin/diff", "diff");
        sb.Write("/etc/velminfo.conf", "dns_mode=\"auto\"\n");
        sb.Write("/etc/resolv.conf", kOld);
        fakes.Install("/bin/ps", {{"*", "  PID USER     COMMAND\n    1 root     /sbin/init\n", 0, ""}});
        fakes.Install(kRelay);
        PLATClockVirtual(1700000000);
    }
    void TearDown() override { PLATClockReal(); }

    // The 10 is the length of dns_mode=" with its quote. For dns_mode="auto" at the start of the
    // file the closing quote is at 14, so 14 - 10 - 0 = 4 characters are taken. A file without the
    // key gives an empty string.
    std::string Mode() const
    {
        std::string conf = sb.Read("/etc/velminfo.conf");
        size_t at = conf.find("dns_mode=\"");
        return at == std::string::npos ? "" : conf.substr(at + 10, conf.find('"', at + 10) - at - 10);
    }
    // The mask keeps the permission bits and drops the file type. A failed stat gives -1, which
    // equals no mode.
    int ModeBits(const std::string &abs) const
    {
        struct stat st;
        return stat(sb.Path(abs).c_str(), &st) == 0 ? (int)(st.st_mode & 07777) : -1;
    }
    /* Nothing but the settled files: no temporary file and no copy set aside. */
    void ExpectNoLeftovers() const
    {
        for (const std::string &name : sb.List("/etc"))
            EXPECT_TRUE(name == "velminfo.conf" || name == "resolv.conf" || name == "resolv.conf.static" ||
                        name == "dhcpc" || name == "ppp")
                << "left behind: " << name;
    }

    Sandbox sb;
    // Declared after sb because its initialiser takes sb: members are built in declaration order
    // and destroyed in reverse.
    FakePrograms fakes{sb};
};

TEST_F(NetDns, StaticServerIsAppliedOnceAndItsListConsumed)
{
    // The old file gets a tighter mode first, so the 0644 expected below cannot simply be left
    // over from it.
    chmod(sb.Path("/etc/resolv.conf").c_str(), 0600);
    ASSERT_EQ(VLIBNetDNSSet("fe80::1"), 0);
    EXPECT_EQ(Mode(), "static");
    EXPECT_EQ(sb.Read("/etc/resolv.conf"), "nameserver\tfe80::1\n");
    EXPECT_EQ(ModeBits("/etc/resolv.conf"), 0644);
    EXPECT_FALSE(sb.Exists("/etc/resolv.conf.static")) << "a static list is applied once";
    EXPECT_EQ(fakes.CallLines(kRelay), (std::vector<std::string>{"hup"}));
    ExpectNoLeftovers();

    /* Nothing left to apply: the file stays as it is. */
    sb.Write("/etc/resolv.conf", "nameserver\t10.9.9.9\n");
    // The hup of the first update is forgotten here; otherwise the check for no calls would see
    // it.
    fakes.ClearCalls(kRelay);
    EXPECT_EQ(VLIBNetDNSUpdate(), 0);
    EXPECT_EQ(sb.Read("/etc/resolv.conf"), "nameserver\t10.9.9.9\n");
    EXPECT_TRUE(fakes.CallLines(kRelay).empty());
}

TEST_F(NetDns, ListIsWrittenInOrderAndBadItemsRefused)
{
    PVLIB_SZLIST list = VLIBCSzListAlloc(512);
    ASSERT_NE(list, nullptr);
    for (const char *a : {"10.0.0.53", "2001:db8::53"})
        ASSERT_GE(VLIBCSzListPush(&list, a), 0);
    ASSERT_EQ(VLIBNetDNSListSet(list), 0);
    EXPECT_EQ(sb.Read("/etc/resolv.conf"), "nameserver\t10.0.0.53\nnameserver\t2001:db8::53\n");

    // File and mode go back to their start values, so a refused list that still wrote something
    // would show in the checks after the loop.
    sb.Write("/etc/resolv.conf", kOld);
    sb.Write("/etc/velminfo.conf", "dns_mode=\"auto\"\n");
    // Each bad item is pushed behind the two good servers and popped again, so one bad entry is
    // enough to refuse the whole list. The item with a newline would otherwise add a second
    // nameserver line to the file.
    for (const char *bad : {"", "1.2.3", "10.0.0.1\nnameserver 6.6.6.6", " 10.0.0.1"}) {
        ASSERT_GE(VLIBCSzListPush(&list, bad), 0);
        VLIBCErrSet(0);
        EXPECT_EQ(VLIBNetDNSListSet(list), -1) << bad;
        EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
        VLIBCSzListPop(list);
    }
    EXPECT_FALSE(sb.Exists("/etc/resolv.conf.static"));
    EXPECT_EQ(Mode(), "auto");
    EXPECT_EQ(sb.Read("/etc/resolv.conf"), kOld);
    // A list with no items is refused like a null one, so an empty list does not clear the
    // servers.
    VLIBCSzListReset(list);
    EXPECT_EQ(VLIBNetDNSListSet(list), -1);
    VLIBCSzListFree(list);
    EXPECT_EQ(VLIBNetDNSListSet(nullptr), -1);
    for (const char *bad : {"", "dns.example.com", "1.2.3.4 "})
        EXPECT_EQ(VLIBNetDNSSet(bad), -1) << bad;
    EXPECT_EQ(VLIBNetDNSSet(nullptr), -1);
}

TEST_F(NetDns, ModeIsStaticOrAuto)
{
    LogCapture log;
    EXPECT_EQ(VLIBNetDNSModeSet(nullptr), -1);
    // The message is matched letter by letter, so its wording and spelling are fixed by this test.
    EXPECT_TRUE(log.Contains("Invaild Argument (((void *)0) != szMode)=[0]")) << log.All();
    EXPECT_EQ(VLIBNetDNSModeSet("manual"), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
    EXPECT_EQ(Mode(), "auto");
    ASSERT_EQ(VLIBNetDNSModeSet("static"), 0) << "static without a list: nothing to apply";
    EXPECT_EQ(Mode(), "static");
    EXPECT_EQ(sb.Read("/etc/resolv.conf"), kOld);
}

TEST_F(NetDns, AutoModeTakesTheDhcpClientsListOnlyWhileItRuns)
{
    sb.Write("/etc/dhcpc/resolv.conf", "nameserver\t172.16.0.1\n");
    ASSERT_EQ(VLIBNetDNSUpdate(), 0);
    EXPECT_FALSE(sb.Exists("/etc/dhcpc/resolv.conf")) << "a list of a client that stopped goes";
    EXPECT_EQ(sb.Read("/etc/resolv.conf"), kOld);

    sb.Write("/etc/dhcpc/resolv.conf", "nameserver\t172.16.0.1\n");
    // Now the listing shows dhcpcd, and the same list that was deleted above is installed. Unlike
    // the static list, it stays in place after use.
    fakes.Install("/bin/ps", {{"*", "  PID USER     COMMAND\n  812 root     /sbin/dhcpcd eth0\n", 0, ""}});
    ASSERT_EQ(VLIBNetDNSUpdate(), 0);
    EXPECT_EQ(sb.Read("/etc/resolv.conf"), "nameserver\t172.16.0.1\n");
    EXPECT_TRUE(sb.Exists("/etc/dhcpc/resolv.conf"));
    ExpectNoLeftovers();
    /* A missing /etc/resolv.conf is simply written. */
    unlink(sb.Path("/etc/resolv.conf").c_str());
    ASSERT_EQ(VLIBNetDNSUpdate(), 0);
    EXPECT_EQ(sb.Read("/etc/resolv.conf"), "nameserver\t172.16.0.1\n");
}

TEST_F(NetDns, FailureKeepsTheOldFileAndTheStaticList)
{
    // The upper-case word still selects the static list: the update below tries to install it and
    // fails on cp.
    sb.Write("/etc/velminfo.conf", "dns_mode=\"STATIC\"\n");
    sb.Write("/etc/resolv.conf.static", "nameserver\t10.0.0.53\n");
    /* cp copies the old file aside but cannot copy the list. */
    sb.Script("/bin/cp", "case \"$2\" in *resolv.conf.static) exit 1;; esac\nexec cp \"$@\"\n");
    LogCapture log;
    EXPECT_EQ(VLIBNetDNSUpdate(), -1);
    EXPECT_TRUE(log.Contains("failed: ")) << log.All();
    EXPECT_EQ(sb.Read("/etc/resolv.conf"), kOld);
    EXPECT_EQ(sb.Read("/etc/resolv.conf.static"), "nameserver\t10.0.0.53\n")
        << "the user's servers are not lost";
    ExpectNoLeftovers();

    /* Another holder of the host lock: nothing is replaced, the list waits. */
    sb.LinkTool("/bin/cp", "cp");
    ASSERT_EQ(VLIBNetDNSUpdate(), 0) << "the list applies once cp works";
    sb.Write("/etc/resolv.conf.static", "nameserver\t10.0.0.54\n");
    // flock belongs to the open file, not to the process, so this descriptor keeps the library out
    // although both run in one process.
    int fd = open(sb.Path("/tmp/lock/lock_host").c_str(), O_RDONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(flock(fd, LOCK_EX), 0);
    log.Clear();
    EXPECT_EQ(VLIBNetDNSUpdate(), -1);
    EXPECT_TRUE(log.Contains("VLIBCFileLock failed.")) << log.All();
    EXPECT_EQ(sb.Read("/etc/resolv.conf"), "nameserver\t10.0.0.53\n");
    EXPECT_TRUE(sb.Exists("/etc/resolv.conf.static"));
    // Closing the only descriptor drops the lock, which the last update needs.
    close(fd);

    /* The same list as the installed file: nothing to do, and the list is consumed. */
    sb.Write("/etc/resolv.conf.static", "nameserver\t10.0.0.53\n");
    fakes.ClearCalls(kRelay);
    EXPECT_EQ(VLIBNetDNSUpdate(), 0);
    EXPECT_FALSE(sb.Exists("/etc/resolv.conf.static"));
    // The relay is told only of a changed file, so consuming an identical list sends it no hup.
    EXPECT_TRUE(fakes.CallLines(kRelay).empty());
}

}  // namespace
