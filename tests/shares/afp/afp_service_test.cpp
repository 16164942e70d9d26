// What the service control asks about the AFP file service.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <string>

#include "../../services/support/signal_child.hpp"
#include "files_fork.hpp"
#include "platform/clock.h"
#include "sandbox.hpp"
#include "velm/afp.h"
#include "vlib/error.h"

namespace {

// Runs the AFP service queries against files in a sandbox and checks the values they return. Each
// test writes the configuration or pid file it needs, calls the query, and reads the error code
// straight after a failure. The fixture first makes the lock folder and an empty settings file,
// and its teardown puts the real clock back because one test switches to virtual time.
class Afp : public ::testing::Test {
protected:
    Afp()
    {
        box.Mkdir("/tmp/lock");
        box.Write("/etc/velminfo.conf", "");
    }
    void TearDown() override { PLATClockReal(); }
    velmtest::Sandbox box;
};

TEST_F(Afp, TransportsComeFromTheFirstLineOfAfpdConf)
{
    // The result adds 1 for -tcp and 2 for -ddp, so "- -tcp -ddp -other" gives 3 and the two -no
    // forms give 0. A first line that settles only one transport gives -1, and so does an empty
    // first line with a full one below it.
    struct Case {
        const char *conf;
        int result;
    } cases[] = {{"- -tcp -noddp\n", 1},         {"- -notcp -ddp\n", 2},
                 {"- -tcp -ddp -other\n", 3},    {"  -\t-notcp   -noddp\n", 0},
                 {"- -tcp\n", -1},               {"", -1},
                 {"\n- -tcp -ddp\n", -1},        {"- -tcp -ddp", 3}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.conf);
        box.Write("/usr/velm/etc/afpd.conf", c.conf);
        EXPECT_EQ(VELMAFPUtilQueryNetwork(), c.result);
    }
    std::filesystem::remove(box.Path("/usr/velm/etc/afpd.conf"));
    EXPECT_EQ(VELMAFPUtilQueryNetwork(), -1);
    EXPECT_EQ(VLIBCErrGet(), 0x0900);
}

TEST_F(Afp, QueryFailsWhileTheAppleLockIsHeldExclusively)
{
    box.Write("/usr/velm/etc/afpd.conf", "- -tcp -ddp\n");
    PLATClockVirtual(0);
    velmtest::LockHolder other(0x1000 | 6);
    ASSERT_TRUE(other.Held());
    EXPECT_EQ(VELMAFPUtilQueryNetwork(), -1);
    EXPECT_EQ(VLIBCErrGet(), 0x0400);
    other.Release();
    EXPECT_EQ(VELMAFPUtilQueryNetwork(), 3);
}

TEST_F(Afp, RunningNeedsTheSettingAndALiveDaemon)
{
    velmtest::SignalChild afpd;
    box.Write("/var/run/afpd.pid", std::to_string(afpd.Pid()));
    struct Case {
        const char *settings;
        int running;
    } cases[] = {{"runafp=\"yes\"\n", 1}, {"runafp=\"NO\"\n", 0}, {"", 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.settings);
        box.Write("/etc/velminfo.conf", c.settings);
        EXPECT_EQ(VELMAFPUtilIsRunning(), c.running);
    }
    box.Write("/etc/velminfo.conf", "runafp=\"yes\"\n");
    EXPECT_EQ(afpd.FirstSignal(), SIGUSR1);
    // The setting and the pid file are unchanged here, so this 0 comes from the process being
    // gone.
    EXPECT_EQ(VELMAFPUtilIsRunning(), 0) << "the daemon has ended";
    box.Write("/var/run/afpd.pid", "garbage");
    EXPECT_EQ(VELMAFPUtilIsRunning(), 0);
}

}  // namespace
