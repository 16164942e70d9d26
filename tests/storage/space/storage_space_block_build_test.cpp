// The super block builders over simulated arrays and disk images: each mode's fields, the
// blocks written to disk compared with version 5 images made here byte by byte, the
// references of existing groups and arrays, and the update after an array change.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "../raid/raid_fixture.hpp"
#include "case_name.hpp"
#include "space_block_image.hpp"
#include "velm/space_ops.h"

using velmtest::LogCapture;

namespace {

// Byte offset of the block on a disk. The expected images are compared, and old blocks planted, at
// this place.
constexpr size_t kAt = 20480;
// The filler is neither zero nor text, so a zero that was written can be told from a byte that was
// never touched, and a fresh disk carries no magic.
const std::string kBlank(40000, '\xEE');

using spacetest::V5;

// Adds to the simulated arrays four blank disks, one block that the builders fill, and one space
// record. The usual path of a test is to describe arrays, fill a request, build into the block,
// write it out and compare the raw bytes.
class BlockBuild : public raidtest::RaidTest {
protected:
    void SetUp() override
    {
        raidtest::RaidTest::SetUp();
        for (const char *disk : {"/dev/sda", "/dev/sdb", "/dev/sdc", "/dev/sdd"})
            sb.Write(disk, kBlank);
        block = VELMSpaceBlockAlloc();
        ASSERT_NE(block, nullptr);
    }
    // The space stays null in tests that never make one. The records go before the base class
    // takes down what lies under them.
    void TearDown() override
    {
        VELMSpaceBlockFree(block);
        VELMSpaceInfoListFree(space);
        raidtest::RaidTest::TearDown();
    }
    // Array N with these members, each carrying the array's UUID in its md super block.
    void ArrayWithUUID(int n, int mdLevel, const std::vector<std::string> &members, const std::string &uuid)
    {
        // This step alone leaves the array without an examine answer, and so with an unreadable
        // UUID. The loop after it supplies one answer per member.
        Healthy(n, mdLevel, members);
        for (const std::string &m : members)
            Examine("/dev/" + m, raidtest::Examine12("/dev/" + m, uuid, "velm:" + std::to_string(n), "Active device 0"));
    }
    // A space record over live arrays, as the enumeration gives it.
    void Space(const char *path, const char *reference, int type, const std::vector<std::string> &arrays)
    {
        // Call this once per test: a second call would overwrite the pointer and lose the first
        // record.
        space = VELMSpaceInfoAlloc();
        strcpy(space->szPath, path);
        // A pool path equal to the space's own path marks a space that is not inside a pool. One
        // test changes this field later to get the other case.
        strcpy(space->szPoolPath, path);
        strcpy(space->szReference, reference);
        space->spaceType = type;
        space->devType = SPACE_DEV_MD;
        for (const std::string &a : arrays) {
            RAID_INFO *info = nullptr;
            // A failed assertion here ends this helper but not the test that called it; the
            // failure is still recorded. On success the record passes to the space's list.
            ASSERT_EQ(VELMRaidInfoGet(a.c_str(), &info), 1) << a;
            VELMRaidListPush(&space->pRaidList, info);
        }
    }
    std::string At(const std::string &disk, size_t len) const { return sb.Read(disk).substr(kAt, len); }
    std::vector<std::string> UUIDs() const
    {
        std::vector<std::string> out;
        for (int i = 0; i < block->pRaidUUIDs->nItem; ++i)
            out.push_back(VLIBCSzListGet(block->pRaidUUIDs, i));
        return out;
    }
    // The paths may name partitions, but the block lands on the whole disk at its fixed offset: a
    // write to /dev/sda5 is read back from /dev/sda.
    void Write(const std::vector<std::string> &disks)
    {
        auto list = raidtest::SzList(disks);
        ASSERT_EQ(VELMSpaceDiskBlockSet(list.get(), block), 0);
    }

