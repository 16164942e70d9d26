// A whole update of an appliance installed as 4.0 with a build below every step's
// threshold: the updater program walks the versioned step table at its end, and the old
// forms of the settings it finds are converted (see SANDBOX.md, "Old-form files"). The
// configuration mode with -p walks both tables for one start-up event.
#include <stdio.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "appliance.hpp"
#include "fakes.hpp"
#include "flashsim.hpp"
#include "main_e2e_run.hpp"
#include "updt/steprunner.h"
#include "conversion_sweep.hpp"
#include "velm/eventlog.h"
#include "velm/sched.h"
#include "vlib/base64.h"
#include "vlib/kvfile.h"
#include "vlib/sectfile.h"

namespace velmtest {
namespace {

const char kEvents[] = "[1F100000]\n1F100001=Test\n";

// An old log holding one record: level 3, time 0, source "admin", event 1F100001.
std::string OldLog()
{
    std::string body = std::string("\0\3\0\0\0\0\0\0\0\5", 10) + std::string("\x1F\x10\0\1", 4) +
                       std::string(8, '\0') + "admin";
    std::string rec = std::string(1, '\0') + (char)(body.size() + 2) + body;
    std::string head = "OLDLOG\1\2" + std::string("\0\0\0\x10", 4);
    int end = 16 + (int)rec.size();
    head += std::string("\0\0\0", 3) + (char)end;
    return head + rec;
}

class UpdaterConversion : public ::testing::Test {
protected:
    void Build(int installedBuild)
    {
        ApplianceSetup setup;
        setup.installed.buildnumber = installedBuild;
        app = std::make_unique<Appliance>(setup);
        BuildSimFlash(app->Box().Root());
        std::string program = app->PatchDir() + "/updater";
        unlink(program.c_str());
        ASSERT_EQ(symlink(UpdaterBinary().c_str(), program.c_str()), 0);
        fakes = std::make_unique<FakePrograms>(app->Box());
        fakes->Install("/bin/hostname");  // the machine's own name never changes
    }
    UpdaterRun Run(const std::vector<std::string> &args)
    {
        UpdaterRun run = RunUpdater(app->Box().Root(), app->PatchDir() + "/updater", args);
        EXPECT_NE(run.status, -1) << run.output;
        return run;
    }
    Sandbox &Box() { return app->Box(); }
    void Append(const std::string &abs, const std::string &text)
    {
        Box().Write(abs, (Box().Exists(abs) ? Box().Read(abs) : "") + text);
    }
    std::string Key(const char *abs, const char *key)
    {
        char value[4096] = "";
        if (VLIBCFileGetKeyValue(Box().Path(abs).c_str(), key, value, sizeof(value), 0) <= 0)
            return "<absent>";
        return value;
    }
    std::string SectionKey(const char *abs, const char *section, const char *key)
    {
        char value[4096] = "";
        if (VLIBCFileGetSectionValue(Box().Path(abs).c_str(), section, key, value, sizeof(value)) != 0)
            return "<absent>";
        return value;
    }
    static std::string Decrypt(const std::string &stored)
    {
        std::vector<char> plain(stored.size() + 8);
        return VLIBCryptSzDecrypt(stored.c_str(), plain.data(), plain.size()) ? plain.data()
                                                                              : "<undecryptable>";
    }
    bool Holds(const char *abs, const std::string &text)
    {
        return Box().Read(abs).find(text) != std::string::npos;
    }

