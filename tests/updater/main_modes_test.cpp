// The configuration mode hands the installed build and the event to both step tables.
#include <getopt.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "appliance.hpp"
#include "fakes.hpp"
#include "flashsim.hpp"
#include "sandbox.hpp"
#include "updt/main.h"

namespace {

std::vector<std::string> gRan;
std::string gFailing;

int Step(const char *name)
{
    gRan.push_back(name);
    return gFailing == name ? -1 : 0;
}
int NetAlways() { return Step("net-always"); }
int NetUpTo3800() { return Step("net-3800"); }
int NetUpTo3600() { return Step("net-3600"); }
int ServiceAlways() { return Step("service-always"); }
int MigrateNet() { return Step("migrate-net"); }
int MigrateService() { return Step("migrate-service"); }

const CONFIGUPDATESTEP kUpdate[] = {
    {0, NetAlways, CONFIG_UPDATE_BEFORE_NETWORK_START, nullptr, nullptr},
    {3800, NetUpTo3800, CONFIG_UPDATE_BEFORE_NETWORK_START, nullptr, nullptr},
    {3600, NetUpTo3600, CONFIG_UPDATE_BEFORE_NETWORK_START, nullptr, nullptr},
    {0, ServiceAlways, CONFIG_UPDATE_BEFORE_SERVICE_START, nullptr, nullptr},
    {0, nullptr, CONFIG_UPDATE_ALL, nullptr, nullptr},
};
const CONFIGUPDATESTEP kMigrate[] = {
    {0, MigrateNet, CONFIG_UPDATE_BEFORE_NETWORK_START, nullptr, nullptr},
    {0, MigrateService, CONFIG_UPDATE_BEFORE_SERVICE_START, nullptr, nullptr},
    {0, nullptr, CONFIG_UPDATE_ALL, nullptr, nullptr},
};

int RunMain(std::vector<std::string> words, const std::string &program = "/volume1/upd@te/updater")
{
    words.insert(words.begin(), program);
    std::vector<char *> argv;
    for (auto &w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    optind = 0;
    gRan.clear();
    return UPDTMain((int)words.size(), argv.data(), kUpdate, kMigrate);
}

TEST(MainConfigMode, BothTablesRunForTheEventAndBuild)
{
    velmtest::Sandbox box;
    box.Mkdir("/tmp");
    box.Mkdir("/var/log");
    box.Write("/etc/ver3700", "buildnumber=\"3700\"\n");
    box.Write("/etc/ver3900", "buildnumber=\"3900\"\nsmallfixnumber=\"1\"\n");
    const struct {
        const char *event, *file, *failing;
        int result;
        std::vector<std::string> ran;
    } cases[] = {
        {"before_network_start", "/etc/ver3700", "", 0, {"net-always", "net-3800", "migrate-net"}},
        {"before_network_start", "/etc/ver3900", "", 0, {"net-always", "migrate-net"}},
        {"before_service_start", "/etc/ver3700", "", 0, {"service-always", "migrate-service"}},
        {"all", "/etc/ver3700", "", 0,
         {"net-always", "net-3800", "service-always", "migrate-net", "migrate-service"}},
        // A failing step fails the mode, yet every other row still runs.
        {"all", "/etc/ver3700", "net-always", -1,
         {"net-always", "net-3800", "service-always", "migrate-net", "migrate-service"}},
        {"all", "/etc/ver3700", "migrate-net", -1,
         {"net-always", "net-3800", "service-always", "migrate-net", "migrate-service"}},
        {"before_boot", "/etc/ver3700", "", -1, {}},
        {"all", nullptr, "", -1, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.event) + " " + (c.file ? c.file : "no -p") + " " + c.failing);
        gFailing = c.failing;
        std::vector<std::string> args{"-c", c.event};
        if (c.file) {
            args.push_back("-p");
            args.push_back(box.Path(c.file));
        }
        EXPECT_EQ(RunMain(args), c.result);
        EXPECT_EQ(gRan, c.ran);
        EXPECT_EQ(box.Read("/tmp/update.progress"), "A:0:      ");
    }
}

// At the end of an update the versioned table runs for every event, filtered by the
// installed build only; the migration table does not run.
TEST(MainUpdateMode, ConversionRunsTheUpdateTableForEveryEvent)
{
    const struct {
        const char *what;
        std::vector<std::string> args;
        bool network, dropBuild;
        std::vector<std::string> ran;
        const char *last;
    } cases[] = {
        {"update", {}, false, false, {"net-always", "net-3800", "service-always"}, "R:0:"},
        {"-r", {"-r", "/volume1"}, false, false, {"net-always", "net-3800", "service-always"},
         "R:0:"},
        {"network installation", {}, true, false, {}, "R:0:"},
        {"group update", {"-g"}, false, false, {}, "R:0:"},
        // Without the installed build the conversion and the success line are skipped.
        {"no installed build", {"-r", "/volume1"}, false, true, {}, "C:0:"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        velmtest::ApplianceSetup setup;
        setup.networkInstall = c.network;
        velmtest::Appliance app(setup);
        velmtest::BuildSimFlash(app.Box().Root());
        if (c.dropBuild)
            app.Box().Write("/etc.defaults/VERSION", "majorversion=\"4\"\n");
        gFailing = "net-3800";  // a failing step never fails the update
        EXPECT_EQ(RunMain(c.args, app.PatchDir() + "/updater"), 0);
        EXPECT_EQ(gRan, c.ran);
        // The newest record, without the blanks that cover longer earlier ones.
        std::string record = app.Box().Read("/tmp/update.progress");
        EXPECT_EQ(record.substr(0, record.find(' ')), c.last);
        EXPECT_EQ(app.Box().Read("/var/log/velmupdate.log").find("Congratulation") ==
                      std::string::npos,
                  c.dropBuild);
        EXPECT_FALSE(app.Box().Exists(app.PatchDirAbs() + "/v@sgoi"));
    }
}

// When the roll-back fails too, the backup folder is the only copy of the old flash: it is
// kept, and the log says where it is.
TEST(MainUpdateMode, FailedRollBackNamesTheKeptBackupFolder)
{
    velmtest::Appliance app;
    velmtest::BuildSimFlash(app.Box().Root());
    velmtest::SimFlashAddFault(app.Box().Root(), "fail WRITE /dev/mtd1 * 5");
    for (int n : {4, 5, 6})  // the three attempts of the roll-back to erase zImage
        velmtest::SimFlashAddFault(app.Box().Root(), "fail MEMERASE /dev/mtd1 " + std::to_string(n) + " 5");
    velmtest::LogCapture log;
    EXPECT_EQ(RunMain({}, app.PatchDir() + "/updater"), 20);
    std::string backup = app.Path(app.PatchDirAbs() + "/v@sgoi");
    EXPECT_TRUE(log.Contains("UPDTRollBack() fail")) << log.All();
    EXPECT_TRUE(log.Contains("the flash was not restored; its old contents are kept in " + backup))
        << log.All();
    EXPECT_TRUE(app.Box().Exists(app.PatchDirAbs() + "/v@sgoi/mtd_zImage"));
}

// An image that the plan found and that is gone when its partition is due is a failed write
// (20, roll-back), never a silent rewrite of the old contents.
TEST(MainUpdateMode, ImageGoneAfterThePlanFailsTheWriteAndRollsBack)
{
    velmtest::Appliance app;
    velmtest::BuildSimFlash(app.Box().Root());
    std::vector<std::string> before;
    for (int i = 0; i < 6; ++i)
        before.push_back(velmtest::ReadSimDevice(app.Box().Root(), i));
    // The backup's dd removes the new rd.gz image once it has copied a partition.
    velmtest::FakePrograms fakes(app.Box());
    unlink(app.Path("/bin/dd").c_str());
    fakes.Install("/bin/dd", {{"*", "", 0,
                               "dd \"$@\" || exit 1\nrm -f '" +
                                   app.Path(app.PatchDirAbs() + "/rd.bin") + "'"}});
    velmtest::LogCapture log;
    EXPECT_EQ(RunMain({}, app.PatchDir() + "/updater"), 20);
    EXPECT_TRUE(log.Contains("): image [rd.bin] of [rd.gz] is gone")) << log.All();
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(velmtest::ReadSimDevice(app.Box().Root(), i), before[i]) << "/dev/mtd" << i;
    EXPECT_FALSE(app.Box().Exists(app.PatchDirAbs() + "/v@sgoi"));
    EXPECT_FALSE(log.Contains("UPDTRollBack() fail")) << log.All();
}

}  // namespace
