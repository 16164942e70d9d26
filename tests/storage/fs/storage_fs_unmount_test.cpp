/*
 * Checks VELMFSIsoRemoteUnmount, which unmounts ISO and remote file systems at or below a path,
 * without unmounting anything real. The fixture fills a sandboxed mount table and puts a script in
 * place of the mount helper. The call under test reads the table and runs the helper, and the
 * tests compare the script's call log. That log keeps order and repeats, so an expected string
 * states which mounts were taken, in what sequence and how often.
 */
#include <gtest/gtest.h>

#include <string>

#include "sandbox.hpp"
#include "storage_test_util.hpp"
#include "velm/fs.h"
#include "vlib/error.h"

using storagetest::WriteMounts;
using velmtest::Sandbox;

namespace {

// 0x1A0 is 0x100 | 0x80 | 0x20; the 0x20 bit alone picks cifs, as MaskSelectsTheTypes shows.
constexpr int kIsoRemote = 0x1A0;

class StorageFSIsoRemoteUnmount : public ::testing::Test {
protected:
    void SetUp() override
    {
        sb_.Mkdir("/tmp");
        // The mount helper records each call as one line of its arguments.
        sb_.Script("/usr/velm/bin/velmmount",
                   "echo \"$*\" >> '" + sb_.Path("/tmp/velmmount.calls") + "'\n"
                   "case \"$2\" in *fail*) exit 3;; esac\n");
        // The ext4 row has a type outside kIsoRemote, /volume1/share2/x shares characters but no
        // folder with /volume1/share, and /volume1/share is mounted twice, so a full run must call
        // the helper twice for it.
        WriteMounts(sb_, {{"//srv/x", "/volume1/share/remote", "cifs", "rw"},
                          {"/dev/loop0", "/volume1/share/iso", "iso9660", "ro"},
                          {"/dev/sdb1", "/volume1/share/disk", "ext4", "rw"},
                          {"/dev/loop1", "/volume1/share", "udf", "ro"},
                          {"/dev/loop2", "/volume1/share2/x", "iso9660", "ro"},
                          {"/dev/loop3", "/volume1/share", "iso9660", "ro"}});
    }
    std::string Calls() const { return sb_.Read("/tmp/velmmount.calls"); }
    std::string Line(const char *mnt) const { return "--remove " + sb_.Path(mnt) + "\n"; }
    Sandbox sb_;
};

TEST_F(StorageFSIsoRemoteUnmount, BelowUnmountsEveryChosenMountAtOrUnderThePath)
{
    ASSERT_EQ(VELMFSIsoRemoteUnmount("/volume1/share/", kIsoRemote, 1), 0);
    EXPECT_EQ(Calls(), Line("/volume1/share/remote") + Line("/volume1/share/iso") +
                           Line("/volume1/share") + Line("/volume1/share"));
}

TEST_F(StorageFSIsoRemoteUnmount, WithoutBelowOnlyTheFirstMountAtThePath)
{
    ASSERT_EQ(VELMFSIsoRemoteUnmount("/volume1/share", kIsoRemote, 0), 0);
    EXPECT_EQ(Calls(), Line("/volume1/share"));
}

TEST_F(StorageFSIsoRemoteUnmount, MaskSelectsTheTypes)
{
    ASSERT_EQ(VELMFSIsoRemoteUnmount("/volume1", 0x20, 1), 0);  // cifs only
    EXPECT_EQ(Calls(), Line("/volume1/share/remote"));
}

// With the mount table gone, a return of 0 shows the mask is checked before the table is opened;
// the same call with kIsoRemote then fails to open it.
TEST_F(StorageFSIsoRemoteUnmount, MaskWithoutIsoOrRemoteTypesDoesNothing)
{
    sb_.Write("/proc/mounts", "");
    unlink(sb_.Path("/proc/mounts").c_str());
    EXPECT_EQ(VELMFSIsoRemoteUnmount("/volume1", 0x4 | 0x8, 1), 0);
    EXPECT_FALSE(sb_.Exists("/tmp/velmmount.calls"));
    VLIBCErrSet(0);
    EXPECT_EQ(VELMFSIsoRemoteUnmount("/volume1", kIsoRemote, 1), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_OPEN);
}

TEST_F(StorageFSIsoRemoteUnmount, HelperFailureStopsAtOnce)
{
    WriteMounts(sb_, {{"/dev/loop0", "/volume1/a/fail", "iso9660", "ro"},
                      {"/dev/loop1", "/volume1/a/next", "iso9660", "ro"}});
    velmtest::LogCapture log;
    EXPECT_EQ(VELMFSIsoRemoteUnmount("/volume1/a", kIsoRemote, 1), -1);
    // The script exits 3 for a path containing fail, so the second mount must not reach the
    // helper.
    EXPECT_EQ(Calls(), Line("/volume1/a/fail"));
    EXPECT_TRUE(log.Contains("Fail to umount " + sb_.Path("/volume1/a/fail") + "[0x"));
    VLIBCErrSet(0);
    EXPECT_EQ(VELMFSIsoRemoteUnmount(nullptr, kIsoRemote, 1), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
    EXPECT_EQ(VELMFSIsoRemoteUnmount(std::string(5000, '/').c_str(), kIsoRemote, 1), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_NO_MEMORY);
}

}  // namespace
