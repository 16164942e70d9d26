// The SFTP service: its script, and the reload that tells only the SFTP processes.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <string>
#include <vector>

#include "../../services/support/signal_child.hpp"
#include "fakes.hpp"
#include "ps_fake.hpp"
#include "sandbox.hpp"
#include "velm/ftputil.h"
#include "vlib/error.h"

namespace {

using Lines = std::vector<std::string>;
const std::string kScript = "/usr/velm/etc/rc.d/S99sftpd.sh";
const std::string kSshdUtils = "/usr/velm/bin/velmsshdutils";

// Runs the service calls against fake programs and a made-up /proc inside a sandbox. Start, stop
// and restart go to the script. A reload goes either to the daemon tool or straight to processes
// by signal, depending on the port in the settings, and the running check combines the settings
// with a process listing. The sandbox is declared before the fakes because they are constructed
// from it.
class Sftp : public ::testing::Test {
protected:
    Sftp() : fakes(box)
    {
        box.Mkdir("/dev");
        // The sandbox's own /dev/null leads to the real device.
        std::filesystem::create_symlink("/dev/null", box.Path("/dev/null"));
        box.Write("/etc/velminfo.conf", "runsftp=\"yes\"\n");
        fakes.Install(kScript);
        fakes.Install(kSshdUtils);
    }
    // The command line is taken as a std::string because /proc separates arguments with NUL bytes,
    // which a plain C string would end at.
    void Process(pid_t pid, const std::string &cmdline)
    {
        box.Write("/proc/" + std::to_string(pid) + "/cmdline", cmdline);
    }
    velmtest::Sandbox box;
    velmtest::FakePrograms fakes;
};

TEST_F(Sftp, StartStopRestartRunTheScript)
{
    EXPECT_EQ(VELMFTPUtilSFTPService(VELM_SFTP_START), 0);
    EXPECT_EQ(VELMFTPUtilSFTPService(VELM_SFTP_STOP), 0);
    // The fake script now ends with status 1. Restart still returns 0, since only a script that
    // cannot be run counts as a failure, as the removed script below shows.
    fakes.Install(kScript, {{"*", "", 1, ""}});
    EXPECT_EQ(VELMFTPUtilSFTPService(VELM_SFTP_RESTART), 0) << "its status is its own";
    EXPECT_EQ(fakes.CallLines(kScript), (Lines{"start", "stop", "restart"}));
    std::filesystem::remove(box.Path(kScript));
    EXPECT_EQ(VELMFTPUtilSFTPService(VELM_SFTP_START), -1);
    // Values just outside the known actions are refused as bad parameters and run nothing.
    for (int action : {4, -1}) {
        EXPECT_EQ(VELMFTPUtilSFTPService(action), -1);
        EXPECT_EQ(VLIBCErrGet(), 0x0D00);
    }
}

TEST_F(Sftp, ReloadOnPort22TellsTheSshDaemon)
{
    // The fixture's settings name no sftpPort, so the port is 22 and the reload is handed to the
    // tool instead of signalling processes.
    EXPECT_EQ(VELMFTPUtilSFTPService(VELM_SFTP_RELOAD), 0);
    EXPECT_EQ(fakes.CallLines(kSshdUtils), Lines{"--hup sftpd"});
    std::filesystem::remove(box.Path(kSshdUtils));
    EXPECT_EQ(VELMFTPUtilSFTPService(VELM_SFTP_RELOAD), -1);
}

TEST_F(Sftp, ReloadOnAnotherPortSignalsOnlyInternalSftpProcesses)
{
    // Any port other than 22 takes the second path, where /proc is searched and SIGHUP is sent
    // directly.
    box.Write("/etc/velminfo.conf", "runsftp=\"yes\"\nsftpPort=\"2222\"\n");
    velmtest::SignalChild sftp, otherSftpd, sshd, plain;
    // Only this command line both starts with "sftpd: " and contains internal-sftp. Each of the
    // other three breaks one of the conditions. The explicit lengths keep the NUL bytes: 26
    // characters and two NULs make 28.
    Process(sftp.Pid(), std::string("sftpd: alice@internal-sftp\0\0", 28));
    Process(otherSftpd.Pid(), std::string("sftpd: alice@notty\0", 19));
    Process(sshd.Pid(), std::string("sshd: internal-sftp\0", 20));
    Process(plain.Pid(), std::string("/usr/sbin/sftpd\0-D\0internal-sftp\0", 33));
    // This entry has matching text but no process number as its name, so it must be passed over.
    // Read as 0, it would make kill() signal the caller's whole process group.
    box.Write("/proc/self/cmdline", "sftpd: internal-sftp");
    EXPECT_EQ(VELMFTPUtilSFTPService(VELM_SFTP_RELOAD), 0);
    EXPECT_EQ(sftp.FirstSignal(), SIGHUP);
    // SIGUSR1 as the first signal means that no SIGHUP reached this process.
    EXPECT_EQ(otherSftpd.FirstSignal(), SIGUSR1);
    EXPECT_EQ(sshd.FirstSignal(), SIGUSR1);
    EXPECT_EQ(plain.FirstSignal(), SIGUSR1);
    EXPECT_EQ(fakes.CallLines(kSshdUtils), Lines{});
}

TEST_F(Sftp, RunningNeedsTheSettingAndTheDaemonOfItsPort)
{
    // On port 22 the daemon looked for is sshd, on another port it is sftpd, so the same sshd
    // listing gives 1 in the first case and 0 in the second. With runsftp="no" a running sshd does
    // not count.
    struct Case {
        const char *settings, *listing;
        int running;
    } cases[] = {{"runsftp=\"yes\"\n", "  10 root /usr/sbin/sshd -D\n", 1},
                 {"runsftp=\"yes\"\nsftpPort=\"2222\"\n", "  10 root /usr/sbin/sshd -D\n", 0},
                 {"runsftp=\"yes\"\nsftpPort=\"2222\"\n", "  11 root sftpd: listener\n", 1},
                 {"runsftp=\"no\"\n", "  10 root /usr/sbin/sshd -D\n", 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.settings);
        box.Write("/etc/velminfo.conf", c.settings);
        // The listing is pasted into a single-quoted printf format, so it must hold no quote or
        // percent sign.
        box.Script("/bin/ps", "printf '  PID USER     COMMAND\\n" + std::string(c.listing) + "'\n");
        EXPECT_EQ(VELMFTPUtilSFTPIsRunning(), c.running);
    }
    // Without a settings file the service counts as off, which is 0 and not an error.
    std::filesystem::remove(box.Path("/etc/velminfo.conf"));
    EXPECT_EQ(VELMFTPUtilSFTPIsRunning(), 0);
}

/* A listing that cannot be read says nothing of the daemon: the answer is a failure, never
 * "not running", on either port. */
TEST_F(Sftp, AFailedListingIsNoStoppedDaemon)
{
    for (const char *settings : {"runsftp=\"yes\"\n", "runsftp=\"yes\"\nsftpPort=\"2222\"\n"}) {
        box.Write("/etc/velminfo.conf", settings);
        velmtest::PsInstall(box);
        // Both daemons are listed, so a listing read whole gives 1 on either port, and only the
        // failure can change the answer.
        velmtest::PsLines(box, "  10 root /usr/sbin/sshd -D\n  11 root sftpd: listener\n");
        for (const velmtest::PsFailure &f : velmtest::kPsFailures) {
            SCOPED_TRACE(std::string(settings) + f.name);
            velmtest::PsFail(box, f);
            // Cleared first, so the read error checked below must come from this call.
            VLIBCErrSet(0);
            EXPECT_EQ(VELMFTPUtilSFTPIsRunning(), -1);
            EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_READ);
            // Puts the working ps back, so one failure does not carry over into the next or into
            // the final check.
            velmtest::PsInstall(box);
        }
        EXPECT_EQ(VELMFTPUtilSFTPIsRunning(), 1) << "the same listing read whole";
    }
}

}  // namespace
