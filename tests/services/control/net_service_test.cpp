// The service table walked by VLIBNetService on a sandbox: fake start-up scripts, real
// child processes standing in for daemons, real plugin programs and a real lock holder.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "../support/signal_child.hpp"
#include "control_fixture.hpp"
#include "files_fork.hpp"
#include "platform/clock.h"
#include "velm/servicectl.h"
#include "vlib/error.h"

using velmtest::ControlBox;
using velmtest::LockHolder;
using velmtest::SignalChild;

namespace {

using Lines = std::vector<std::string>;

// Each test calls VLIBNetService with a mask of services and an action (1 stop, 2 start, 3
// restart, 4 reload) and checks the result bits, the order log and the signals that reach real
// child processes. Mask bits and result bits are separate sets: mask 0x10 is answered with 0x8.
// The fixture installs a fake for each script listed here, so a script run by mistake shows up in
// the log instead of failing unseen. NetServicePlugin adds a plugin that records its environment
// and the state of the service lock.
const Lines kAllScripts = {
    "S81atalk.sh",      "S80samba.sh",        "S99ftpd.sh",         "S99sftpd.sh",
            "S86velmkvw.sh",
    "S66velmindexd.sh", "S97apache-sys.sh",   "S97apache-user.sh",  "S97apache-webdav.sh",
    "S55cupsd.sh",      "S56gcpd.sh",         "S04crond.sh",        "S77velmmkthumbd.sh",
    "S88velmmkflvd.sh", "S82surveillance.sh", "S83nfsd.sh",         "S99avahi.sh",
    "S13velmrelayd.sh", "S23velmlogd.sh",     "S78iscsitrg.sh",     "S11nslcd.sh",
    "S10slapd.sh",      "S02pppoerelay.sh",   "S20pgsql.sh",        "S21mysql.sh",
    "S84rsyncd.sh",     "S85velmnetbkpd.sh",  "S95sshd.sh",
};

class NetService : public ControlBox {
protected:
    NetService()
    {
        Rcs(kAllScripts);
        Tool("/usr/bin/killall");
        Tool("/usr/sbin/exportfs");
    }
    // Some tests turn on the virtual clock, which would otherwise stay on for later tests.
    void TearDown() override { PLATClockReal(); }

