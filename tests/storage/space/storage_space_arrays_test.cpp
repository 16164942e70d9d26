// Space records over their arrays: the filter in its order, the search, the disks, the
// UUID of each kind of space, shared lists released once, and the super block of a space
// read from its members and written to its disks.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "../../../storage/extdisk/extdisk_int.hpp"
#include "fakes.hpp"
#include "sandbox.hpp"
#include "velm/raid.h"
#include "velm/space.h"
#include "vlib/error.h"

using velmtest::LogCapture;
using velmtest::Sandbox;

namespace {

// Gives a record with just its path, UUID and member paths set; the other fields stay as the
// allocator leaves them. Once pushed on a space's array list the record belongs to that space and
// goes with it.
RAID_INFO *Array(const char *path, const char *uuid, std::vector<const char *> members)
{
    RAID_INFO *info = VELMRaidInfoAlloc();
    snprintf(info->szPath, sizeof(info->szPath), "%s", path);
    snprintf(info->szUUID, sizeof(info->szUUID), "%s", uuid);
    // Members are pushed at the head: push the last first to keep their order.
    for (auto it = members.rbegin(); it != members.rend(); ++it) {
        RAID_DISK *d = VELMRaidDiskListAlloc();
        snprintf(d->szDevPath, sizeof(d->szDevPath), "%s", *it);
        VELMRaidDiskListPush(&info->pDisks, d);
    }
    return info;
}

// The record is linked to nothing yet and has no group, no arrays and no reference. A test that
// pushes it on the fixture's list leaves the release to TearDown; one that doesn't must free it
// itself, as the last lines of two tests here do.
SPACE_INFO *Space(const char *path, const char *pool, int type, int devType)
{
    SPACE_INFO *s = VELMSpaceInfoAlloc();
    snprintf(s->szPath, sizeof(s->szPath), "%s", path);
    snprintf(s->szPoolPath, sizeof(s->szPoolPath), "%s", pool);
    s->spaceType = type;
    s->devType = devType;
    return s;
}

// Copies the texts out, so the result outlives the list. A null list gives an empty vector.
std::vector<std::string> Items(const VLIB_SZLIST *l)
{
    std::vector<std::string> out;
    for (int i = 0; l && i < l->nItem; ++i)
        out.push_back(VLIBCSzListGet(l, i));
    return out;
}

// Four spaces chosen to overlap: the pool and its volume share one group and one array list, while
// the array md4 (member sdd3) and the plain disk space both sit on /dev/sdd. A filter or a disk
// listing must therefore tell apart records that look alike.
class SpaceArrays : public ::testing::Test {
protected:
    void SetUp() override
    {
        velm::ExtDiskPortMasksReset();
        sb.Write("/dev/null", "");
        sb.Write("/etc.defaults/velminfo.conf", "internalportcfg=\"0xf\"\nusbportcfg=\"0x10\"\n");
        // A pool over md2 (sda5, sdb5) and md3 (sdc5), and one of its volumes sharing
        // its group and arrays.
        pool = Space("/dev/vg1", "/dev/vg1", SPACE_TYPE_POOL, SPACE_DEV_VG_PART5);
        pool->pVG = VELMLvmVGInfoAlloc();
        snprintf(pool->pVG->szPath, sizeof(pool->pVG->szPath), "/dev/vg1");
        snprintf(pool->pVG->szUUID, sizeof(pool->pVG->szUUID), "VG-1");
        // The members are given as sdb5, then sda5, against byte order on purpose: the disk
        // listing has to sort them, and the block search has to pass sdb5 before it reaches sda5.
        VELMRaidListPush(&pool->pRaidList, Array("/dev/md2", "u2", {"/dev/sdb5", "/dev/sda5"}));
        VELMRaidListPush(&pool->pRaidList, Array("/dev/md3", "u3", {"/dev/sdc5"}));
        vol = Space("/dev/vg1/volume_1", "/dev/vg1", SPACE_TYPE_VOLUME, SPACE_DEV_VG_PART5);
        snprintf(vol->szReference, sizeof(vol->szReference), "/volume1");
        vol->status.activity = SPACE_ACTIVITY_IDLE;
        vol->pVG = pool->pVG;
        // Two space records now point at this group, and freeing the list visits both. The count
        // has to equal the number of holders, or the group would be released twice or not at all.
        // The shared array list below follows the same rule, with its count kept on the first
        // node.
        vol->pVG->refCount = 2;
        vol->pRaidList = pool->pRaidList;
        vol->pRaidList->refCount = 2;
        md = Space("/dev/md4", "/dev/md4", SPACE_TYPE_UNUSED, SPACE_DEV_MD);
        snprintf(md->szReference, sizeof(md->szReference), "@unused");
        VELMRaidListPush(&md->pRaidList, Array("/dev/md4", "u4", {"/dev/sdd3"}));
        disk = Space("/dev/sdd", "/dev/sdd", SPACE_TYPE_VOLUME, SPACE_DEV_DISK);
        VELMSpaceInfoPush(&list, pool);
        VELMSpaceInfoPush(&list, vol);
        VELMSpaceInfoPush(&list, md);
        VELMSpaceInfoPush(&list, disk);
    }
    // One call releases the four spaces with what they share, so a test must not free any of them.
    void TearDown() override
    {
        VELMSpaceInfoListFree(list);
        velm::ExtDiskPortMasksReset();
    }
    // The search result is started at null and its return code dropped, so "nothing found" shows
    // up as a null pointer.
    SPACE_INFO *Found(const SPACE_FILTER &f)
    {
        SPACE_INFO *found = nullptr;
        VELMSpaceInfoSearch(list, &f, &found);
        return found;
    }

