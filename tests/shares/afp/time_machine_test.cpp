// The Time Machine share follows renames and deletions of its share.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fakes.hpp"
#include "rename_watch.hpp"
#include "sandbox.hpp"
#include "velm/afp.h"
#include "vlib/error.h"
#include "vlib/kvfile.h"

namespace {

using Lines = std::vector<std::string>;
// Checks how the stored Time Machine share name follows a rename or deletion of that share. The
// fixture starts each test with "Backup" in both the share key and its map key, and puts a fake in
// place of the start-up script, so that a test can read the settings back and see from the
// recorded calls whether a restart happened. Steps within a test build on each other, since the
// settings file and the call record carry over.
const std::string kAvahi = "/usr/velm/etc/rc.d/S99avahi.sh";

class TimeMachine : public ::testing::Test {
protected:
    TimeMachine() : fakes(box)
    {
        box.Mkdir("/dev");
        std::filesystem::create_symlink("/dev/null", box.Path("/dev/null"));
        box.Mkdir("/tmp/lock");
        box.Write("/etc/velminfo.conf",
                  "time_machine_share=\"Backup\"\ntime_machine_share_map=\"Backup\"\n");
        fakes.Install(kAvahi);
    }
    std::string Setting(const char *key) const
    {
        // Starts empty and the result of the read is ignored, so a missing key and an empty value
        // look the same to the tests.
        char value[512] = "";
        VLIBCFileGetKeyValue(box.Path("/etc/velminfo.conf").c_str(), key, value, sizeof(value), 0);
        return value;
    }
    // Must stay declared before fakes: members are built in this order, and fakes takes box in its
    // constructor.
    velmtest::Sandbox box;
    velmtest::FakePrograms fakes;
};

TEST_F(TimeMachine, GetCopiesTheNameOnlyWhenItFits)
{
    char buf[16];
    EXPECT_EQ(VELMAFPUtilTimeMachineGet(buf, sizeof(buf)), 1);
    EXPECT_STREQ(buf, "Backup");
    // "Backup" needs 7 bytes with its terminator, so 6 is one too few.
    char small[6];
    EXPECT_EQ(VELMAFPUtilTimeMachineGet(small, sizeof(small)), -1) << "never cut";
    EXPECT_EQ(VLIBCErrGet(), 0xBF00);
    box.Write("/etc/velminfo.conf", "time_machine_share=\"\"\n");
    EXPECT_EQ(VELMAFPUtilTimeMachineGet(buf, sizeof(buf)), 0);
    EXPECT_EQ(VELMAFPUtilTimeMachineGet(nullptr, 4), -1);
    EXPECT_EQ(VELMAFPUtilTimeMachineGet(buf, 0), -1);
    EXPECT_EQ(VLIBCErrGet(), 0x0D00);
}

TEST_F(TimeMachine, RenameOfTheShareUpdatesBothKeysAndRestartsZeroconf)
{
    // The old name does not match the stored "Backup", which counts as success with nothing
    // written and no restart.
    EXPECT_EQ(VELMAFPUtilTimeMachineSet("other", "elsewhere"), 0);
    EXPECT_EQ(Setting("time_machine_share"), "Backup");
    EXPECT_EQ(fakes.CallLines(kAvahi), Lines{});
    velmtest::RenameWatch rewrites(box.Path("/etc/velminfo.conf"));
    // Lower-case "backup" still matches the stored "Backup".
    EXPECT_EQ(VELMAFPUtilTimeMachineSet("backup", "backups2"), 0);
    EXPECT_EQ(rewrites.Count(), 1) << "the share and its map change in one rewrite";
    EXPECT_EQ(Setting("time_machine_share"), "backups2");
    EXPECT_EQ(Setting("time_machine_share_map"), "backups2");
    EXPECT_EQ(fakes.CallLines(kAvahi), Lines{"restart"});
    EXPECT_EQ(VELMAFPUtilTimeMachineSet(nullptr, "tm"), 0) << "no old name: set";
    EXPECT_EQ(Setting("time_machine_share"), "tm");
    EXPECT_EQ(VELMAFPUtilTimeMachineSet("tm", nullptr), -1);
    EXPECT_EQ(VLIBCErrGet(), 0x0D00);
    const std::string before = box.Read("/etc/velminfo.conf");
    // The new name carries a line break and a second key, which would become a line of its own in
    // the settings.
    EXPECT_EQ(VELMAFPUtilTimeMachineSet("tm", "tm\ntime_machine_share_map=\"x"), -1) << "no line of its own";
    EXPECT_EQ(VLIBCErrGet(), 0x0D00);
    EXPECT_EQ(box.Read("/etc/velminfo.conf"), before);
}

TEST_F(TimeMachine, DeletionClearsTheNameButKeepsTheMap)
{
    EXPECT_EQ(VELMAFPUtilTimeMachineDel("other"), 0);
    EXPECT_EQ(Setting("time_machine_share"), "Backup");
    EXPECT_EQ(VELMAFPUtilTimeMachineDel("BACKUP"), 0);
    EXPECT_EQ(Setting("time_machine_share"), "");
    EXPECT_EQ(Setting("time_machine_share_map"), "Backup");
    EXPECT_EQ(fakes.CallLines(kAvahi), Lines{"restart"});
    // The name is already empty, so the record still holds just the one restart from the deletion
    // above.
    EXPECT_EQ(VELMAFPUtilTimeMachineDel("Backup"), 0) << "none set any more";
    EXPECT_EQ(fakes.CallLines(kAvahi), Lines{"restart"});
    EXPECT_EQ(VELMAFPUtilTimeMachineDel(nullptr), -1);
}

TEST_F(TimeMachine, AnUnreadableSettingChangesNothing)
{
    box.Write("/etc/velminfo.conf", "time_machine_share=\"" + std::string(600, 'n') + "\"\n");
    EXPECT_EQ(VELMAFPUtilTimeMachineSet(nullptr, "tm"), -1);
    EXPECT_EQ(VELMAFPUtilTimeMachineDel("tm"), -1);
    EXPECT_EQ(Setting("time_machine_share_map"), "");
    EXPECT_EQ(fakes.CallLines(kAvahi), Lines{});
}

}  // namespace