    /* The calls of one script, as its words. */
    Lines Words(const std::string &script) const
    {
        Lines words;
        for (const std::string &line : Order()) {
            // The name counts only at the start of the line and with the blank after it. From
            // "S81atalk.sh stop" the word "stop" is kept.
            if (line.rfind(script + " ", 0) == 0)
                words.push_back(line.substr(script.size() + 1));
        }
        return words;
    }
    /* Which scripts were called at all, in the order of their first call. */
    Lines Called() const
    {
        Lines names;
        for (const std::string &line : Order()) {
            std::string name = line.substr(0, line.find(' '));
            // Keeps the first call only, so a script that is stopped and started again appears
            // once, at the place of its stop.
            if (std::find(names.begin(), names.end(), name) == names.end())
                names.push_back(name);
        }
        return names;
    }
};

// The status is what the fake script exits with, and the words are what it must be called with, in
// order. Empty words mean that the row must not call the script at all.
struct RowCase {
    const char *name;
    unsigned int mask;
    int action;
    const char *script;
    int status;
    Lines words;
    int result;
};

// Rows differ in how they treat a failing script: AFP reports a start that exits with 1 but not a
// stop, while SMB reports both. Some rows restart with one word and others with a stop and then a
// start, and there the start follows even when the stop exits with 1.
TEST_F(NetService, EachRowRunsItsWordsAndReportsItsResultBit)
{
    const RowCase cases[] = {
        {"AFP stop exit 0", 0x1, 1, "S81atalk.sh", 0, {"stop"}, 0x1},
        {"AFP stop exit 1", 0x1, 1, "S81atalk.sh", 1, {"stop"}, 0},
        {"AFP start fails, still reported", 0x1, 2, "S81atalk.sh", 1, {"start"}, 0x1},
        {"AFP restart exit 0", 0x1, 3, "S81atalk.sh", 0, {"stop", "start"}, 0x1},
        {"AFP restart exit 1", 0x1, 3, "S81atalk.sh", 1, {"stop", "start"}, 0},
        {"SMB stop exit 1", 0x4, 1, "S80samba.sh", 1, {"stop"}, 0x4},
        {"SMB restart exit 1", 0x4, 3, "S80samba.sh", 1, {"stop", "start"}, 0x4},
        {"FTP restart", 0x10, 3, "S99ftpd.sh", 3, {"restart"}, 0x8},
        {"kvw reload restarts", 0x2, 4, "S86velmkvw.sh", 0, {"restart"}, 0x100},
        {"index reload restarts", 0x1000, 4, "S66velmindexd.sh", 0, {"restart"}, 0x2000},
        {"system web stop", 0x80000000u, 1, "S97apache-sys.sh", 1, {"stop"}, 0x200},
        {"user web start", 0x40, 2, "S97apache-user.sh", 0, {"start"}, 0x200},
        {"WebDAV restart", 0x400000, 3, "S97apache-webdav.sh", 0, {"restart"}, 0x200},
        {"crond restart", 0x8, 3, "S04crond.sh", 1, {"stop", "start"}, 0x4000},
        {"thumbnails restart", 0x80, 3, "S77velmmkthumbd.sh", 0, {"stop", "start"}, 0x8000},
        {"thumbnails reload", 0x80, 4, "S77velmmkthumbd.sh", 0, {}, 0},
        {"video conversion start", 0x4000, 2, "S88velmmkflvd.sh", 0, {"start"}, 0x20000},
        {"surveillance restart", 0x2000, 3, "S82surveillance.sh", 0, {"stop", "start"}, 0x10000},
        {"NFS restart", 0x8000, 3, "S83nfsd.sh", 0, {"restart"}, 0x40000},
        {"avahi restart", 0x20000, 3, "S99avahi.sh", 0, {"restart"}, 0x80000},
        {"avahi reload", 0x20000, 4, "S99avahi.sh", 0, {}, 0},
        {"relay reload", 0x40000, 4, "S13velmrelayd.sh", 0, {"hup"}, 0x100000},
        {"log stop exit 1", 0x80000, 1, "S23velmlogd.sh", 1, {"stop"}, 0},
        {"log start exit 0", 0x80000, 2, "S23velmlogd.sh", 0, {"start"}, 0x200000},
        {"iSCSI stop", 0x100000, 1, "S78iscsitrg.sh", 2, {"stop"}, 0x400000},
        {"LDAP client restart", 0x800000, 3, "S11nslcd.sh", 0, {"restart"}, 0x1000000},
        {"LDAP server start", 0x2000000, 2, "S10slapd.sh", 0, {"start"}, 0x8000000},
        {"PPPoE relay stop", 0x200000, 1, "S02pppoerelay.sh", 0, {"stop"}, 0x800000},
        {"printing reload", 0x400, 4, "S55cupsd.sh", 0, {"reload"}, 0x800},
        {"SFTP restart", 0x4000000, 3, "S99sftpd.sh", 1, {"restart"}, 0x10000000},
    };
    for (const RowCase &c : cases) {
        SCOPED_TRACE(c.name);
        Rc(c.script, c.status);
        ClearOrder();
        EXPECT_EQ(VLIBNetService(c.mask, c.action, nullptr), c.result);
        EXPECT_EQ(Words(c.script), c.words);
        // Puts exit 0 back, because a case sets the status of its own script only while a row may
        // run others too, as printing does.
        Rc(c.script);
    }
}

// Of the three rows asked for, crond and avahi have no script, so only the thumbnail bit 0x8000
// comes back. The error stays set although that row worked, which is how a caller learns of a
// partial failure.
TEST_F(NetService, ScriptThatCannotRunIsNotReportedAndTheWalkGoesOn)
{
    std::filesystem::remove(box.Path(std::string(velmtest::kRcDir) + "S04crond.sh"));
    std::filesystem::remove(box.Path(std::string(velmtest::kRcDir) + "S99avahi.sh"));
    EXPECT_EQ(VLIBNetService(0x8 | 0x80 | 0x20000, 3, nullptr), 0x8000);
    EXPECT_EQ(VLIBCErrGet(), 0x2A00);
    EXPECT_EQ(Order(), (Lines{"S77velmmkthumbd.sh stop", "S77velmmkthumbd.sh start"}));
    // A chained restart whose stop could not run does not start.
    Rc("S04crond.sh");
    // The stop kills its own shell, so it ends by a signal and has no exit status. That counts as
    // not having run, unlike a stop that exits with 1, after which the start still follows.
    fakes.Install(std::string(velmtest::kRcDir) + "S04crond.sh",
                  {{"stop", "", 0, "kill -9 $$"}, {"*", "", 0, ""}});
    ClearOrder();
    EXPECT_EQ(VLIBNetService(0x8, 3, nullptr), 0);
    // This fake writes nothing to the order log, so its own call list is asked. With "stop" as the
    // last call, no start came after it.
    EXPECT_EQ(fakes.CallLines(std::string(velmtest::kRcDir) + "S04crond.sh").back(), "stop");
}

// Both scripts are called in every case, so a failure of the first must not keep the second from
// running. Both have to fail before the bit 0x800 is lost.
TEST_F(NetService, PrintingTellsBothDaemonsAndReportsWhenEitherSucceeds)
{
    struct Case {
        int cups, gcp, result;
    } cases[] = {{0, 1, 0x800}, {1, 0, 0x800}, {1, 1, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.cups) + "/" + std::to_string(c.gcp));
        Rc("S55cupsd.sh", c.cups);
        Rc("S56gcpd.sh", c.gcp);
        ClearOrder();
        EXPECT_EQ(VLIBNetService(0x400, 1, nullptr), c.result);
        EXPECT_EQ(Order(), (Lines{"S55cupsd.sh stop", "S56gcpd.sh stop"}));
    }
}