    // The old forms every conversion step of the versioned table looks for.
    void OldForms()
    {
        Box().Mkdir("/var/run");
        Box().Write(VELM_SCHED_TASK_RUNNER, "#!/bin/sh\n", 0755);  // the task runner, root's
        Append("/etc/velminfo.conf", "eventpass=\"s3cret\"\n");
        Box().Write("/etc/sysconfig/network", "HOSTNAME=nas-one\n");
        Box().Write("/etc/crontab", "0\t2\t*\t*\t1,3\troot\t/usr/velm/bin/velmlocalbkp -a \"Daily\"\n"
                                    "30\t3\t*\t*\t*\troot\t/usr/velm/bin/smartctl -t short /dev/sdq\n"
                                    "0\t1\t*\t*\t*\troot\t/sbin/poweroff\n"
                                    "0\t4\t*\t*\t0\troot\t/usr/velm/bin/autoupdate.php\n");
        Box().Write("/usr/velm/etc/smarttasks.info", "sdq\tquick\t7f\t3:30\n");
        Box().Write("/etc/velmlocalbkp.conf", "[Daily]\n\tbkp_shares=\"photo,music\"\n");
        const char smb[] = "[global]\n\tworkgroup=WORKGROUP\n\tmax protocol=SMB2\n";
        Box().Write("/usr/velm/etc/smb.conf", smb);
        Box().Write("/usr/velm/etc.defaults/smb.conf", smb);
        Box().Write("/usr/velm/velmsdk/texts/enu/events", kEvents);
        Box().Write("/var/log/velmsys.log", OldLog());
    }

    std::unique_ptr<Appliance> app;
    std::unique_ptr<FakePrograms> fakes;
};

TEST_F(UpdaterConversion, AWholeUpdateConvertsTheOldForms)
{
    Build(2100);
    OldForms();
    // A small-fix number out of range is only told: the conversion still goes by the build.
    Append("/etc.defaults/VERSION", "smallfixnumber=\"-3\"\n");
    UpdaterRun run = Run({});
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.progress.back(), "R:0");

    // The event password: scrambled (2178), then in the current form (2205).
    EXPECT_EQ(Key("/etc/velminfo.conf", "eventpass"), "<absent>");
    std::string stored = Key("/etc/velminfo.conf", "eventpasscrypted");
    std::vector<char> plain(stored.size() + 8);
    ASSERT_NE(VLIBCryptSzDecrypt(stored.c_str(), plain.data(), plain.size()), nullptr) << stored;
    EXPECT_STREQ(plain.data(), "s3cret");

    // The backup task: folders (2173), a scheduler task (3187) with the current command (3202).
    EXPECT_EQ(SectionKey("/etc/velmlocalbkp.conf", "Daily", "bkp_folders"), "/photo:/music");
    EXPECT_EQ(SectionKey("/etc/velmlocalbkp.conf", "Daily", "bkp_shares"), "<absent>");
    int id = std::stoi(SectionKey("/etc/velmlocalbkp.conf", "Daily", "schedule_id"));
    ASSERT_GT(id, 0);
    VELM_SCHED_TASK *task = VELMSchedTaskAlloc();
    ASSERT_EQ(VELMSchedTaskGetByID(id, task), 0);
    EXPECT_STREQ(task->szCmd, "/usr/velm/bin/velmlocalbkp -a \"Daily\"");
    EXPECT_STREQ(task->szWeek, "0101000");
    EXPECT_EQ(task->canRunTaskSameTime, 1);
    VELMSchedTaskFree(task);

    // The crontab lines (3134, 3174, 3187, 3736).
    const std::string tab = Box().Read("/etc/crontab");
    for (const char *old : {"velmlocalbkp", "smartctl", "/sbin/poweroff", "autoupdate.php"})
        EXPECT_EQ(tab.find(old), std::string::npos) << old << " in\n" << tab;
    EXPECT_TRUE(Holds("/etc/crontab", "0\t1\t*\t*\t*\troot\t/usr/velm/bin/velm_poweroff_feasible_check\n"));
    EXPECT_TRUE(Holds("/etc/crontab", "0\t4\t*\t*\t0\troot\t/usr/velm/sbin/velmupgrade --fetch-all\n"));
    EXPECT_FALSE(Box().Exists("/usr/velm/etc/smarttasks.info"));
    EXPECT_TRUE(Holds(VELM_SCHED_TASK_FILE, "app=VELM.TWK.TaskScheduler.SMART\n"));

