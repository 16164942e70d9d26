// Service data placed on another volume for real: /volume1 and /volume2 are ext4 file
// systems on loop devices, so the moves cross file systems as on the appliance.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "loop_device.hpp"
#include "placement_fixture.hpp"

namespace {

using placementtest::Placement;

// Mounts two ext4 images as /volume1 and /volume2, then moves a hidden folder and a database
// folder between them. SetUp must finish both mounts before the body runs; a failed mount skips
// the test. The body fills and links the old folders, sets the new volume, then checks data, links
// and record.
class PlaceOnExt4 : public Placement {
protected:
    void SetUp() override
    {
        box.Mkdir("/images");
        std::string why;
        for (int i = 0; i < 2; ++i) {
            std::string vol = "/volume" + std::to_string(i + 1);
            // With i = 0 this mounts /images/v1.img, 32 MiB, at /volume1 and keeps it in
            // loops_[0].
            if (!velmtest::MountExt4Image(box.Path("/images/v" + std::to_string(i + 1) + ".img"), 32ull << 20,
                                          box.Path(vol), loops_[i], why))
                GTEST_SKIP() << why;
        }
    }
    dev_t Device(const std::string &abs) const
    {
        // Zeroed so that a failed stat returns device 0; ASSERT cannot be used in a function
        // returning a value.
        struct stat st = {};
        EXPECT_EQ(stat(box.Path(abs).c_str(), &st), 0) << abs;
        return st.st_dev;
    }

    // Destroyed before the Placement base and its members.
    velmtest::Loop loops_[2];
};

TEST_F(PlaceOnExt4, HiddenAndDatabaseFoldersMoveAcrossFileSystems)
{
    // On one shared device a plain rename could pass, proving nothing about copying.
    ASSERT_NE(Device("/volume1"), Device("/volume2"));
    Fill("/volume1/@download");
    Fill("/volume1/@database/mysql");
    Link(VELM_SERVICE_DOWNLOAD, "/volume1/@download");
    Link(VELM_SERVICE_MYSQL, "/volume1/@database/mysql");
    for (int id : {VELM_SERVICE_DOWNLOAD, VELM_SERVICE_MYSQL})
        ASSERT_EQ(VELMServiceSet(id, "/volume2"), 0) << id << std::hex << " 0x" << VLIBCErrGet() << log.All();
    EXPECT_TRUE(Whole("/volume2/@download"));
    EXPECT_TRUE(Whole("/volume2/@database/mysql"));
    EXPECT_EQ(Device("/volume2/@download/sub/b.bin"), Device("/volume2"));
    EXPECT_FALSE(box.Exists("/volume1/@download"));
    EXPECT_FALSE(box.Exists("/volume1/@database/mysql"));
    EXPECT_EQ(LinkOf(VELM_SERVICE_DOWNLOAD), "/volume2/@download");
    EXPECT_EQ(LinkOf(VELM_SERVICE_MYSQL), "/volume2/@database/mysql");
    VELM_SERVICE_INFO info;
    // 1 means linked; an unlinked service gives 0.
    EXPECT_EQ(VELMServiceSettingGet(VELM_SERVICE_MYSQL, &info), 1);
    EXPECT_STREQ(info.szVolume, "/volume2");
    ASSERT_EQ(VELMServiceSet(VELM_SERVICE_MYSQL, "/volume1"), 0) << "and back";
    EXPECT_TRUE(Whole("/volume1/@database/mysql"));
    EXPECT_FALSE(box.Exists("/volume2/@database/mysql"));
}

}  // namespace