TEST_F(NetService, RowsAreWalkedInTheTablesOrder)
{
    // Every bit is set but two: 0x20 would take over several of these rows as a group, and 0x100
    // has rules of its own, tested separately. Bits without a row add nothing to the result.
    EXPECT_EQ(VLIBNetService(0xffffffffu & ~0x20u & ~0x100u, 1, nullptr), 0x1 | 0x4 | 0x8 | 0x10000000 |
              0x100 | 0x1000 | 0x2000 | 0x200 | 0x40 | 0x800 | 0x4000 | 0x8000 | 0x20000 |
              0x10000 | 0x40000 | 0x80000 | 0x100000 | 0x200000 | 0x400000 | 0x1000000 |
              0x8000000 | 0x800000);
    EXPECT_EQ(Called(), (Lines{"S81atalk.sh", "S80samba.sh", "S99ftpd.sh", "S99sftpd.sh", "S86velmkvw.sh",
                               "S66velmindexd.sh", "S97apache-sys.sh", "S97apache-user.sh",
                               "S97apache-webdav.sh", "S55cupsd.sh", "S56gcpd.sh", "S04crond.sh",
                               "S77velmmkthumbd.sh", "S88velmmkflvd.sh", "S82surveillance.sh",
                               "S83nfsd.sh", "S99avahi.sh", "S13velmrelayd.sh", "S23velmlogd.sh",
                               "S78iscsitrg.sh", "S11nslcd.sh", "S10slapd.sh",
                               "S02pppoerelay.sh"}));
}

// The databases stop last and start first, so the services around them never run without them. A
// restart takes the other four down, restarts both databases and brings the four up again in
// reverse order.
TEST_F(NetService, ApplicationGroupOrderPerAction)
{
    const int all = 0x10000 | 0x100 | 0x2000 | 0x200000 | 0x20 | 0x10;
    struct Case {
        int action;
        Lines order;
        int result;
    } cases[] = {
        {1,
         {"S82surveillance.sh stop", "S86velmkvw.sh stop", "S66velmindexd.sh stop",
          "S23velmlogd.sh stop", "S20pgsql.sh stop", "S21mysql.sh stop"},
         all},
        {2,
         {"S20pgsql.sh start", "S21mysql.sh start", "S23velmlogd.sh start",
          "S66velmindexd.sh start", "S86velmkvw.sh start", "S82surveillance.sh start"},
         all},
        {3,
         {"S82surveillance.sh stop", "S86velmkvw.sh stop", "S66velmindexd.sh stop",
          "S23velmlogd.sh stop", "S20pgsql.sh restart", "S21mysql.sh restart",
          "S23velmlogd.sh start", "S66velmindexd.sh start", "S86velmkvw.sh start",
          "S82surveillance.sh start"},
         all},
    };
    for (const Case &c : cases) {
        // Runs a restart a second time as action 4, since a reload of the group must do exactly
        // the same. For stop and start the pair just repeats the action.
        for (int action : {c.action, c.action == 3 ? 4 : c.action}) {
            SCOPED_TRACE(action);
            ClearOrder();
            EXPECT_EQ(VLIBNetService(0x20, action, nullptr), c.result);
            EXPECT_EQ(Order(), c.order);
        }
    }
    // The group reports a script that ran, whatever its status.
    Rc("S21mysql.sh", 1);
    std::filesystem::remove(box.Path(std::string(velmtest::kRcDir) + "S20pgsql.sh"));
    // Only 0x20 is missing, the bit of the script that was removed. The other database script
    // exits with 1 and keeps its 0x10.
    EXPECT_EQ(VLIBNetService(0x20, 1, nullptr), all & ~0x20);
}

