// The network backup service switch with fake start-up scripts.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fakes.hpp"
#include "files_fork.hpp"
#include "platform/clock.h"
#include "sandbox.hpp"
#include "velm/backup.h"
#include "vlib/error.h"
#include "vlib/filelock.h"

namespace {

using Lines = std::vector<std::string>;

// Drives the network backup switch with fake start-up scripts and sandboxed settings. The enabled
// query takes its answer from the settings file and depends on the settings lock, while the
// service call looks up supportssh in the defaults file and then runs the scripts, whose recorded
// arguments the tests compare. The fixture installs all three scripts but writes no defaults file,
// so a test that expects the service call to succeed has to write one first.
const std::string kRsync = "/usr/velm/etc/rc.d/S84rsyncd.sh";
const std::string kNetbkpd = "/usr/velm/etc/rc.d/S85velmnetbkpd.sh";
const std::string kSshd = "/usr/velm/etc/rc.d/S95sshd.sh";

class NetBkp : public ::testing::Test {
protected:
    NetBkp() : fakes(box)
    {
        box.Mkdir("/dev");
        std::filesystem::create_symlink("/dev/null", box.Path("/dev/null"));
        box.Mkdir("/tmp/lock");
        box.Write("/etc/velminfo.conf", "");
        for (const std::string &s : {kRsync, kNetbkpd, kSshd})
            fakes.Install(s);
    }
    void TearDown() override { PLATClockReal(); }

    velmtest::Sandbox box;
    velmtest::FakePrograms fakes;
};

TEST_F(NetBkp, EnabledIsRunnetbkpYesInAnyCase)
{
    struct Case {
        const char *settings;
        int enabled;
    } cases[] = {{"runnetbkp=\"Yes\"\n", 1}, {"runnetbkp=\"no\"\n", 0}, {"", 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.settings);
        box.Write("/etc/velminfo.conf", c.settings);
        EXPECT_EQ(VELMNetBkpIsEnabled(), c.enabled);
    }
    std::filesystem::remove(box.Path("/etc/velminfo.conf"));
    EXPECT_EQ(VELMNetBkpIsEnabled(), 0);
}

TEST_F(NetBkp, EnabledIsOffWhileAnotherProcessHoldsTheSettingsLock)
{
    box.Write("/etc/velminfo.conf", "runnetbkp=\"yes\"\n");
    // The query gives up only after at least 3000 ms of pauses, which are counted on the virtual
    // clock. The same file gives 1 once the lock is released, so the 0 is due to the lock and not
    // to the setting.
    PLATClockVirtual(0);
    velmtest::LockHolder other(VLIB_LOCK_VELMINFO | 6);
    ASSERT_TRUE(other.Held());
    EXPECT_EQ(VELMNetBkpIsEnabled(), 0);
    EXPECT_GE(PLATPauseTotalMs(), 3000u);
    other.Release();
    EXPECT_EQ(VELMNetBkpIsEnabled(), 1);
}

TEST_F(NetBkp, ServiceRunsTheDaemonsAndTheSshDaemonOnlyWithoutItsOwnService)
{
    // Action 1 stops and action 2 starts. With supportssh "yes" a stop leaves the ssh daemon
    // alone, with "no" it is stopped too, and a start gives it "restart" where the other two get
    // "start".
    struct Case {
        const char *defaults;
        int action;
        Lines rsync, sshd;
    } cases[] = {{"supportssh=\"yes\"\n", 1, {"stop"}, {}},
                 {"supportssh=\"no\"\n", 1, {"stop"}, {"stop"}},
                 {"supportssh=\"YES\"\n", 2, {"start"}, {"restart"}}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.defaults);
        box.Write("/etc.defaults/velminfo.conf", c.defaults);
        for (const std::string &s : {kRsync, kNetbkpd, kSshd})
            fakes.ClearCalls(s);
        EXPECT_EQ(VELMNetBkpService(c.action), 0);
        EXPECT_EQ(fakes.CallLines(kRsync), c.rsync);
        // Both backup daemons get the same argument, so one expected list serves for the two.
        EXPECT_EQ(fakes.CallLines(kNetbkpd), c.rsync);
        EXPECT_EQ(fakes.CallLines(kSshd), c.sshd);
    }
}

TEST_F(NetBkp, ServiceFailures)
{
    // An action other than 1 or 2 is refused before any script runs.
    EXPECT_EQ(VELMNetBkpService(3), -1);
    EXPECT_EQ(VLIBCErrGet(), 0x0D00);
    EXPECT_EQ(fakes.CallLines(kRsync), Lines{});
    EXPECT_EQ(VELMNetBkpService(1), -1) << "no supportssh";
    EXPECT_EQ(VLIBCErrGet(), 0x0A00);
    box.Write("/etc.defaults/velminfo.conf", "supportssh=\"no\"\n");
    fakes.Install(kNetbkpd, {{"*", "", 7, ""}});
    EXPECT_EQ(VELMNetBkpService(1), 0) << "a script's own status does not fail";
    std::filesystem::remove(box.Path(kRsync));
    // Drops the "stop" recorded by the call above, so that an empty list proves the start never
    // got this far.
    fakes.ClearCalls(kNetbkpd);
    EXPECT_EQ(VELMNetBkpService(2), -1);
    EXPECT_EQ(fakes.CallLines(kNetbkpd), Lines{}) << "stops at the first script that cannot run";
}

}  // namespace