    // smb.conf (3186), the old log (3716), the host name (3738).
    EXPECT_FALSE(Holds("/usr/velm/etc/smb.conf", "max protocol"));
    EXPECT_FALSE(Holds("/usr/velm/etc.defaults/smb.conf", "max protocol"));
    EXPECT_TRUE(Holds("/usr/velm/etc/smb.conf", "\tworkgroup=WORKGROUP\n"));
    EXPECT_EQ(Box().Read("/var/log/velmlog/velmsys.log"),
              std::string("err\t") + VELMLogTimeStrGet(0) + "\tadmin:\tTest\n");
    EXPECT_FALSE(Box().Exists("/var/log/velmsys.log"));
    EXPECT_EQ(Box().Read("/etc/hostname"), "nas-one\n");
    EXPECT_EQ(fakes->CallLines("/bin/hostname"), std::vector<std::string>{"nas-one"});
}

// The conversion record damaged as a failing disk leaves it: the update (installed build 3700,
// eleven rows of a threshold) sets it aside, runs the rows whose steps convert only what is
// still in its old form (the DDNS passwords are scrambled), runs none of those that cannot tell
// whether they converted before (the warning levels are not rotated), and ends with no
// success: status 20, a message, last record "C:-20". The next update does the same.
TEST_F(UpdaterConversion, ADamagedRecordIsNoLicenceToSkip)
{
    Build(3700);
    OldForms();
    const std::string ddns = "[Velmaris]\n\tprovider=Velmaris\n\tpasswd=pass-one\n";
    Box().Write("/etc/ddns.conf", ddns);
    Append("/etc/velminfo.conf", "usb_disk_warning_percent=\"85\"\nsdcard_warning_percent=\"90\"\n"
                                 "esata_disk_warning_percent=\"95\"\n");
    const std::string damaged("bui\0d 3700\nbegun UpdateDDNSPassEncrypt -\ndone UpdateDDNSPassEncrypt\n", 68);
    Box().Write(CONFIG_UPDATE_RECORD, damaged, 0600);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        UpdaterRun run = Run({});
        EXPECT_EQ(run.status, 20) << run.output;
        EXPECT_EQ(run.progress.back(), "C:-20");
        EXPECT_NE(Box().Read("/tmp/update.message").find("the record of the settings its update "
                                                         "converted is damaged"),
                  std::string::npos);
        EXPECT_FALSE(Holds("/var/log/velmupdate.log", "Congratulation"));
        EXPECT_TRUE(Holds("/var/log/velmupdate.log", "Failed to accomplish the update! (errno = 20)"));
        EXPECT_EQ(std::regex_replace(Box().Read(CONFIG_UPDATE_RECORD), std::regex(" #[0-9a-f]{8}\n"), "\n"),
                  "build 3700\ndamaged\n");
        EXPECT_EQ(Box().Read(CONFIG_UPDATE_RECORD ".damaged"), damaged);
        // The rows that tell their old form converted it.
        EXPECT_TRUE(Holds("/etc/crontab", "0\t4\t*\t*\t0\troot\t/usr/velm/sbin/velmupgrade --fetch-all\n"));
        EXPECT_FALSE(Holds("/etc/crontab", "autoupdate.php"));
        EXPECT_FALSE(Box().Exists("/var/log/velmsys.log"));
        EXPECT_EQ(Decrypt(SectionKey("/etc/ddns.conf", "Velmaris", "passwd")), "pass-one")
            << Box().Read("/etc/ddns.conf");
        // Those that cannot tell did not run.
        EXPECT_EQ(Key("/etc/velminfo.conf", "usb_disk_warning_percent"), "85");
        EXPECT_TRUE(run.syslog.find("UpdateDiskWarningPercent does not run: the record of what "
                                    "this build's conversion did is lost") != std::string::npos)
            << run.syslog;
    }
}