TEST_F(NetService, RowsOfTheGroupAreSkippedWhenTheGroupIsSet)
{
    // 0x22 is the group bit 0x20 plus the row bit 0x2 of S86velmkvw.sh, which belongs to the
    // group. Without the skip the script would be stopped twice, and Words would hold two entries.
    EXPECT_EQ(VLIBNetService(0x22, 1, nullptr), 0x10000 | 0x100 | 0x2000 | 0x200000 | 0x20 | 0x10);
    EXPECT_EQ(Words("S86velmkvw.sh"), Lines{"stop"});
    ClearOrder();
    // On its own a stop with 0x800 reports 0x1000, as the next test shows. That bit is absent
    // here, so rows of the group that run no script are skipped as well.
    EXPECT_EQ(VLIBNetService(0x20 | 0x800 | 0x200 | 0x1000 | 0x2000, 1, nullptr),
              0x10000 | 0x100 | 0x2000 | 0x200000 | 0x20 | 0x10);
    EXPECT_EQ(Words("S66velmindexd.sh"), Lines{"stop"});
    EXPECT_EQ(Words("S82surveillance.sh"), Lines{"stop"});
}

// A result bit does not prove that a script ran: 0x800 reports 0x1000 and a start of 0x200 reports
// 0x40, both with an empty log. The other masks report nothing for the action given.
TEST_F(NetService, RowsThatRunNothing)
{
    struct Case {
        unsigned int mask;
        int action, result;
    } cases[] = {{0x800, 1, 0x1000}, {0x800, 4, 0x1000}, {0x200, 2, 0x40}, {0x200, 3, 0},
                 {0x10000, 2, 0},    {0x1000000, 3, 0},  {0x8000000, 1, 0}, {0x70000000, 2, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.mask << " action " << c.action);
        EXPECT_EQ(VLIBNetService(c.mask, c.action, nullptr), c.result);
    }
    EXPECT_EQ(Order(), Lines{});
}

// The result is 0 for both actions, so only the files show the difference. The start goes first,
// because the stop removes what it has to leave alone.
TEST_F(NetService, RecoveryFlagsAreDeletedOnStopOnly)
{
    box.Write("/tmp/do_recover.chk", "1");
    box.Write("/tmp/do_recover_status.chk", "1");
    EXPECT_EQ(VLIBNetService(0x10000, 2, nullptr), 0);
    EXPECT_TRUE(box.Exists("/tmp/do_recover.chk"));
    EXPECT_EQ(VLIBNetService(0x10000, 1, nullptr), 0);
    EXPECT_FALSE(box.Exists("/tmp/do_recover.chk"));
    EXPECT_FALSE(box.Exists("/tmp/do_recover_status.chk"));
}

// All three daemons get a HUP, and winbindd only because domainjoined is set; "YES" shows that
// case does not matter. The pid files have no newline at the end, which must not matter either.
TEST_F(NetService, SmbReloadSignalsTheSambaDaemonsByTheirPidFiles)
{
    SignalChild nmbd, smbd, winbindd;
    box.Write("/var/run/nmbd.pid", std::to_string(nmbd.Pid()));
    box.Write("/var/run/smbd.pid", std::to_string(smbd.Pid()));
    box.Write("/var/run/winbindd.pid", std::to_string(winbindd.Pid()));
    Settings("runsamba=\"yes\"\ndomainjoined=\"YES\"\n");
    EXPECT_EQ(VLIBNetService(0x4, 4, nullptr), 0x4);
    EXPECT_EQ(nmbd.FirstSignal(), SIGHUP);
    EXPECT_EQ(smbd.FirstSignal(), SIGHUP);
    EXPECT_EQ(winbindd.FirstSignal(), SIGHUP);
    EXPECT_EQ(Order(), Lines{}) << "a reload runs no script";
}