    VELM_BLOCK *block = nullptr;
    SPACE_INFO *space = nullptr;
};

// Covers the mode where the caller supplies the fields and the array UUIDs are looked up from
// array paths. The result is checked as raw bytes, so a shifted field or a wrong byte order would
// show.
TEST_F(BlockBuild, CreationRequestIsWrittenAsVersion5)
{
    ArrayWithUUID(2, 5, {"sda5", "sdb5", "sdc5"}, "aaaa0001:00000000:00000000:00000002");
    ArrayWithUUID(3, 1, {"sda6", "sdb6"}, "bbbb0001:00000000:00000000:00000003");
    auto disks = raidtest::SzList({"/dev/sda", "/dev/sdb", "/dev/sdc"});
    auto paths = raidtest::SzList({"/dev/md2", "/dev/md3"});
    SPACE_BLOCK_INIT req;
    memset(&req, 0, sizeof(req));
    req.mode = SPACE_BLOCK_FROM_REQUEST;
    req.spaceType = SPACE_TYPE_POOL;
    strcpy(req.szReference, "@storage_pool");
    strcpy(req.szReuseSpaceId, "reuse_2");
    strcpy(req.szDescription, "photos");
    req.cacheState = 3;
    req.hasLVM = 1;
    strcpy(req.szVGPath, "/dev/vg1");
    strcpy(req.szVGUUID, "Vg1U-uid0");
    req.designedPVCount = 2;
    // The request borrows both lists. Their holders keep ownership and have to live until the
    // build has returned.
    req.pRaidPaths = paths.get();
    req.pDisks = disks.get();
    ASSERT_EQ(VELMSpaceBlockInit(&req, block), 0);
    Write({"/dev/sda5", "/dev/sdb5", "/dev/sdc5"});

    V5 want;
    // Written as the number on disk, not as the constant used in the request, so a changed
    // constant would fail here instead of silently changing the format.
    want.spaceType = 4;
    want.reference = "@storage_pool";
    want.reuseId = "reuse_2";
    want.description = "photos";
    want.hasLVM = 1;
    want.vgPath = "/dev/vg1";
    want.vgUUID = "Vg1U-uid0";
    want.designedPVs = 2;
    want.uuids = {"aaaa0001:00000000:00000000:00000002", "bbbb0001:00000000:00000000:00000003"};
    std::string bytes = want.Bytes();
    // 1628 bytes of fixed fields and two UUID fields of 64 bytes give 1756. The byte right after
    // them must still be filler.
    ASSERT_EQ(bytes.size(), 1628u + 128u);
    for (const char *disk : {"/dev/sda", "/dev/sdb", "/dev/sdc"}) {
        EXPECT_EQ(At(disk, bytes.size()), bytes) << disk;
        EXPECT_EQ(sb.Read(disk)[kAt + bytes.size()], '\xEE') << disk;
    }
    EXPECT_EQ(sb.Read("/dev/sdd"), kBlank);

    // A UUID that cannot be read fails the build.
    auto missing = raidtest::SzList({"/dev/md2", "/dev/md9"});
    req.pRaidPaths = missing.get();
    LogCapture log;
    EXPECT_EQ(VELMSpaceBlockInit(&req, block), -1);
    EXPECT_TRUE(log.Contains("Failed to get RAID UUID: ret = -1")) << log.All();
}

// One device path with the return value and reference expected from it. The reference is null
// where the build fails, since it is then not compared.
struct DeviceCase {
    const char *name;
    const char *dev;
    int result;
    const char *reference;
};

// The test framework finds this by argument lookup and prints the case's name in messages instead
// of the raw bytes of the structure.
void PrintTo(const DeviceCase &c, std::ostream *os)
{
    *os << c.name;
}

class BlockFromDevice : public BlockBuild, public ::testing::WithParamInterface<DeviceCase> {};

TEST_P(BlockFromDevice, ReferenceOfTheGroupOrArray)
{
    const DeviceCase &c = GetParam();
    auto disks = raidtest::SzList({"/dev/sda", "/dev/sdb"});
    auto uuids = raidtest::SzList({"u-1", "u-2"});
    SPACE_BLOCK_INIT req;
    memset(&req, 0, sizeof(req));
    req.mode = SPACE_BLOCK_FROM_DEVICE;
    req.szDevPath = c.dev;
    req.pDisks = disks.get();
    req.pRaidUUIDs = uuids.get();
    // Left over from an imagined earlier use. The expected image holds just u-1 and u-2, so the
    // build has to empty the list before filling it.
    VLIBCSzListPush(&block->pRaidUUIDs, "stale");
    LogCapture log;
    ASSERT_EQ(VELMSpaceBlockInit(&req, block), c.result);
    if (c.result != 0) {
        // The seven characters compared are the length of "/dev/vg". They choose which of the two
        // messages a refused path should have logged.
        EXPECT_TRUE(log.Contains(strncmp(c.dev, "/dev/vg", 7) == 0 ? "Bad VG path: [" : "Bad RAID path: ["))
            << log.All();
        return;
    }
    Write({"/dev/sda3", "/dev/sdb3"});
    V5 want;
    want.reference = c.reference;
    want.uuids = {"u-1", "u-2"};
    EXPECT_EQ(At("/dev/sdb", want.Bytes().size()), want.Bytes());
}

// The rows fix the numbering. Groups below 1000 keep their number (vg2 gives /volume2), and from
// 1000 on 999 is taken off (vg1001 gives /volume2). Arrays lose one (md3 gives /volume2, md100
// gives /volume99), and from md101 on 100 is taken off and an X added (md102 gives /volumeX2). A
// plain disk gets an empty reference. Zero, a negative or missing number, and md1 are refused.
INSTANTIATE_TEST_SUITE_P(
    Mode3, BlockFromDevice,
    ::testing::Values(DeviceCase{"vg2", "/dev/vg2", 0, "/volume2"}, DeviceCase{"vg999", "/dev/vg999", 0, "/volume999"},
                      DeviceCase{"vg1000", "/dev/vg1000", 0, "/volume1"},
                      DeviceCase{"vg1001", "/dev/vg1001", 0, "/volume2"}, DeviceCase{"md3", "/dev/md3", 0, "/volume2"},
                      DeviceCase{"md100", "/dev/md100", 0, "/volume99"},
                      DeviceCase{"md101", "/dev/md101", 0, "/volumeX1"},
                      DeviceCase{"md102", "/dev/md102", 0, "/volumeX2"}, DeviceCase{"disk", "/dev/sdc", 0, ""},
                      DeviceCase{"vg0", "/dev/vg0", -1, nullptr}, DeviceCase{"vgNeg", "/dev/vg-3", -1, nullptr},
                      DeviceCase{"vgNoNumber", "/dev/vgx", -1, nullptr}, DeviceCase{"md1", "/dev/md1", -1, nullptr},
                      DeviceCase{"md0", "/dev/md0", -1, nullptr}, DeviceCase{"mdNoNumber", "/dev/md", -1, nullptr}),
    [](const ::testing::TestParamInfo<DeviceCase> &info) { return velmtest::CaseName(info.param.name); });

// The device path decides the reference, while the group fields are copied from the request. The
// request's space type is left at 0, yet the block gets 1: this mode sets the type itself.
TEST_F(BlockBuild, GroupFieldsOfMode3)
{
    auto disks = raidtest::SzList({"/dev/sda"});
    auto uuids = raidtest::SzList({"u-9"});
    SPACE_BLOCK_INIT req;
    memset(&req, 0, sizeof(req));
    req.mode = SPACE_BLOCK_FROM_DEVICE;
    req.szDevPath = "/dev/vg3";
    req.hasLVM = 1;
    strcpy(req.szVGPath, "/dev/vg3");
    strcpy(req.szVGUUID, "VG3");
    req.designedPVCount = 1;
    req.pDisks = disks.get();
    req.pRaidUUIDs = uuids.get();
    ASSERT_EQ(VELMSpaceBlockInit(&req, block), 0);
    EXPECT_EQ(block->spaceType, 1);
    EXPECT_EQ(block->hasLVM, 1);
    EXPECT_STREQ(block->szVGPath, "/dev/vg3");
    EXPECT_STREQ(block->szVGUUID, "VG3");
    EXPECT_EQ(block->designedPVCount, 1);
    EXPECT_STREQ(block->szReference, "/volume3");
    EXPECT_EQ(UUIDs(), std::vector<std::string>{"u-9"});
}

// The disks hold filler and no block, so the builder has to fall back on the space record and its
// arrays. With no group in the record, the LVM fields and the volume count stay 0.
TEST_F(BlockBuild, FromASpaceWithoutBlockOrGroup)
{
    ArrayWithUUID(2, 1, {"sda3", "sdb3"}, "cccc0001:00000000:00000000:00000002");
    Space("/dev/md2", "/volume1", SPACE_TYPE_VOLUME, {"/dev/md2"});
    SPACE_BLOCK_INIT req;
    memset(&req, 0, sizeof(req));
    req.mode = SPACE_BLOCK_FROM_SPACE;
    req.pSpace = space;
    ASSERT_EQ(VELMSpaceBlockInit(&req, block), 0);
    EXPECT_STREQ(block->szMagic, VELM_BLOCK_MAGIC);
    EXPECT_EQ(block->version, 5u);
    EXPECT_EQ(block->spaceType, 1);
    EXPECT_STREQ(block->szReference, "/volume1");
    EXPECT_EQ(block->hasLVM, 0);
    EXPECT_EQ(block->designedPVCount, 0);
    EXPECT_EQ(block->crossEBox, 0);
    EXPECT_EQ(UUIDs(), std::vector<std::string>{"cccc0001:00000000:00000000:00000002"});
    // A volume of its own array gets the first free reuse identifier.
    EXPECT_STREQ(block->szReuseSpaceId, "reuse_1");
    // The status file now says that another space holds reuse_1, so the same request moves on to
    // the next free number.
    sb.Write("/tmp/space/space_meta.status", "[/dev/md9]\n\t desc=\"\"\n\t reuse_space_id=\"reuse_1\"\n");
    ASSERT_EQ(VELMSpaceBlockInit(&req, block), 0);
    EXPECT_STREQ(block->szReuseSpaceId, "reuse_2");

    // An array joining the space adds its members, one physical volume and its UUID.
    ArrayWithUUID(3, 1, {"sdc3", "sdd3"}, "dddd0001:00000000:00000000:00000003");
    // The joining array is not in the space record; the request names it by path. The count goes
    // from 0 to 1, and its UUID comes after that of the space's own array.
    req.szRaidPath = "/dev/md3";
    ASSERT_EQ(VELMSpaceBlockInit(&req, block), 0);
    EXPECT_EQ(block->designedPVCount, 1);
    EXPECT_EQ(UUIDs(), (std::vector<std::string>{"cccc0001:00000000:00000000:00000002",
                                                 "dddd0001:00000000:00000000:00000003"}));
    LogCapture log;
    req.szRaidPath = "/dev/md9";
    EXPECT_EQ(VELMSpaceBlockInit(&req, block), -1);
    EXPECT_TRUE(log.Contains("Failed to get RAID [/dev/md9] info"));

    // A volume inside a pool keeps none.
    req.szRaidPath = nullptr;
    strcpy(space->szPoolPath, "/dev/vg1");
    ASSERT_EQ(VELMSpaceBlockInit(&req, block), 0);
    EXPECT_STREQ(block->szReuseSpaceId, "");
}

// Here the unreadable array belongs to the space record itself, not to a request list as in the
// creation test. The build fails in the same way.
TEST_F(BlockBuild, FromASpaceFailsWhenAnArrayUUIDCannotBeRead)
{
    Healthy(2, 1, {"sda3", "sdb3"});  // no examine answer: the UUID is unreadable
    Space("/dev/md2", "/volume1", SPACE_TYPE_VOLUME, {"/dev/md2"});
    SPACE_BLOCK_INIT req;
    memset(&req, 0, sizeof(req));
    req.mode = SPACE_BLOCK_FROM_SPACE;
    req.pSpace = space;
    LogCapture log;
    EXPECT_EQ(VELMSpaceBlockInit(&req, block), -1);
    EXPECT_TRUE(log.Contains("Failed to get RAID UUID: ret = -1")) << log.All();
}

TEST_F(BlockBuild, FromASpaceTakesTheBlockOnItsDisks)
{
    ArrayWithUUID(2, 1, {"sda3", "sdb3"}, "eeee0001:00000000:00000000:00000002");
    Space("/dev/md2", "/volume7", SPACE_TYPE_VOLUME, {"/dev/md2"});
    // A version 4 block on the second member only.
    std::string v4 = V5().Bytes().substr(0, 64);
    // Version 4 and space type 2, high byte first. The length has to be given, because the text
    // starts with a NUL and would otherwise be taken as empty.
    v4 += std::string("\0\0\0\4\0\0\0\2", 8);
    v4 += std::string("iqn.lun") + std::string(256 - 7, '\0');
    // The remaining version 4 fields as zeros, 1040 bytes, which brings the block to 64 + 8 + 256
    // + 1040 = 1368. The last word is the UUID count, so the list must come out empty.
    v4 += std::string(128 + 512 + 4 + 4 + 128 + 256 + 4 + 4, '\0');
    std::string img = sb.Read("/dev/sdb");
    img.replace(kAt, v4.size(), v4);
    sb.Write("/dev/sdb", img);
    SPACE_BLOCK_INIT req;
    memset(&req, 0, sizeof(req));
    req.mode = SPACE_BLOCK_FROM_SPACE;
    req.pSpace = space;
    ASSERT_EQ(VELMSpaceBlockInit(&req, block), 0);
    // A block found on a member wins over the record: the version stays 4 and the reference is the
    // block's, not /volume7. The first member has none, so the search must have gone on to the
    // second.
    EXPECT_EQ(block->version, 4u);
    EXPECT_EQ(block->spaceType, 2);
    EXPECT_STREQ(block->szReference, "iqn.lun");
    EXPECT_TRUE(UUIDs().empty());
}

// In refresh mode the block is input as well as output: its own fields are kept, while magic,
// version and UUID list are renewed. Default mode then drops those kept fields and needs neither
// disks nor UUIDs.
TEST_F(BlockBuild, RefreshAndDefault)
{
    strcpy(block->szReference, "/volume4");
    strcpy(block->szDescription, "kept");
    block->version = 3;
    block->hasLVM = 1;
    VLIBCSzListPush(&block->pRaidUUIDs, "old");
    auto disks = raidtest::SzList({"/dev/sda"});
    auto uuids = raidtest::SzList({"n-1", "n-2"});
    SPACE_BLOCK_INIT req;
    memset(&req, 0, sizeof(req));
    req.mode = SPACE_BLOCK_REFRESH;
    req.pDisks = disks.get();
    req.pRaidUUIDs = uuids.get();
    ASSERT_EQ(VELMSpaceBlockInit(&req, block), 0);
    EXPECT_EQ(block->version, 5u);
    EXPECT_STREQ(block->szMagic, VELM_BLOCK_MAGIC);
    EXPECT_STREQ(block->szReference, "/volume4");
    EXPECT_STREQ(block->szDescription, "kept");
    EXPECT_EQ(block->hasLVM, 1);
    EXPECT_EQ(UUIDs(), (std::vector<std::string>{"n-1", "n-2"}));

    memset(&req, 0, sizeof(req));
    req.mode = SPACE_BLOCK_DEFAULT;
    ASSERT_EQ(VELMSpaceBlockInit(&req, block), 0);
    Write({"/dev/sdc"});
    V5 want;
    want.reference = "/volume1";
    EXPECT_EQ(At("/dev/sdc", want.Bytes().size()), want.Bytes());
}

TEST_F(BlockBuild, BadRequests)
{
    SPACE_BLOCK_INIT req;
    memset(&req, 0, sizeof(req));
    LogCapture log;
    EXPECT_EQ(VELMSpaceBlockInit(nullptr, block), -1);
    EXPECT_EQ(VELMSpaceBlockInit(&req, nullptr), -1);
    EXPECT_TRUE(log.Contains("Bad parameters"));
    // A zeroed request lacks what these modes need, so they fail with a message. The default mode
    // is in neither list, since a zeroed request is enough for it.
    for (int mode : {0, 1, 2, 3}) {
        req.mode = mode;
        log.Clear();
        EXPECT_EQ(VELMSpaceBlockInit(&req, block), -1) << mode;
        EXPECT_TRUE(log.Contains("Bad parameters")) << mode;
    }
    // Unknown modes fail too, but log nothing. The log is cleared on each pass so that lines of an
    // earlier mode cannot count.
    for (int mode : {-1, 5, 99}) {
        req.mode = mode;
        log.Clear();
        EXPECT_EQ(VELMSpaceBlockInit(&req, block), -1) << mode;
        EXPECT_TRUE(log.Lines().empty()) << mode;
    }
    SPACE_BLOCK_UPDATE upd;
    memset(&upd, 0, sizeof(upd));
    EXPECT_EQ(VELMSpaceBlockUpdate(nullptr), -1);
    EXPECT_EQ(VELMSpaceBlockUpdate(&upd), -1);
}

TEST_F(BlockBuild, UpdateReplacesTheUUIDOnOldAndNewDisks)
{
    ArrayWithUUID(2, 1, {"sda3", "sdb3"}, "1111:0:0:2");
    ArrayWithUUID(3, 1, {"sda5", "sdb5"}, "1111:0:0:3");
    Space("/dev/md2", "/volume1", SPACE_TYPE_VOLUME, {"/dev/md2", "/dev/md3"});
    V5 old;
    old.reference = "/volume1";
    // The space record has no description. Finding "home" in the result shows that the update
    // starts from the block on the disks and does not build a new one.
    old.description = "home";
    old.uuids = {"1111:0:0:2", "1111:0:0:3"};
    for (const char *disk : {"/dev/sda", "/dev/sdb"}) {
        std::string img = kBlank;
        img.replace(kAt, old.Bytes().size(), old.Bytes());
        sb.Write(disk, img);
    }
    // This disk is not a member of any array in the record. It has to be passed separately, or it
    // would be left without the block.
    auto joining = raidtest::SzList({"/dev/sdc3"});
    SPACE_BLOCK_UPDATE upd;
    memset(&upd, 0, sizeof(upd));
    upd.pSpace = space;
    upd.szOldUUID = "1111:0:0:3";
    upd.szNewUUID = "2222:0:0:3";
    upd.pNewDisks = joining.get();
    ASSERT_EQ(VELMSpaceBlockUpdate(&upd), 0);
    V5 want = old;
    // The new UUID takes the place of the old one, so the order of the list is kept.
    want.uuids = {"1111:0:0:2", "2222:0:0:3"};
    for (const char *disk : {"/dev/sda", "/dev/sdb", "/dev/sdc"})
        EXPECT_EQ(At(disk, want.Bytes().size()), want.Bytes()) << disk;

    // An old UUID the block does not hold, or an array that cannot be read, writes nothing.
    const std::string before = sb.Read("/dev/sda");
    sb.Write("/dev/sdd", kBlank);
    // Released from its holder because the request keeps the bare pointer across both failing
    // calls; it is freed by hand after them.
    upd.pNewDisks = raidtest::SzList({"/dev/sdd3"}).release();
    upd.szOldUUID = "9999:0:0:9";
    LogCapture log;
    EXPECT_EQ(VELMSpaceBlockUpdate(&upd), -1);
    EXPECT_TRUE(log.Contains("Fail to update RAID UUID of velmblock"));
    // With no old UUID to look for, the failure can come only from the array path, which names an
    // array that was never set up.
    upd.szOldUUID = nullptr;
    upd.szRaidPath = "/dev/md9";
    EXPECT_EQ(VELMSpaceBlockUpdate(&upd), -1);
    VLIBCSzListFree(upd.pNewDisks);
    EXPECT_EQ(sb.Read("/dev/sda"), before);
    EXPECT_EQ(sb.Read("/dev/sdd"), kBlank);
}

}  // namespace