// After a whole update the old system, which runs on until the restart, saves an automatic
// update task in its old form and a DDNS password in the clear: the configuration mode run
// then converts both, whatever the record holds, and still converts nothing twice (the
// password scrambled before stays, the warning levels are not rotated again).
TEST_F(UpdaterConversion, ARowThatTellsItsOldFormRunsWhateverTheRecordSays)
{
    Build(3700);
    OldForms();
    Box().Write("/etc/ddns.conf", "[Velmaris]\n\tprovider=Velmaris\n\tpasswd=pass-one\n");
    Append("/etc/velminfo.conf", "usb_disk_warning_percent=\"85\"\nsdcard_warning_percent=\"90\"\n"
                                 "esata_disk_warning_percent=\"95\"\n"
                                 "usb_partition_warning_percent=\"1\"\n"
                                 "sdcard_partition_warning_percent=\"2\"\n"
                                 "esata_partition_warning_percent=\"3\"\n");
    UpdaterRun run = Run({});
    ASSERT_EQ(run.status, 0) << run.output;
    const std::string scrambled = SectionKey("/etc/ddns.conf", "Velmaris", "passwd");
    ASSERT_EQ(Decrypt(scrambled), "pass-one");
    ASSERT_EQ(Key("/etc/velminfo.conf", "usb_disk_warning_percent"), "90");
    Append("/etc/crontab", "0\t5\t*\t*\t1\troot\t/usr/velm/bin/autoupdate.php\n");
    Append("/etc/ddns.conf", "[DynDNS]\n\tprovider=DynDNS\n\tpasswd=pass-two\n");
    run = Run({"-c", "all", "-p", Box().Path("/etc.defaults/VERSION")});
    EXPECT_FALSE(Holds("/etc/crontab", "autoupdate.php")) << Box().Read("/etc/crontab");
    EXPECT_TRUE(Holds("/etc/crontab", "0\t5\t*\t*\t1\troot\t/usr/velm/sbin/velmupgrade --fetch-all\n"));
    EXPECT_EQ(SectionKey("/etc/ddns.conf", "Velmaris", "passwd"), scrambled) << "scrambled twice";
    EXPECT_EQ(Decrypt(SectionKey("/etc/ddns.conf", "DynDNS", "passwd")), "pass-two");
    EXPECT_EQ(Key("/etc/velminfo.conf", "usb_disk_warning_percent"), "90");
    EXPECT_TRUE(run.syslog.find("UpdateDiskWarningPercent was converted before for this build") !=
                std::string::npos)
        << run.syslog;
}

// The configuration mode for each start-up event: the migration rows of the event run
// after the versioned rows, of which the build 3799 reaches rows 0 to 3 alone. Those hold
// the zone step, which fails on this appliance without a time zone: the mode then ends
// with 255, but only after every other row of both tables ran.
TEST_F(UpdaterConversion, ConfigurationModeRunsTheMigrationRowsOfEachEvent)
{
    const struct {
        const char *event;
        int status;
        bool configured, maxLanPort, deepSleep, maxProtocol, dpkg;  // rows 0, 2, 5, 6, 8
    } cases[] = {
        {"before_network_start", 0, false, true, false, false, true},
        {"before_space_assemble", 0, true, false, false, false, false},
        {"before_sysctrld_start", 0, false, false, false, false, false},
        {"before_service_start", 255, false, false, true, true, false},
        {"all", 255, true, true, true, true, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.event);
        Build(3700);
        Append("/etc/velminfo.conf", "configured=\"yes\"\nmaxlanport=\"1\"\nsata_deep_sleep_en=\"yes\"\n");
        Append("/etc.defaults/velminfo.conf", "maxlanport=\"4\"\n");
        Box().Write("/usr/velm/etc/smb.conf", "[global]\n\tmax protocol=SMB2\n");
        Box().Write("/usr/velm/etc.defaults/smb.conf", "[global]\n\tmax protocol=SMB2\n");
        Box().Write("/var/lib/dpkg/status", "Package: x\n");
        Box().Write("/etc/ver.conf", "buildnumber=\"3799\"\n");
        UpdaterRun run = Run({"-c", c.event, "-p", Box().Path("/etc/ver.conf")});
        EXPECT_EQ(run.status, c.status) << run.output;
        EXPECT_EQ(Key("/etc/velminfo.conf", "configured") == "no", c.configured);
        EXPECT_EQ(Key("/etc/velminfo.conf", "maxlanport") == "4", c.maxLanPort);
        EXPECT_EQ(Key("/etc/velminfo.conf", "sata_deep_sleep_en") == "<absent>", c.deepSleep);
        EXPECT_EQ(!Holds("/usr/velm/etc/smb.conf", "max protocol"), c.maxProtocol);
        EXPECT_EQ(!Holds("/usr/velm/etc.defaults/smb.conf", "max protocol"), c.maxProtocol);
        EXPECT_EQ(Box().Read("/var/lib/dpkg/status").empty(), c.dpkg);
        fakes.reset();
        app.reset();
    }
}