// The winbindd child can be signalled in both halves, so the settings alone must keep it from
// being told. In the first half smbd.pid names process 1, which is refused, and nmbd has no pid
// file.
TEST_F(NetService, SmbReloadWithoutADaemonToSignalIsNotReported)
{
    SignalChild winbindd;
    box.Write("/var/run/winbindd.pid", std::to_string(winbindd.Pid()));
    box.Write("/var/run/smbd.pid", "1\n");
    Settings("runsamba=\"yes\"\ndomainjoined=\"no\"\n");
    EXPECT_EQ(VLIBNetService(0x4, 4, nullptr), 0) << "winbindd only when joined; pid 1 never";
    Settings("runsamba=\"no\"\ndomainjoined=\"yes\"\n");
    EXPECT_EQ(VLIBNetService(0x4, 4, nullptr), 0) << "Samba off";
    // FirstSignal reports the earliest signal, so a HUP from either call would show up here in
    // place of SIGUSR1.
    EXPECT_EQ(winbindd.FirstSignal(), SIGUSR1) << "no HUP reached it";
}

// The return value is ignored on purpose: the cache goes after a reload too, although no Samba
// daemon has a pid file here. Only the file with the webfm.domain.validshare prefix is removed,
// and its neighbour stays.
TEST_F(NetService, DomainShareCacheIsDroppedAfterEverySmbActionButAStop)
{
    for (int action : {1, 2, 3, 4}) {
        SCOPED_TRACE(action);
        box.Write("/tmp/webfm/webfm.domain.validshare.alice", "x");
        box.Write("/tmp/webfm/other", "x");
        VLIBNetService(0x4, action, nullptr);
        EXPECT_EQ(box.Exists("/tmp/webfm/webfm.domain.validshare.alice"), action == 1);
        EXPECT_TRUE(box.Exists("/tmp/webfm/other"));
    }
}

// Three things are needed for the bit: a transport in afpd.conf, an afpd that can be signalled and
// a killall that succeeds for papd. One transport is enough, as -tcp together with -noddp shows.
TEST_F(NetService, AfpReloadNeedsATransportAndARunningDaemon)
{
    SignalChild afpd;
    box.Write("/var/run/afpd.pid", std::to_string(afpd.Pid()));
    Settings("runafp=\"yes\"\n");
    box.Write("/usr/velm/etc/afpd.conf", "- -notcp -nodd\n");
    EXPECT_EQ(VLIBNetService(0x1, 4, nullptr), 0);
    EXPECT_EQ(Order(), Lines{}) << "no transport enabled";
    box.Write("/usr/velm/etc/afpd.conf", "- -tcp -noddp\n");
    EXPECT_EQ(VLIBNetService(0x1, 4, nullptr), 0x1);
    EXPECT_EQ(afpd.FirstSignal(), SIGHUP);
    EXPECT_EQ(Order(), Lines{"killall -HUP papd"});
    Tool("/usr/bin/killall", 1);
    // A new child is needed because the first one has already reported its signal.
    SignalChild afpd2;
    box.Write("/var/run/afpd.pid", std::to_string(afpd2.Pid()));
    EXPECT_EQ(VLIBNetService(0x1, 4, nullptr), 0) << "papd not told";
}

