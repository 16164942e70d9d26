// The copy of the boot files kept on the system partition for a later system migration.
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "appliance.hpp"
#include "updt/relocate.h"

namespace velmtest {
namespace {

class Migration : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(inPatchDir.Ok());
        app.Box().Write(Kept("stale"), "from an earlier update");
    }
    std::string Kept(const std::string &name)
    {
        return app.DiskFolder() + "/.velm/patch/" + name;
    }
    bool Mounted() { return app.Box().Read("/proc/mounts").find("/tmpRoot") != std::string::npos; }

    Appliance app;
    ScopedChdir inPatchDir{app.PatchDir()};
    LogCapture log;
};

TEST_F(Migration, CopiesTheFourFilesIntoAnEmptiedFolder)
{
    UPDTMigrationBackup();
    for (const char *name : {"zImage", "rd.bin", "updater", "VERSION"})
        EXPECT_EQ(app.Box().Read(Kept(name)), app.Box().Read(app.PatchDirAbs() + "/" + name)) << name;
    EXPECT_FALSE(app.Box().Exists(Kept("stale")));
    EXPECT_FALSE(Mounted());
    EXPECT_TRUE(log.Contains("successfully backup image for System Migration")) << log.All();
}

// Any failure before the copy leaves the folder of the earlier update as it was.
TEST_F(Migration, FailuresLeaveTheEarlierCopy)
{
    const struct { const char *what; const char *logged; } cases[] = {
        {"missing file", "can't stat file rd.bin"},
        {"mount fails", "fail to mount root partition at"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        log.Clear();
        std::string what = c.what;
        if (what == "missing file")
            ASSERT_EQ(rename("rd.bin", "rd.bin.away"), 0);
        else
            app.FailTool("mount", 32);
        UPDTMigrationBackup();
        EXPECT_EQ(app.Box().Read(Kept("stale")), "from an earlier update");
        EXPECT_FALSE(app.Box().Exists(Kept("zImage")));
        EXPECT_FALSE(Mounted());
        EXPECT_TRUE(log.Contains(c.logged)) << log.All();
        if (what == "missing file") {
            EXPECT_TRUE(log.Contains("not enough space for backup velm image.")) << log.All();
            ASSERT_EQ(rename("rd.bin.away", "rd.bin"), 0);
        }
    }
    EXPECT_FALSE(app.Calls("umount").empty());
}

}  // namespace
}  // namespace velmtest
