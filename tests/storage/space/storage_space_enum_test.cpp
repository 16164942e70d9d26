// The space enumeration over a space map, simulated md arrays, build files and the layer
// status file of the sandbox.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "../raid/raid_fixture.hpp"
#include "fd_limit.hpp"
#include "velm/space.h"
#include "velm/space_ops.h"
#include "velm/vspace.h"

namespace {

// One array element of the map, always with metadata version 1.2 and no disk entries inside. Tests
// can name arrays here that were never set up, which is how an inactive array gets into the map.
std::string Raid(const char *path, const char *uuid, const char *level)
{
    return std::string("<raid path=\"") + path + "\" uuid=\"" + uuid + "\" level=\"" + level +
           "\" version=\"1.2\">\n</raid>\n";
}

// A space that sits straight on arrays, with no lvm element around them. The arrays and references
// go in as ready-made text, so an empty refs string gives a space that no volume refers to.
std::string MdSpace(const char *path, const char *reference, const std::string &raids, const std::string &refs)
{
    return std::string("<space path=\"") + path + "\" reference=\"" + reference + "\" >\n<device>\n" + raids +
           "</device>\n<reference>\n" + refs + "</reference>\n</space>\n";
}

// One map entry that stands for several spaces: the enumeration is expected to report volume_1,
// iscsi_1 and the pool itself, three results from a single space element.
const std::string kPool =
    "<space path=\"/dev/vg1\" reference=\"@storage_pool\" >\n<device>\n"
    "<lvm path=\"/dev/vg1\" uuid=\"VG-1\" designed_pv_counts=\"1\" status=\"normal\" total_size=\"4000\" "
    "free_size=\"0\" pe_size=\"4194304\">\n<raids>\n" +
    Raid("/dev/md2", "aa:01", "raid5") +
    "</raids>\n</lvm>\n</device>\n<reference>\n<volumes>\n"
    "<volume path=\"/volume1\" dev_path=\"/dev/vg1/volume_1\">\n</volume>\n</volumes>\n<iscsitrgs>\n"
    "<iscsitrg path=\"iqn.2000-01.com.velm:lun1\" dev_path=\"/dev/vg1/iscsi_1\">\n</iscsitrg>\n</iscsitrgs>\n"
    "</reference>\n</space>\n";

// The fixture owns the list of the latest enumeration, so a test that stops at a failed ASSERT
// still releases it.
class SpaceEnum : public raidtest::RaidTest {
protected:
    void TearDown() override
    {
        VELMSpaceInfoListFree(list);
        raidtest::RaidTest::TearDown();
    }
    // Replaces the whole map file, so a test passes all its spaces in one call.
    void Map(const std::string &spaces)
    {
        sb.Write("/tmp/space/space_mapping.xml",
                 "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<spaces>\n" + spaces + "</spaces>\n");
    }
    // Frees the previous result first, which makes any pointer a test kept into it invalid. The
    // reset to null is needed because the enumeration refuses an output pointer that is already
    // set.
    int Enum(const SPACE_FILTER &filter)
    {
        VELMSpaceInfoListFree(list);
        list = nullptr;
        return VELMSpaceInfoEnum(&filter, &list);
    }
    SPACE_INFO *list = nullptr;
};

TEST_F(SpaceEnum, NothingWithoutMapOrBuildFolder)
{
    SPACE_FILTER all{};
    EXPECT_EQ(Enum(all), 0);
    EXPECT_EQ(list, nullptr);
    // An output pointer that is not null must be refused and not overwritten, since it could still
    // own a list.
    SPACE_INFO *bad = (SPACE_INFO *)1;
    EXPECT_EQ(VELMSpaceInfoEnum(&all, &bad), -1);
    EXPECT_EQ(VELMSpaceInfoEnum(nullptr, &list), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
    // A missing map counts as no spaces and gives 0, but a map that is there and breaks off in the
    // middle of a tag is an error.
    sb.Write("/tmp/space/space_mapping.xml", "<spaces><space");
    EXPECT_EQ(Enum(all), -1);
}

TEST_F(SpaceEnum, PoolVolumesArraysAndDeviceTypes)
{
    // The partition and array numbers decide the device types checked below. md2 lies on
    // partitions numbered 5, while md101 and md102 have numbers above 100. No md9 is set up,
    // though the map names it.
    Healthy(2, 5, {"sda5", "sdb5", "sdc5"});
    Healthy(4, 1, {"sda3", "sdb3"});
    Healthy(101, 1, {"sda6", "sdb6"});
    Healthy(102, 1, {"sda7", "sdb7"});
    // /volume2 combines md4 with md101, one number on each side of 100, and so counts as mixed.
    // Both arrays of /volume3 are above 100.
    Map(kPool +
        MdSpace("/dev/md4", "/volume2", Raid("/dev/md4", "bb:01", "raid1") + Raid("/dev/md101", "bb:02", "raid1"),
                "<volume path=\"/volume2\" dev_path=\"/dev/md4\">\n</volume>\n") +
        MdSpace("/dev/md101", "/volume3", Raid("/dev/md101", "cc:01", "raid1") + Raid("/dev/md102", "cc:02", "raid1"),
                "<volume path=\"/volume3\" dev_path=\"/dev/md101\">\n</volume>\n") +
        MdSpace("/dev/md9", "/volume9", Raid("/dev/md9", "dd:01", "raid1"), ""));
    SPACE_FILTER byRef{};
    byRef.szReference = "/volume1";
    ASSERT_EQ(Enum(byRef), 1);
    EXPECT_EQ(list->spaceType, (int)SPACE_TYPE_VOLUME);
    EXPECT_STREQ(list->szPath, "/dev/vg1/volume_1");
    EXPECT_EQ(list->devType, SPACE_DEV_VG_PART5);
    // RAID 5 survives the loss of one disk.
    EXPECT_EQ(list->raidRedundancy, 1);
    ASSERT_NE(list->pRaidList, nullptr);
    EXPECT_STREQ(list->pRaidList->pInfo->szUUID, "aa:01");
    EXPECT_EQ(list->containerType, SPACE_CONTAINER_INTERNAL);

    // The filter holds a pointer to the type, so this variable has to live until the enumeration
    // returns. A null pointer, as in the other filters, leaves the type open.
    uint32_t pools = SPACE_TYPE_POOL;
    SPACE_FILTER byType{};
    byType.pSpaceType = &pools;
    ASSERT_EQ(Enum(byType), 1);
    EXPECT_STREQ(list->szReference, "/dev/vg1");  // "@storage_pool" becomes the pool path

    SPACE_FILTER all{};
    ASSERT_EQ(Enum(all), 6);  // two logical volumes, the pool, /volume2, /volume3, /volume9
    // Counts the branches that ran: without it, a space missing from the list would skip its
    // checks unnoticed.
    int seen = 0;
    for (SPACE_INFO *p = list; p; p = p->pNext) {
        if (strcmp(p->szReference, "/volume2") == 0) {
            EXPECT_EQ(p->devType, SPACE_DEV_MD_MIXED);
            ++seen;
        } else if (strcmp(p->szReference, "/volume3") == 0) {
            EXPECT_EQ(p->devType, SPACE_DEV_MD_ABOVE100);
            ++seen;
        } else if (strcmp(p->szReference, "/volume9") == 0) {
            EXPECT_EQ(p->pRaidList, nullptr);  // md9 is not active
            ++seen;
        }
    }
    EXPECT_EQ(seen, 3);
    // This result is a list of its own, apart from the fixture's, and has to be freed here.
    SPACE_INFO *got = nullptr;
    EXPECT_EQ(VELMSpaceInfoGet("/dev/md4", &got), 1);
    VELMSpaceInfoListFree(got);
}

TEST_F(SpaceEnum, PoolWithoutArraysIsDroppedAndBuildsJoin)
{
    Map(kPool);  // md2 is not active: the pool has no arrays
    // A build file for a space that is not in the map yet. Both its name and its pid line carry
    // the id of this test process, which is running.
    sb.Write("/tmp/space/space_building_" + std::to_string(getpid()) + "_1",
             "pid=" + std::to_string(getpid()) +
                 "\npath=/volume5\nspace_type=1\ndevice_type=2\nstep=9\nbuild_task=1\nis_add_spare=1\n"
                 "pool_path=/dev/md5\nbuilding_devices=/dev/md5\ndisks=/dev/sda3,/dev/sdb3,/dev/sdc3\nraid_level=2\n");
    SPACE_FILTER all{};
    // The one result is the build: the pool and its two logical volumes are left out.
    ASSERT_EQ(Enum(all), 1);
    EXPECT_STREQ(list->szReference, "/volume5");
    EXPECT_EQ(list->status.activity, SPACE_ACTIVITY_BUILDING);
    EXPECT_EQ(list->status.ullDone, 1u);
    ASSERT_NE(list->pRaidList, nullptr);
    RAID_INFO *r = list->pRaidList->pInfo;
    // Three disks are listed, but is_add_spare=1 sets the last one apart as a spare: 3 - 1 = 2
    // array members.
    EXPECT_EQ(r->raidDisks, 2);
    std::string members;
    for (RAID_DISK *d = r->pDisks; d; d = d->pNext)
        members += std::string(d->szDevPath) + ":" + std::to_string(d->status) + " ";
    // Status 1 marks the two members and 16 the spare. Comparing one joined string checks the
    // count and the order of the disks as well.
    EXPECT_EQ(members, "/dev/sda3:1 /dev/sdb3:1 /dev/sdc3:16 ");
}

TEST_F(SpaceEnum, LayerDevicesAreFilledAndNamedInFilters)
{
    Healthy(4, 1, {"sda3", "sdb3"});
    Map(MdSpace("/dev/md4", "/volume2", Raid("/dev/md4", "bb:01", "raid1"),
                "<volume path=\"/volume2\" dev_path=\"/dev/md4\">\n</volume>\n"));
    // The status line ties the snapshot origin and the cache device to /dev/md4, the path the
    // space has in the map.
    sb.Write("/tmp/vspace_layer.status",
             "u-4=\"SPACE:/dev/md4,SNAPSHOT_ORG:/dev/mapper/o4,FCACHE:/dev/mapper/c4,REFERENCE:/volume2\"\n");
    SPACE_FILTER byLayer{};
    // Searching by the cache device finds the space beneath it. Its own path stays /dev/md4, and
    // the cache device is reported as the top layer.
    byLayer.szSpacePath = "/dev/mapper/c4";
    ASSERT_EQ(Enum(byLayer), 1);
    EXPECT_STREQ(list->szPath, "/dev/md4");
    EXPECT_STREQ(list->szTopLayerPath, "/dev/mapper/c4");
    EXPECT_STREQ(list->szSnapOriginPath, "/dev/mapper/o4");
}

// Only a device node that is not there says an array is gone. One that cannot be opened
// (a link loop here, a full descriptor table below) fails the reading, the enumeration and
// the disk-in-use gate: the space would be listed healthy without arrays, its disks free.
TEST_F(SpaceEnum, ArrayThatCannotBeOpenedIsNotGone)
{
    Healthy(2, 1, {"sda3", "sdb3"});
    Map(MdSpace("/dev/md2", "/volume1", Raid("/dev/md2", "aa:01", "raid1"),
                "<volume path=\"/volume1\" dev_path=\"/dev/md2\">\n</volume>\n"));
    auto sda = raidtest::SzList({"/dev/sda"});
    // Shows the gate at work first: sda counts as in use because its partition sda3 is a member of
    // md2.
    ASSERT_EQ(VELMSpaceDiskIsInUse(sda.get()), 1);
    ASSERT_EQ(unlink(sb.Path("/dev/md2").c_str()), 0);
    // The link points to its own name, so opening it can never reach a device. The node had to be
    // unlinked first, as symlink does not replace an existing name.
    ASSERT_EQ(symlink("md2", sb.Path("/dev/md2").c_str()), 0);  // ELOOP
    RAID_INFO *info = nullptr;
    VLIBCErrSet(0);
    EXPECT_EQ(VELMRaidInfoGet("/dev/md2", &info), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_OPEN);
    RAID_LIST *raids = nullptr;
    // One unreadable array fails the whole enumeration, and no partial list is handed out.
    EXPECT_EQ(VELMRaidInfoEnum(&raids), -1);
    EXPECT_EQ(raids, nullptr);
    SPACE_FILTER all{};
    EXPECT_EQ(Enum(all), -1);
    EXPECT_EQ(list, nullptr);
    // The gate has three answers: 1 for in use, 0 for free and -1 when it cannot tell. A caller
    // that treats -1 like 0 would take a disk that may hold data.
    EXPECT_EQ(VELMSpaceDiskIsInUse(sda.get()), -1);

    // A node that is not there: the array is gone, the space is listed without it.
    ASSERT_EQ(unlink(sb.Path("/dev/md2").c_str()), 0);
    VLIBCErrSet(0);
    EXPECT_EQ(VELMRaidInfoGet("/dev/md2", &info), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_NO_FILE);
    ASSERT_EQ(Enum(all), 1);
    EXPECT_EQ(list->pRaidList, nullptr);
    // With the array gone, nothing ties sda to the space any more, so the answer is 0.
    EXPECT_EQ(VELMSpaceDiskIsInUse(sda.get()), 0);
}

TEST_F(SpaceEnum, ArrayOpenedWithNoDescriptorLeftIsNotGone)
{
    Healthy(2, 1, {"sda3", "sdb3"});
    RAID_INFO *info = nullptr;
    VLIBCErrSet(0);
    velmtest::FdLimit limit(0);  // the next open fails with EMFILE
    ASSERT_TRUE(limit.Set());
    int rc = VELMRaidInfoGet("/dev/md2", &info);
    // The limit is lifted before the checks, so that whatever they open themselves does not fail
    // too.
    limit.Lift();
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_OPEN);
    // This predicate separates an array that has gone from one that could not be read; an open
    // error must not count as gone.
    EXPECT_FALSE(velm::RaidReadVanished(VLIBCErrGet()));
    VELMRaidInfoFree(info);
}

}  // namespace