// With the service off, neither tool runs, but the answers differ: FTP gives 0 and NFS still gives
// 0x40000. For NFS the bit alone therefore does not tell whether exportfs was run.
TEST_F(NetService, FtpAndNfsReloadsRunTheirToolOnlyWhileTheServiceIsOn)
{
    struct Case {
        const char *name;
        unsigned int mask;
        int resultOff, resultOn;
        const char *call;
    } cases[] = {{"FTP, off reports nothing", 0x10, 0, 0x8, "killall -HUP ftpd"},
                 {"NFS, no nfsd still reported", 0x8000, 0x40000, 0x40000, "exportfs -ar"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Settings("");
        Listing("");
        ClearOrder();
        EXPECT_EQ(VLIBNetService(c.mask, 4, nullptr), c.resultOff);
        EXPECT_EQ(Order(), Lines{});
        // Turns both services on whichever case is running: FTP goes by its setting here and NFS
        // by the nfsd line in the listing. The single expected call shows that the mask still
        // selects just one of them.
        Settings("runftpd=\"yes\"\n");
        Listing("  412 root     [nfsd]\n");
        EXPECT_EQ(VLIBNetService(c.mask, 4, nullptr), c.resultOn);
        EXPECT_EQ(Order(), Lines{c.call});
    }
}

// Each service is asked twice, first without its pid file and then with it, so the bit depends on
// a process having been signalled. The three web servers share the result bit 0x200 but have a pid
// file each.
TEST_F(NetService, WebAndCronReloadsSignalThePidFilesProcess)
{
    struct Case {
        unsigned int mask;
        const char *pidFile;
        int result;
    } cases[] = {{0x80000000u, "/var/run/httpd-sys.pid", 0x200},
                 {0x40, "/var/run/httpd-user.pid", 0x200},
                 {0x400000, "/var/run/httpd-webdav.pid", 0x200},
                 {0x8, "/var/run/crond.pid", 0x4000}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.pidFile);
        EXPECT_EQ(VLIBNetService(c.mask, 4, nullptr), 0) << "no pid file";
        SignalChild daemon;
        box.Write(c.pidFile, std::to_string(daemon.Pid()) + "\n");
        EXPECT_EQ(VLIBNetService(c.mask, 4, nullptr), c.result);
        EXPECT_EQ(daemon.FirstSignal(), SIGHUP);
    }
    EXPECT_EQ(Order(), Lines{});
    std::filesystem::remove(box.Path("/var/run/crond.pid"));
    // A folder can be opened for reading but not read, so the reload has to treat it like a
    // missing pid file.
    box.Mkdir("/var/run/crond.pid");
    EXPECT_EQ(VLIBNetService(0x8, 4, nullptr), 0) << "a folder is no pid file";
}

// A stop cancels the running tasks even when the service is off, but then runs no script and
// reports 0. With runnetbkp set, stop and start run both scripts in the same order and report
// 0x80. A start cancels nothing, and a restart of this row does nothing at all.
TEST_F(NetService, NetworkBackupStopCancelsTasksAndStopsWhenEnabled)
{
    Tool("/usr/velm/bin/backup_taskcancel_all");
    Defaults("supportssh=\"yes\"\n");
    EXPECT_EQ(VLIBNetService(0x100, 1, nullptr), 0);
    EXPECT_EQ(Order(), Lines{"backup_taskcancel_all "}) << "service off";
    Settings("runnetbkp=\"yes\"\n");
    ClearOrder();
    EXPECT_EQ(VLIBNetService(0x100, 1, nullptr), 0x80);
    EXPECT_EQ(Order(), (Lines{"backup_taskcancel_all ", "S84rsyncd.sh stop",
                              "S85velmnetbkpd.sh stop"}));
    ClearOrder();
    EXPECT_EQ(VLIBNetService(0x100, 2, nullptr), 0x80);
    EXPECT_EQ(Order(), (Lines{"S84rsyncd.sh start", "S85velmnetbkpd.sh start"}));
    ClearOrder();
    EXPECT_EQ(VLIBNetService(0x100, 3, nullptr), 0);
    EXPECT_EQ(Order(), Lines{});
}

// An empty mask is an error, and an event without change flags does not help because it adds no
// services. An action outside 1 to 4 is not an error: it gives 0 even with every mask bit set.
TEST_F(NetService, BadArgumentsRunNothing)
{
    VLIB_NET_SERVICE_EVENT event = {};
    EXPECT_EQ(VLIBNetService(0, 2, nullptr), -1);
    EXPECT_EQ(VLIBCErrGet(), 0x0D00);
    // Without this the second check of 0x0D00 could pass on the error left by the first call.
    VLIBCErrSet(0);
    EXPECT_EQ(VLIBNetService(0, 2, &event), -1);
    EXPECT_EQ(VLIBCErrGet(), 0x0D00);
    EXPECT_EQ(VLIBNetService(0xffffffffu, 5, nullptr), 0) << "an action outside 1 to 4";
    EXPECT_EQ(VLIBNetService(0xffffffffu, 0, nullptr), 0);
    EXPECT_EQ(Order(), Lines{});
}

