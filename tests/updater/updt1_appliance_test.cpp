// The sandbox appliance gives the updater a consistent system and patch to work on.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <string>

#include "appliance.hpp"
#include "updt/version.h"

namespace {

using velmtest::Appliance;
using velmtest::ApplianceSetup;

// Reads both version records, runs the updater's own check on the pair, then lists the system
// archive with the appliance's tools. The reads are ASSERTs because the later checks use the
// structures they fill.
TEST(Appliance, DefaultPatchAppliesOverTheInstalledSystem)
{
    Appliance app;
    PATCHVERSIONINFO patch;
    SYSVERSIONINFO sys;
    int code = 0;
    ASSERT_EQ(0, UPDTReadPatchVersion(app.PatchDir().c_str(), &patch, &code)) << code;
    ASSERT_EQ(0, UPDTReadSystemVersion("/", &sys, &code)) << code;
    EXPECT_EQ(0, UPDTCheckVersion(&sys, &patch, 0, 0, &code)) << code;
    EXPECT_STREQ(sys.unique, patch.unique);
    EXPECT_EQ(app.Setup().patch.extractsize, patch.extractsize);
    EXPECT_GT(patch.extractsize, 0);
    EXPECT_GT(patch.packageextractsize, 0);
    EXPECT_TRUE(app.Box().Exists("/initrd"));
    EXPECT_EQ(6u, velmtest::ReadSimFis(app.Box().Root()).size());

    // The system archive decompresses with the appliance's own xz into a tar of the tools.
    std::string cmd = "'" + app.Path("/usr/bin/xz") + "' -cd '" + app.PatchDir() +
                      "/hda1.tgz' | '" + app.Path("/bin/tar") + "' -tf - > '" +
                      app.Path("/tmp/members") + "'";
    // The shell returns only the status of tar, the last command of the pipe, so a failure of xz
    // alone may not show here; the member names looked up below must also be found.
    ASSERT_EQ(0, system(cmd.c_str()));
    std::string members = app.Box().Read("/tmp/members");
    EXPECT_NE(std::string::npos, members.find("./sbin/lvm"));
    EXPECT_NE(std::string::npos, members.find("./usr/velm/bin/spacetool"));
    EXPECT_NE(std::string::npos, members.find("./lib/modules/dm-mod.ko"));
}

TEST(Appliance, FakeMountShowsTheDiskAndListsTheMount)
{
    ApplianceSetup setup;
    setup.networkInstall = true;
    Appliance app(setup);
    EXPECT_FALSE(app.Box().Exists("/initrd"));
    // The tools are given host paths under the sandbox root, yet the entry expected in
    // /proc/mounts carries the paths without that root.
    std::string mount = "'" + app.Path("/bin/mount") + "' '" + app.Path("/dev/sda1") + "' '" +
                        app.Path("/tmpRoot") + "'";
    std::string umount = "'" + app.Path("/bin/umount") + "' -f '" + app.Path("/tmpRoot") + "'";
    ASSERT_EQ(0, system(mount.c_str()));
    EXPECT_NE(std::string::npos,
              app.Box().Read("/proc/mounts").find("\n/dev/sda1 /tmpRoot ext4 rw,relatime 0 0\n"));
    EXPECT_TRUE(app.Box().Exists("/tmpRoot/etc.defaults/VERSION"));
    EXPECT_NE(0, system(mount.c_str()));  // already mounted
    ASSERT_EQ(0, system(umount.c_str()));
    EXPECT_EQ(std::string::npos, app.Box().Read("/proc/mounts").find("/tmpRoot"));
    EXPECT_FALSE(app.Box().Exists("/tmpRoot/etc.defaults/VERSION"));
    EXPECT_NE(0, system(umount.c_str()));  // nothing mounted
    // Refused calls are recorded too: two of mount and two of umount make 4.
    EXPECT_EQ(4u, app.Calls("mount").size() + app.Calls("umount").size());

    app.FailTool("mount", 5);
    // system() returns a wait status with the exit code in its second byte, so exit 5 reads as
    // 1280. Nothing is mounted by now, so the failure isn't the already-mounted refusal.
    EXPECT_EQ(5 << 8, system(mount.c_str()));
}

}  // namespace