// The files the conversion of the old forms changes, by path, with their bytes.
FileBytes ConvertedFiles(const Sandbox &box)
{
    namespace fs = std::filesystem;
    FileBytes out;
    for (const char *dir : {"/etc", "/usr/velm/etc", "/usr/velm/apache", "/var/log"}) {
        std::error_code ec;
        for (const auto &e : fs::recursive_directory_iterator(box.Path(dir), ec)) {
            const std::string rel = "/" + fs::relative(e.path(), box.Root()).string();
            if (rel == CONFIG_UPDATE_RECORD || rel.rfind("/var/log/velmupdate", 0) == 0)
                continue;
            out[rel] = e.is_regular_file() ? box.Read(rel) : e.is_directory() ? "<folder>" : "<other>";
        }
    }
    return out;
}

// An appliance of a build below every threshold, with the old forms of every step, converted
// in the configuration mode cut off at a sample of its changes (killed, or with the power
// lost; all of them with VELM_CUT_SWEEP=full), then run again: its files end as after one
// whole run, every step's conversion made once.
TEST_F(UpdaterConversion, AConversionCutOffAnywhereEndsConvertedOnce)
{
    auto prepare = [&] {
        Build(2100);
        OldForms();
        Append("/etc/velminfo.conf", "usb_disk_warning_percent=\"85\"\nsdcard_warning_percent=\"90\"\n"
                                     "esata_disk_warning_percent=\"95\"\nusb_partition_warning_percent=\"80\"\n"
                                     "sdcard_partition_warning_percent=\"88\"\n"
                                     "esata_partition_warning_percent=\"92\"\n");
        Box().Write("/etc/ddns.conf", "[Velmaris]\n\tprovider=Velmaris\n\tpasswd=pass-one\n"
                                      "[DNSPod.com]\n\tprovider=DNSPod.com\n\tpasswd=pass-two\n");
        Box().Write("/usr/velm/apache/conf/server-ca.crt", "CERT\n");
        for (const char *tool : {"mkdir", "cp", "rm", "mv"})
            Box().LinkTool(std::string("/bin/") + tool, tool);
    };
    const std::vector<std::string> mode = {"-c", "all", "-p", ""};
    auto run = [&](const std::vector<std::string> &env) {
        std::vector<std::string> args = mode;
        args[3] = Box().Path("/etc.defaults/VERSION");
        return RunUpdater(Box().Root(), app->PatchDir() + "/updater", args, false, env);
    };
    const ConversionRoad road{[&] {
                                  fakes.reset();
                                  app.reset();
                                  prepare();
                                  return Box().Root();
                              },
                              run, [&] { return ConvertedFiles(Box()); }};
    EXPECT_EQ(ConversionCutSweep(road, "old-build conversion"), "");
}

}  // namespace
}  // namespace velmtest