// The mask is 0, so every script called was chosen by the change flags. The MTU flag brings in the
// application group, which is why its scripts appear together, in the group's stop order, ahead of
// the web servers.
TEST_F(NetService, ChangeFlagsWidenTheMask)
{
    VLIB_NET_SERVICE_EVENT event = {};
    struct Case {
        int flags;
        Lines called;
    } cases[] = {
        {VLIB_NET_CHANGE_HOSTNAME,
         {"S81atalk.sh", "S80samba.sh", "S99avahi.sh", "S02pppoerelay.sh"}},
        {VLIB_NET_CHANGE_IP,
         {"S81atalk.sh", "S80samba.sh", "S99ftpd.sh", "S99avahi.sh", "S13velmrelayd.sh",
          "S78iscsitrg.sh", "S02pppoerelay.sh"}},
        {VLIB_NET_CHANGE_MTU,
         {"S81atalk.sh", "S80samba.sh", "S99ftpd.sh", "S99sftpd.sh", "S82surveillance.sh",
          "S86velmkvw.sh",
          "S66velmindexd.sh", "S23velmlogd.sh", "S20pgsql.sh", "S21mysql.sh",
          "S97apache-user.sh", "S97apache-webdav.sh", "S55cupsd.sh", "S56gcpd.sh",
          "S04crond.sh", "S77velmmkthumbd.sh", "S88velmmkflvd.sh", "S83nfsd.sh", "S99avahi.sh",
          "S13velmrelayd.sh", "S78iscsitrg.sh", "S02pppoerelay.sh"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.flags);
        event.changeFlags = c.flags;
        // Clearing here also means that the log holds only the MTU case once the loop ends, and
        // that is the case the check of S86velmkvw.sh below looks at.
        ClearOrder();
        EXPECT_GT(VLIBNetService(0, 3, &event), 0);
        EXPECT_EQ(Called(), c.called);
    }
    // Through the group kvw is stopped and started, never restarted by its own row.
    EXPECT_EQ(Words("S86velmkvw.sh"), (Lines{"stop", "start"}));
    EXPECT_EQ(event.result, 0) << "the caller's record is not written";
}

// The upper limit of 6000 ms shows that there is a single wait of five seconds, not one for each
// service. The same mask works once the lock is released, so the -1 came from the lock alone.
TEST_F(NetService, HeldServiceLockGivesMinusOneAfterFiveSecondsAndRunsNothing)
{
    PLATClockVirtual(0);
    LockHolder other(0x1000000 | 6);
    ASSERT_TRUE(other.Held());
    VLIB_NET_SERVICE_EVENT event = {};
    event.changeFlags = VLIB_NET_CHANGE_IP;
    EXPECT_EQ(VLIBNetService(0x4, 2, &event), -1);
    EXPECT_GE(PLATPauseTotalMs(), 5000u);
    EXPECT_LT(PLATPauseTotalMs(), 6000u);
    EXPECT_EQ(Order(), Lines{});
    other.Release();
    EXPECT_EQ(VLIBNetService(0x4, 2, nullptr), 0x4);
}

class NetServicePlugin : public NetService {
protected:
    // The owner check cannot be met when the tests run as an ordinary user, so they are skipped
    // and not failed. Skipping in SetUp also keeps the test body from running.
    void SetUp() override
    {
        if (geteuid() != 0)
            GTEST_SKIP() << "plugins run only when the superuser owns them";
        std::string out = box.Path("/out");
        std::string lock = box.Path("/tmp/lock/lock_srvmgr");
        box.Mkdir("/out");
        // The plugin first answers the version query and leaves. Otherwise its argument, such as
        // --pre, names the file it writes. The variables are sorted so that the text can be
        // compared, and flock -n fails at once when the lock is taken, which gives "held".
        box.Script("/usr/libexec/service/recorder",
                   "[ \"$1\" = --sdk-mod-ver ] && echo 1.0 && exit 0\n"
                   "stage=${1#--}\n"
                   "env | grep -E '^(SERVICE_|RESULT=)' | sort > " + out + "/$stage\n"
                   "if flock -n " + lock + " true; then echo free; else echo held; fi > " +
                       out + "/$stage.lock\n");
        chmod(box.Path("/usr/libexec/service/recorder").c_str(), 0755);
    }
};

// The 99 in the event must not reach the plugins, which see the action passed to the call. The
// first stage gets RESULT=0 because nothing has run yet, and the last gets the finished result.
// One script is removed so that an error is pending, and the last stage must not disturb it.
TEST_F(NetServicePlugin, PluginsSeeTheChangeAndTheLockHeldOnlyBeforeTheActions)
{
    VLIB_NET_SERVICE_EVENT event = {};
    event.changeFlags = VLIB_NET_CHANGE_HOSTNAME;
    event.daemonAction = 99;
    std::filesystem::remove(box.Path(std::string(velmtest::kRcDir) + "S02pppoerelay.sh"));
    int result = VLIBNetService(0, 3, &event);
    EXPECT_EQ(result, 0x1 | 0x4 | 0x80000);
    EXPECT_EQ(VLIBCErrGet(), 0x2A00) << "the actions' error, not the plugins'";
    EXPECT_EQ(box.Read("/out/pre"), "RESULT=0\nSERVICE_DAEMON_ACTION=3\nSERVICE_HOSTNAME_CHANGE=1\n"
                                    "SERVICE_IP_CHANGE=0\nSERVICE_MTU_CHANGE=0\n");
    EXPECT_EQ(box.Read("/out/post"), "RESULT=" + std::to_string(result) +
                                         "\nSERVICE_DAEMON_ACTION=3\nSERVICE_HOSTNAME_CHANGE=1\n"
                                         "SERVICE_IP_CHANGE=0\nSERVICE_MTU_CHANGE=0\n");
    EXPECT_EQ(box.Read("/out/pre.lock"), "held\n");
    EXPECT_EQ(box.Read("/out/post.lock"), "free\n");
}

// Two ways to run no plugin: without an event the services are still acted on, and with the lock
// held the call gives up before the first stage, so neither stage leaves a file.
TEST_F(NetServicePlugin, NoPluginRunsWithoutAnEventOrWhenTheLockIsHeld)
{
    EXPECT_EQ(VLIBNetService(0x4, 2, nullptr), 0x4);
    EXPECT_FALSE(box.Exists("/out/pre"));
    PLATClockVirtual(0);
    LockHolder other(0x1000000 | 6);
    ASSERT_TRUE(other.Held());
    VLIB_NET_SERVICE_EVENT event = {};
    event.changeFlags = VLIB_NET_CHANGE_MTU;
    EXPECT_EQ(VLIBNetService(0, 2, &event), -1);
    EXPECT_FALSE(box.Exists("/out/pre"));
    EXPECT_FALSE(box.Exists("/out/post"));
}

// FTP is on by its setting and NFS by the nfsd line, so both tools run. The result joins the bits
// of FTP, SFTP and NFS: 0x8, 0x10000000 and 0x40000.
TEST_F(NetService, FileShareReloadActsOnTheFileServices)
{
    Settings("runftpd=\"yes\"\n");
    Listing("  412 root     [nfsd]\n");
    Tool("/usr/velm/bin/velmsshdutils");
    EXPECT_EQ(VELMServiceFileShareReload(), 0x8 | 0x10000000 | 0x40000);
    EXPECT_EQ(Order(), (Lines{"killall -HUP ftpd", "velmsshdutils --hup sftpd", "exportfs -ar"}));
}

// Each action is one word to the script, so a restart is not split into a stop and a start. Once
// the script is gone the bit is no longer reported.
TEST_F(NetService, SftpRowUsesTheSftpServiceActions)
{
    struct Case {
        int action;
        Lines order;
    } cases[] = {{1, {"S99sftpd.sh stop"}}, {2, {"S99sftpd.sh start"}}, {3, {"S99sftpd.sh restart"}}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.action);
        ClearOrder();
        EXPECT_EQ(VLIBNetService(0x4000000, c.action, nullptr), 0x10000000);
        EXPECT_EQ(Order(), c.order);
    }
    std::filesystem::remove(box.Path(std::string(velmtest::kRcDir) + "S99sftpd.sh"));
    EXPECT_EQ(VLIBNetService(0x4000000, 2, nullptr), 0);
}

}  // namespace