    Sandbox sb;
    SPACE_INFO *list = nullptr, *pool = nullptr, *vol = nullptr, *md = nullptr, *disk = nullptr;
};

// Each filter sets one or two members, and the table names the record expected first. Although the
// volume shares the group and arrays, the array, disk and group filters give the pool; the pool
// path filter gives the volume, although the pool's own record carries /dev/vg1 there too.
TEST_F(SpaceArrays, FilterMembersAllMustHold)
{
    uint32_t unusedOnly = SPACE_TYPE_UNUSED, volumes = SPACE_TYPE_VOLUME | SPACE_TYPE_POOL;
    int32_t idle = SPACE_ACTIVITY_IDLE;
    SPACE_FILTER byType{}, byRaid{}, byRef{}, byPool{}, byUUID{}, byDisk{}, byDisk3{}, byAct{},
        byVG{}, none{}, poolRef{};
    byType.pSpaceType = &unusedOnly;
    byRaid.szRaidPath = "/dev/md3";
    byRef.szReference = "/volume1";
    // The pool has no reference, and its path must not be taken for one, so this filter finds
    // nothing.
    poolRef.szReference = "/dev/vg1";
    byPool.szPoolPath = "/dev/vg1";
    byUUID.szVGUUID = "VG-1";
    byDisk.szDiskPath = "/dev/sdc";
    // No record lists sdd1. It still finds md4, whose member is sdd3, because disks are compared
    // whole, without the partition number.
    byDisk3.szDiskPath = "/dev/sdd1";
    byAct.pActivity = &idle;
    byVG.szVGPath = "/dev/vg1";
    // The pool has md3 but the wrong type, and md4 has the type but the wrong path. Neither meets
    // both conditions, so the result is null.
    none.szRaidPath = "/dev/md3";
    none.pSpaceType = &unusedOnly;
    const struct {
        const SPACE_FILTER *f;
        SPACE_INFO *want;
    } cases[] = {
        {&byType, md},   {&byRaid, pool}, {&byRef, vol},   {&byPool, vol}, {&byUUID, pool},
        {&byDisk, pool}, {&byDisk3, md}, {&byAct, vol},  {&byVG, pool},  {&none, nullptr},
        {&poolRef, nullptr},
    };
    for (size_t i = 0; i < sizeof(cases) / sizeof(cases[0]); ++i)
        EXPECT_EQ(Found(*cases[i].f), cases[i].want) << i;
    SPACE_FILTER two{};
    // Both md4 and the plain disk space use /dev/sdd. The type mask admits volumes and pools,
    // which drops the unused md4 and leaves the disk space.
    two.pSpaceType = &volumes;
    two.szDiskPath = "/dev/sdd";
    EXPECT_EQ(Found(two), disk);
    EXPECT_EQ(VELMSpaceFilterMatch(nullptr, pool), 0);
    EXPECT_EQ(VELMSpaceFilterMatch(&two, nullptr), 0);
    EXPECT_EQ(VELMSpaceInfoSearch(list, nullptr, nullptr), -1);
    // A filter with no member set holds for any record, and the result pointer may be null when
    // just the answer is wanted. A null filter, in contrast, is an error for the search.
    SPACE_FILTER any{};
    EXPECT_EQ(VELMSpaceInfoSearch(list, &any, nullptr), 1);
}

TEST_F(SpaceArrays, DisksOfASpaceInByteOrder)
{
    PVLIB_SZLIST disks = VLIBCSzListAlloc(512);
    // The return value is the length of the list afterwards, not the number added: 3 for the pool,
    // 4 once md4 brings sdd, and still 4 when the disk space names sdd again.
    EXPECT_EQ(VELMSpaceDiskEnum(pool, &disks), 3);
    EXPECT_EQ(Items(disks), (std::vector<std::string>{"/dev/sda", "/dev/sdb", "/dev/sdc"}));
    // Disks already listed are not added again.
    EXPECT_EQ(VELMSpaceDiskEnum(md, &disks), 4);
    EXPECT_EQ(VELMSpaceDiskEnum(disk, &disks), 4);
    EXPECT_EQ(Items(disks).back(), "/dev/sdd");
    EXPECT_EQ(VELMSpaceDiskEnum(nullptr, &disks), -1);
    EXPECT_EQ(VELMSpaceDiskEnum(pool, nullptr), -1);
    VLIBCSzListFree(disks);
}

TEST_F(SpaceArrays, UuidOfEachKind)
{
    velmtest::FakePrograms fakes(sb);
    // The answer has leading blanks and a newline, as the tool prints it; the expected "LV-UUID-1"
    // shows that both are cut off.
    fakes.Install("/sbin/lvs", {{"*", "  LV-UUID-1\n", 0, ""}});
    // The returned text belongs to the caller, hence the free. Null becomes "(null)" so that
    // failures can be compared as strings too.
    auto uuid = [](const SPACE_INFO *s) {
        char *u = VELMSpaceUuidGet(s);
        std::string text = u ? u : "(null)";
        free(u);
        return text;
    };
    EXPECT_EQ(uuid(pool), "VG-1");
    EXPECT_EQ(uuid(vol), "LV-UUID-1");
    EXPECT_EQ(uuid(md), "u4");
    EXPECT_EQ(uuid(disk), "/dev/sdd");
    SPACE_INFO *bare = Space("/dev/md9", "/dev/md9", SPACE_TYPE_UNUSED, SPACE_DEV_MD);
    EXPECT_EQ(uuid(bare), "(null)");
    bare->spaceType = 64;
    LogCapture log;
    EXPECT_EQ(uuid(bare), "(null)");
    EXPECT_TRUE(log.Contains("Unknown space type: [/dev/md9]/[64]"));
    free(bare);
    // Clears the error left by earlier calls, so the code read below can come only from the null
    // argument.
    VLIBCErrSet(0);
    EXPECT_EQ(VELMSpaceUuidGet(nullptr), nullptr);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
}

TEST_F(SpaceArrays, BlockOfASpaceFromItsMembers)
{
    // Zero-filled disks can be read but hold no magic, which gives 0, "no block", rather than -1.
    // They are long enough to reach past the block at byte 20480.
    for (const char *d : {"/dev/sda", "/dev/sdb", "/dev/sdc", "/dev/sdd"})
        sb.Write(d, std::string(40000, '\0'));
    VELM_BLOCK *b = VELMSpaceBlockAlloc();
    EXPECT_EQ(VELMSpaceBlockGet(pool, b), 0);
    // Only the second member of md2 (sda5, the member after sdb5) carries the block.
    strcpy(b->szMagic, VELM_BLOCK_MAGIC);
    b->version = 5;
    b->spaceType = SPACE_TYPE_POOL;
    PVLIB_SZLIST one = VLIBCSzListAlloc(512);
    VLIBCSzListPush(&one, "/dev/sda5");
    ASSERT_EQ(VELMSpaceDiskBlockSet(one, b), 0);
    VLIBCSzListFree(one);
    VELM_BLOCK *got = VELMSpaceBlockAlloc();
    EXPECT_EQ(VELMSpaceBlockGet(pool, got), 1);
    EXPECT_EQ(got->spaceType, SPACE_TYPE_POOL);
    EXPECT_EQ(VELMSpaceRaidBlockGet(pool->pRaidList->pInfo, got), 1);
    // A member that cannot be read moves the search on.
    sb.Write("/dev/sdb", "short");
    LogCapture log;
    EXPECT_EQ(VELMSpaceBlockGet(pool, got), 1);
    EXPECT_TRUE(log.Contains("Failed to get VELM-block of '/dev/sdb5'"));

    // Written to every disk of the space, then removed from them.
    b->spaceType = SPACE_TYPE_UNUSED;
    // The member sdd3 leads to the whole disk /dev/sdd, so the block becomes visible through the
    // disk space as well, and disappears from there when it is removed through md4.
    EXPECT_EQ(VELMSpaceBlockSet(md, b), 0);
    EXPECT_EQ(VELMSpaceDiskBlockGet("/dev/sdd", got), 1);
    EXPECT_EQ(got->spaceType, SPACE_TYPE_UNUSED);
    EXPECT_EQ(VELMSpaceBlockGet(disk, got), 1);
    EXPECT_EQ(VELMSpaceBlockRemove(md), 0);
    EXPECT_EQ(VELMSpaceBlockGet(disk, got), 0);
    // Without arrays there is no disk to write, and both set and remove report that as a failure
    // instead of succeeding with nothing done.
    SPACE_INFO *empty = Space("/dev/md8", "/dev/md8", SPACE_TYPE_UNUSED, SPACE_DEV_MD);
    EXPECT_EQ(VELMSpaceBlockSet(empty, b), -1);
    EXPECT_TRUE(log.Contains("Failed to enum disks of space '/dev/md8'"));
    EXPECT_EQ(VELMSpaceBlockRemove(empty), -1);
    free(empty);
    EXPECT_EQ(VELMSpaceBlockGet(nullptr, got), -1);
    EXPECT_EQ(VELMSpaceRaidBlockGet(nullptr, got), -1);
    VELMSpaceBlockFree(b);
    VELMSpaceBlockFree(got);
}

}  // namespace
