// The md requests on a simulated array: answers from its settings, reading counts,
// settings that change from a given reading on, and files that stand for no array.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "platform/md.h"
#include "sandbox.hpp"

namespace {

// Holds the sandbox and a single descriptor. Open overwrites that descriptor, so a test that opens
// a second file must close the first itself; TearDown closes whichever is left, even when an
// ASSERT ends the test early.
class PlatformMd : public ::testing::Test {
protected:
    int Open(const std::string &abs)
    {
        fd = open(sb.Path(abs).c_str(), O_RDONLY);
        return fd;
    }
    void TearDown() override
    {
        if (fd >= 0)
            close(fd);
    }
    velmtest::Sandbox sb;
    int fd = -1;
};

TEST_F(PlatformMd, ArrayAnswersFromItsSettingsFieldByField)
{
    sb.Write("/dev/md3", "");
    // The mix of a comment line, "key=value" and "key = value" is deliberate: the parser has to
    // take all of them.
    sb.Write("/simmd/md3", "# a degraded RAID 5\nmajor_version=1\nminor_version = 2\nlevel=5\nsize=976630336\n"
                           "raid_disks=4\nactive_disks=3\nspare_disks=1\nchunk_size=65536\n"
                           "bytes=2999999995904\nstatus=1\nsync=1 100 2000\n");
    ASSERT_GE(Open("/dev/md3"), 0);
    mdu_array_info_t a;
    ASSERT_EQ(PlatMdIoctl(fd, GET_ARRAY_INFO, &a), 0);
    EXPECT_EQ(a.major_version, 1);
    EXPECT_EQ(a.minor_version, 2);
    EXPECT_EQ(a.level, 5);
    EXPECT_EQ(a.size, 976630336);
    EXPECT_EQ(a.raid_disks, 4);
    EXPECT_EQ(a.active_disks, 3);
    EXPECT_EQ(a.spare_disks, 1);
    EXPECT_EQ(a.chunk_size, 65536);
    // No setting gives the minor number; it follows from the device's name, md3.
    EXPECT_EQ(a.md_minor, 3);
    uint64_t bytes = 0;
    ASSERT_EQ(PlatMdIoctl(fd, BLKGETSIZE64, &bytes), 0);
    EXPECT_EQ(bytes, 2999999995904ULL);
    int32_t status = -1;
    ASSERT_EQ(PlatMdIoctl(fd, PLAT_MD_STATUS, &status), 0);
    EXPECT_EQ(status, 1);
    PLAT_MD_SYNC sync = {};
    ASSERT_EQ(PlatMdIoctl(fd, PLAT_MD_SYNC_STATUS, &sync), 0);
    EXPECT_EQ(sync.ullSyncing, 1u);
    EXPECT_EQ(sync.ullDone, 100u);
    EXPECT_EQ(sync.ullTotal, 2000u);
    unsigned major = 0, minor = 0;
    ASSERT_EQ(PlatMdDevNumber(fd, &major, &minor), 0);
    EXPECT_EQ(major, 9u);
    EXPECT_EQ(minor, 3u);
    // The request carries the md type number like the others, so the refusal depends on the
    // request itself and not on its type.
    EXPECT_EQ(PlatMdIoctl(fd, _IO(MD_MAJOR, 0x32), &status), -1);  // STOP_ARRAY is no read
    EXPECT_EQ(errno, ENOTTY);
}

TEST_F(PlatformMd, ReadingsCountAndSettingsChangeFromAReadingOn)
{
    sb.Write("/dev/md2", "");
    // "name@N" takes over from reading N on. Only GET_ARRAY_INFO moves the count here: reading 1
    // succeeds, reading 2 fails with 5 (EIO), reading 3 succeeds again because errno.info returns
    // to 0. The sync requests in between use the count as it stands, so the first sees "1 5 10"
    // and the second, after reading 3, sees "0 0 0".
    sb.Write("/simmd/md2", "level=1\nsync=1 5 10\nsync@3=0 0 0\nerrno.info@2=5\nerrno.info@3=0\n");
    ASSERT_GE(Open("/dev/md2"), 0);
    mdu_array_info_t a;
    PLAT_MD_SYNC sync = {};
    ASSERT_EQ(PlatMdIoctl(fd, GET_ARRAY_INFO, &a), 0);
    ASSERT_EQ(PlatMdIoctl(fd, PLAT_MD_SYNC_STATUS, &sync), 0);
    EXPECT_EQ(sync.ullSyncing, 1u);
    EXPECT_EQ(PlatMdIoctl(fd, GET_ARRAY_INFO, &a), -1);
    EXPECT_EQ(errno, EIO);
    ASSERT_EQ(PlatMdIoctl(fd, GET_ARRAY_INFO, &a), 0);
    ASSERT_EQ(PlatMdIoctl(fd, PLAT_MD_SYNC_STATUS, &sync), 0);
    EXPECT_EQ(sync.ullSyncing, 0u);
    // Three array requests were made, so the failed one counts too, while the two sync requests do
    // not.
    EXPECT_EQ(sb.Read("/simmd/md2.reads"), "3\n");
}

TEST_F(PlatformMd, ArrayThatIsNotActiveAnswersNoDevice)
{
    sb.Write("/dev/md4", "");
    ASSERT_GE(Open("/dev/md4"), 0);
    mdu_array_info_t a;
    uint64_t bytes;
    EXPECT_EQ(PlatMdIoctl(fd, GET_ARRAY_INFO, &a), -1);  // no settings: nothing assembled
    EXPECT_EQ(errno, ENODEV);
    sb.Write("/simmd/md4", "active=0\nlevel=1\n");
    EXPECT_EQ(PlatMdIoctl(fd, BLKGETSIZE64, &bytes), -1);
    EXPECT_EQ(errno, ENODEV);
    unsigned major = 0, minor = 0;
    EXPECT_EQ(PlatMdDevNumber(fd, &major, &minor), 0);  // the device node exists all the same
    EXPECT_EQ(minor, 4u);
}

TEST_F(PlatformMd, FilesThatStandForNoArray)
{
    for (const char *abs : {"/dev/sda", "/dev/md2x", "/dev/md_d0", "/simmd/md5"}) {
        sb.Write(abs, "");
        // Written after the loop's own file, so that for the last path the settings replace the
        // empty text. With valid md5 settings in place, that path is refused for lying outside
        // /dev and not for want of settings.
        sb.Write("/simmd/md5", "level=1\n");
        ASSERT_GE(Open(abs), 0) << abs;
        mdu_array_info_t a;
        EXPECT_EQ(PlatMdIoctl(fd, GET_ARRAY_INFO, &a), -1) << abs;
        EXPECT_EQ(errno, ENOTTY) << abs;
        close(fd);
        // Without this, TearDown would close the same number a second time if a later ASSERT ended
        // the test.
        fd = -1;
    }
    mdu_array_info_t a;
    EXPECT_EQ(PlatMdIoctl(-1, GET_ARRAY_INFO, &a), -1);
    EXPECT_EQ(errno, EBADF);
    ASSERT_GE((fd = open("/dev/null", O_RDONLY)), 0);
    EXPECT_EQ(PlatMdIoctl(fd, GET_ARRAY_INFO, &a), -1);
    EXPECT_EQ(errno, ENOTTY);
}

}  // namespace
