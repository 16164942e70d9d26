// A new hybrid space from three disks with 1, 2 and 2 TB of room, redundancy 1, on a model
// that keeps its system on RAID: the disks prepared (sfdisk), the arrays and the group made
// through the stateful fakes, the super blocks built and written, the space map dumped; every
// file compared byte for byte. Then a fourth disk and the plan of its expansion.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "lvm_fake.hpp"
#include "platform/clock.h"
#include "space_block_image.hpp"
#include "space_prep_fixture.hpp"
#include "velm/lvm.h"
#include "velm/space_ops.h"

using preptest::Aligned;
using preptest::Disks;
using preptest::Items;
using preptest::kSystemArea;
using preptest::kTB;
using preptest::PlanPtr;

namespace {

const char kUuid2[] = "00000000:00000000:00000000:00000002";
const char kUuid3[] = "00000000:00000000:00000000:00000003";

class SpacePrepEndToEnd : public preptest::SpacePrep {
protected:
    void SetUp() override
    {
        SpacePrep::SetUp();
        Model(true);
        sb.Write("/etc/velminfo.conf", "swap_disks=\"1 2 3 4 5\"\n");
        sb.Mkdir("/etc");
        // The system disk sda: layout 7 of a model with RAID, its partitions in md0 and md1.
        DiskWithRoom("sda", kTB);
        sb.Write("/.fake/sfdisk/sda", "/dev/sda1 256 4980735 4980480 fd x\n/dev/sda2 4980736 9175039 4194304 fd x\n");
        Healthy(0, 1, {"sda1"});
        Healthy(1, 1, {"sda2"});
        DiskWithRoom("sdb", kTB);
        DiskWithRoom("sdc", 2 * kTB);
        DiskWithRoom("sdd", 2 * kTB);
        for (const char *d : {"sdb", "sdc", "sdd", "sde"})
            sb.Write(std::string("/sys/block/") + d + "/device/model", std::string("MODEL-") + d + "\n");
        velmtest::InstallLvmState(fakes);
    }
    std::vector<std::string> FreeNames(int kind, int count) const
    {
        PVLIB_SZLIST list = VLIBCSzListAlloc(128);
        std::vector<std::string> out;
        if (VELMSpacePathUnusedGet(kind, count, &list) == 0)
            out = Items(list);
        VLIBCSzListFree(list);
        return out;
    }
    int Create(const char *path, RAID_LEVEL_BIT level, const std::vector<std::string> &members, uint64_t bytes)
    {
        auto list = Disks(members);
        RAID_CREATE_PARAM p = {path, nullptr, level, 0, (int32_t)members.size(), bytes, list.get(), 0};
        return VELMRaidCreate(&p);
    }
    int Tool(const std::string &abs, const std::string &args) const
    {
        return system((sb.Path(abs) + " " + args + " >/dev/null 2>&1").c_str());
    }
    std::string HistoryName() const
    {
        time_t now = PLATTimeNow();
        struct tm t;
        localtime_r(&now, &t);
        char stamp[32];
        strftime(stamp, sizeof(stamp), "%Y%m%d_%H%M%S", &t);
        return std::string("/etc/space/space_history_") + stamp + ".xml";
    }
    /* The bytes at the super block's place of a disk image (the image is too large to read). */
    std::string BlockAt(const std::string &disk, size_t size) const
    {
        std::string bytes(size, '\0');
        int fd = open(sb.Path("/dev/" + disk).c_str(), O_RDONLY);
        ssize_t got = fd >= 0 ? pread(fd, bytes.data(), size, 20480) : -1;
        if (fd >= 0)
            close(fd);
        bytes.resize(got > 0 ? (size_t)got : 0);
        return bytes;
    }
};

TEST_F(SpacePrepEndToEnd, NewHybridSpaceThenAFourthDisk)
{
    // Names for the space: the arrays md0 and md1 are taken, nothing else is.
    EXPECT_EQ(FreeNames(SPACE_NAME_MD, 2), (std::vector<std::string>{"/dev/md2", "/dev/md3"}));
    EXPECT_EQ(FreeNames(SPACE_NAME_VG, 1), (std::vector<std::string>{"/dev/vg1"}));
    char reuse[32];
    ASSERT_EQ(VELMSpaceReuseIdGet(reuse, sizeof(reuse)), 0);
    EXPECT_STREQ(reuse, "reuse_1");

    // 1. The disks.
    auto disks = Disks({"sdb", "sdc", "sdd"});
    SPACE_DISK_INIT_REQ req = {1, SPACE_DEV_VG_PART5, disks.get(), 0, nullptr, nullptr, nullptr};
    PVLIB_SZLIST paths = nullptr;
    ASSERT_EQ(VELMSpaceDiskInit(&req, &paths, nullptr), 0);
    EXPECT_EQ(Items(paths), (std::vector<std::string>{"/dev/sdb5", "/dev/sdc5", "/dev/sdd5", "/dev/sdc6", "/dev/sdd6"}));
    VLIBCSzListFree(paths);
    const std::string tier = std::to_string(Aligned(kTB));
    const uint64_t start5 = 9437184 + 16096, start6 = start5 + Aligned(kTB) + 16096;
    std::vector<std::string> want;
    for (const char *d : {"sdb", "sdc", "sdd"}) {
        const std::string disk = sb.Path(std::string("/dev/") + d);
        want.insert(want.end(), {"--fast-delete -1 " + disk, "-M1 " + disk, "-M1 " + disk,
                                 "-N1 -uS -q -f -j256 -z4980480 -tfd -F " + disk,
                                 "-N2 -uS -q -f -j0 -z4194304 -tfd -F " + disk});
    }
    for (int pass = 0; pass < 2; ++pass)
        for (const char *d : {"sdb", "sdc", "sdd"})
            want.insert(want.end(), {"--fast-delete 3:128 " + sb.Path(std::string("/dev/") + d),
                                     "-M1 " + sb.Path(std::string("/dev/") + d)});
    for (const char *d : {"sdb", "sdc", "sdd"}) {
        const std::string disk = sb.Path(std::string("/dev/") + d);
        uint64_t ext = (kSystemArea + (d[2] == 'b' ? 1 : 2) * kTB - 9437184) / 16065 * 16065 / 32 * 32;
        want.insert(want.end(), {"--fast-delete 3:128 " + disk, "-M1 " + disk,
                                 "-N3 -E -uS -q -f -j262144 -z" + std::to_string(ext) + " -tf -F " + disk,
                                 "-N5 -uS -q -f -o" + std::to_string(start5) + " -z" + tier + " -tfd -F " + disk});
    }
    for (const char *d : {"sdc", "sdd"})
        want.push_back("-N6 -uS -q -f -o" + std::to_string(start6) + " -z" + tier + " -tfd -F " +
                       sb.Path(std::string("/dev/") + d));
    EXPECT_EQ(SfdiskWrites(), want);
    // The system partitions joined the grown system arrays.
    std::vector<std::string> mdadm = {"--grow /dev/md0 -n 4", "--grow /dev/md1 -n 4"};
    for (const char *d : {"sdb", "sdc", "sdd"})
        mdadm.insert(mdadm.end(), {std::string("/dev/md0 -a /dev/") + d + "1", std::string("/dev/md1 -a /dev/") + d + "2"});
    EXPECT_EQ(MdadmCalls(), mdadm);
    EXPECT_EQ(Info("/dev/md0")->activeDisks, 4);

    // 2. The arrays of the two tiers and the group over them.
    const uint64_t member = Aligned(kTB) * 512 - VELMRaidReservedSizeGet();
    ASSERT_EQ(Create("/dev/md2", RAID_LEVEL_5, {"/dev/sdb5", "/dev/sdc5", "/dev/sdd5"}, member), 0);
    ASSERT_EQ(Create("/dev/md3", RAID_LEVEL_1, {"/dev/sdc6", "/dev/sdd6"}, member), 0);
    EXPECT_EQ(FreeNames(SPACE_NAME_MD, 1), (std::vector<std::string>{"/dev/md4"}));
    ASSERT_EQ(VELMLvmPVCreate("/dev/md2"), 0);
    ASSERT_EQ(VELMLvmPVCreate("/dev/md3"), 0);
    ASSERT_EQ(Tool("/sbin/vgcreate", "vg1 " + sb.Path("/dev/md2") + " " + sb.Path("/dev/md3")), 0);

    // 3. The super block of the pool on every disk.
    SPACE_BLOCK_INIT init{};
    init.mode = SPACE_BLOCK_FROM_REQUEST;
    init.spaceType = SPACE_TYPE_POOL;
    strcpy(init.szReuseSpaceId, reuse);
    strcpy(init.szDescription, "three disks");
    init.cacheState = VELM_BLOCK_CACHE_NONE;
    init.hasLVM = 1;
    strcpy(init.szVGPath, "/dev/vg1");
    strcpy(init.szVGUUID, "VG-vg1");
    init.designedPVCount = 2;
    auto arrays = Disks({"/dev/md2", "/dev/md3"});
    auto wholeDisks = Disks({"/dev/sdb", "/dev/sdc", "/dev/sdd"});
    init.pRaidPaths = arrays.get();
    init.pDisks = wholeDisks.get();
    VELM_BLOCK *block = VELMSpaceBlockAlloc();
    ASSERT_EQ(VELMSpaceBlockInit(&init, block), 0);
    ASSERT_EQ(VELMSpaceDiskBlockSet(wholeDisks.get(), block), 0);
    VELMSpaceBlockFree(block);
    spacetest::V5 image;
    image.spaceType = SPACE_TYPE_POOL;
    image.reuseId = "reuse_1";
    image.description = "three disks";
    image.hasLVM = 1;
    image.vgPath = "/dev/vg1";
    image.vgUUID = "VG-vg1";
    image.designedPVs = 2;
    image.uuids = {kUuid2, kUuid3};
    const std::string bytes = image.Bytes();
    ASSERT_EQ(bytes.size(), 1628u + 128);
    for (const char *d : {"sdb", "sdc", "sdd"})
        EXPECT_EQ(BlockAt(d, bytes.size()), bytes) << d;

    // 4. The space map, its history copy and the meta status file.
    // The group's arrays stand in the order of the array list (md3, found first after the
    // head, then md2 joining the group).
    ASSERT_EQ(VELMSpaceMapFileDump(), 1);
    const uint64_t total = member * 2 + member;  // md2 holds two members' worth, md3 one
    const std::string raids[2] = {
        std::string("<raid path=\"/dev/md2\" uuid=\"") + kUuid2 + "\" level=\"raid5\" version=\"1.2\">\n",
        std::string("<raid path=\"/dev/md3\" uuid=\"") + kUuid3 + "\" level=\"raid1\" version=\"1.2\">\n"};
    auto map = [&](const std::string &md2Disks, const std::string &md3Disks) {
        return std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                           "<spaces>\n"
                           "\t<space path=\"/dev/vg1\" reference=\"@storage_pool\" >\n"
                           "\t\t<device>\n"
                           "\t\t\t<lvm path=\"/dev/vg1\" uuid=\"VG-vg1\" designed_pv_counts=\"2\" status=\"normal\" "
                           "total_size=\"") +
               std::to_string(total) + "\" free_size=\"" + std::to_string(total) +
               "\" pe_size=\"4194304\">\n"
               "\t\t\t\t<raids>\n"
               "\t\t\t\t\t" + raids[1] + md3Disks + "\t\t\t\t\t</raid>\n"
               "\t\t\t\t\t" + raids[0] + md2Disks + "\t\t\t\t\t</raid>\n"
               "\t\t\t\t</raids>\n"
               "\t\t\t</lvm>\n"
               "\t\t</device>\n"
               "\t\t<reference>\n"
               "\t\t\t<volumes>\n"
               "\t\t\t</volumes>\n"
               "\t\t\t<iscsitrgs>\n"
               "\t\t\t</iscsitrgs>\n"
               "\t\t</reference>\n"
               "\t</space>\n"
               "</spaces>\n";
    };
    EXPECT_EQ(sb.Read("/tmp/space/space_mapping.xml"), map("", ""));
    auto disk = [](const std::string &part, int slot) {
        std::string d = part.substr(5, 3);
        return "\t\t\t\t\t\t\t<disk status=\"normal\" dev_path=\"" + part + "\" model=\"MODEL-" + d +
               "\" serial=\"\" partition_version=\"7\" slot=\"" + std::to_string(slot) + "\">\n"
               "\t\t\t\t\t\t\t</disk>\n";
    };
    EXPECT_EQ(sb.Read(HistoryName()),
              map("\t\t\t\t\t\t<disks>\n" + disk("/dev/sdb5", 0) + disk("/dev/sdc5", 1) + disk("/dev/sdd5", 2) +
                      "\t\t\t\t\t\t</disks>\n",
                  "\t\t\t\t\t\t<disks>\n" + disk("/dev/sdc6", 0) + disk("/dev/sdd6", 1) + "\t\t\t\t\t\t</disks>\n"));
    EXPECT_EQ(sb.Read("/tmp/space/space_meta.status"),
              "[/dev/vg1]\n\t desc=\"three disks\"\n\t reuse_space_id=\"reuse_1\"\n");
    // The names of the space are taken now.
    EXPECT_EQ(FreeNames(SPACE_NAME_VG, 1), (std::vector<std::string>{"/dev/vg2"}));
    ASSERT_EQ(VELMSpaceReuseIdGet(reuse, sizeof(reuse)), 0);
    EXPECT_STREQ(reuse, "reuse_2");

    // 5. A fourth disk with 3 TB of room: the space as the enumeration gives it, and the plan.
    DiskWithRoom("sde", 3 * kTB);
    SPACE_INFO *pool = nullptr;
    ASSERT_EQ(VELMSpaceInfoGet("/dev/vg1", &pool), 1);
    ASSERT_NE(pool, nullptr);
    EXPECT_EQ(pool->devType, SPACE_DEV_VG_PART5);
    EXPECT_EQ(pool->raidRedundancy, 1);
    ASSERT_NE(pool->pRaidList, nullptr);
    std::string secondOfMd3;
    for (const RAID_LIST *n = pool->pRaidList; n; n = n->pNext)
        if (n->pInfo && strcmp(n->pInfo->szPath, "/dev/md3") == 0 && n->pInfo->pDisks && n->pInfo->pDisks->pNext)
            secondOfMd3 = n->pInfo->pDisks->pNext->szDevPath;
    EXPECT_TRUE(secondOfMd3 == "/dev/sdc6" || secondOfMd3 == "/dev/sdd6") << secondOfMd3;
    auto fourth = Disks({"sde"});
    SPACE_DISK_INIT_REQ grow = {0, SPACE_DEV_VG_PART5, fourth.get(), 0, pool, nullptr, nullptr};
    SPACE_PARTITION *p = nullptr;
    int type = 0;
    ASSERT_EQ(VELMSpaceDiskDataPartitionPlan(&grow, &p, &type), 0);
    PlanPtr plan(p);
    EXPECT_EQ(type, SPACE_DATA_PART_LOGICAL);
    std::string shown;
    for (const SPACE_PARTITION *e = p; e; e = e->pNext)
        shown += std::to_string(e->partNo) + ":" + std::to_string(e->ullSize) + " " + Items(e->pDisks)[0] + ";";
    // Partitions 5 and 6 as the space has them. Behind 6 sde has room and so have sdc and
    // sdd, a few sectors each: three disks with room, of which only one keeps more than
    // 1 GiB, so no new tier.
    EXPECT_EQ(shown, "5:" + tier + " sde;6:" + tier + " sde;");

    // The actions of the expansion: md2 (RAID 5) grows by sde5; md3 (RAID 1 of two) becomes
    // RAID 5 with its second member and then grows by sde6. Listed in the order they run: the first decided, then the later ones newest first.
    SPACE_RAID_ACTION *actions = nullptr;
    ASSERT_EQ(VELMSpaceRaidActionDecide(SPACE_TASK_EXPAND, pool, p, &actions), 0);
    std::vector<std::string> decided;
    for (const SPACE_RAID_ACTION *a = actions; a; a = a->pNext) {
        std::string line = std::to_string(a->action) + " " + a->szRaidPath + " " + std::to_string(a->level);
        for (const std::string &d : Items(a->pDevices))
            line += " " + d;
        decided.push_back(line + " " + std::to_string(a->ullSize));
    }
    VELMSpaceRaidActionFree(actions);
    EXPECT_EQ(decided, (std::vector<std::string>{"5 /dev/md2 4 /dev/sde5 " + tier, "5 /dev/md3 2 /dev/sde6 " + tier,
                                                 "8 /dev/md3 2 " + secondOfMd3 + " " + tier}));
    // And whether the space can take the task with this disk.
    SPACE_TASK_CTX ctx{};
    ctx.pSpace = pool;
    auto fourthPath = Disks({"/dev/sde"});  // the task checks measure disks by their /dev/ path
    ctx.pNewDisks = fourthPath.get();
    velmtest::LogCapture log;
    EXPECT_EQ(VELMSpaceCanDoTask(SPACE_TASK_EXPAND, &ctx), 1) << std::hex << VLIBCErrGet() << log.All();
    VELMSpaceInfoListFree(pool);
}

}  // namespace

namespace {

// What the stateful fakes were asked to make is what the next read finds.
class StorageFakes : public preptest::SpacePrep {};

TEST_F(StorageFakes, GroupsGrowAndCarryVolumes)
{
    Model(true);  // groups are listed on models with RAID only
    velmtest::InstallLvmState(fakes);
    Healthy(2, 1, {"sda3", "sdb3"});
    Healthy(4, 1, {"sdc3", "sdd3"});
    ASSERT_EQ(VELMLvmPVCreate("/dev/md2"), 0);
    ASSERT_EQ(VELMLvmPVCreate("/dev/md4"), 0);
    EXPECT_NE(VELMLvmPVCreate("/dev/md9"), 0);  // no such device
    auto tool = [&](const std::string &abs, const std::string &args) {
        return system((sb.Path(abs) + " " + args + " >/dev/null 2>&1").c_str());
    };
    ASSERT_EQ(tool("/sbin/vgcreate", "vg1 " + sb.Path("/dev/md2")), 0);
    EXPECT_NE(tool("/sbin/vgcreate", "vg1 " + sb.Path("/dev/md4")), 0);  // exists already
    ASSERT_EQ(VELMLvmVGExpand("/dev/vg1", "/dev/md4"), 0);
    ASSERT_EQ(tool("/sbin/lvcreate", "-L 1073741824b -n volume_1 /dev/vg1"), 0);
    LVM_VG_SB_LIST *groups = nullptr;
    ASSERT_EQ(VELMLvmVGSBEnum(&groups), 1);
    ASSERT_NE(groups, nullptr);
    const LVM_VG_SB *vg = groups->pVG;
    EXPECT_STREQ(vg->szPath, "/dev/vg1");
    EXPECT_EQ(vg->ullSize, 2ULL * 2147483648ULL);
    EXPECT_EQ(vg->ullFree, 2ULL * 2147483648ULL - 1073741824ULL);
    EXPECT_EQ(Items(vg->pPVList), (std::vector<std::string>{"/dev/md2", "/dev/md4"}));
    ASSERT_NE(vg->pLVList, nullptr);
    EXPECT_STREQ(vg->pLVList->szName, "volume_1");
    EXPECT_STREQ(vg->pLVList->szUUID, "LV-vg1-volume_1");
    EXPECT_EQ(vg->pLVList->ullSize, 1073741824u);
    VELMLvmVGSBListFree(groups);
    EXPECT_NE(VELMLvmVGExpand("/dev/vg7", "/dev/md4"), 0);  // no such group
}

TEST_F(StorageFakes, ArraysCreatedAddedAndGrown)
{
    DiskWithRoom("sdb", kTB);
    auto members = Disks({"/dev/sdb3", "/dev/sdc3"});
    RAID_CREATE_PARAM linear = {"/dev/md5", nullptr, RAID_LEVEL_LINEAR, 0, 2, 0, members.get(), 0};
    ASSERT_EQ(VELMRaidCreate(&linear), 0);
    auto info = Info("/dev/md5");

    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->level, (RAID_LEVEL_BIT)RAID_LEVEL_LINEAR);
    EXPECT_EQ(info->raidDisks, 2);
    ASSERT_EQ(VELMRaidAdd("/dev/md5", "/dev/sdd3"), 0);  // a linear array grows by a slot
    EXPECT_EQ(Info("/dev/md5")->raidDisks, 3);
    EXPECT_EQ(MdadmCalls().back(), "--grow /dev/md5 -a /dev/sdd3");
    RAID_SUPERBLOCK sup{};
    ASSERT_EQ(VELMRaidSuperblockGet("/dev/sdc3", &sup), 1);
    EXPECT_STREQ(sup.szUUID, "00000000:00000000:00000000:00000005");
    EXPECT_EQ(sup.role, 1);
    EXPECT_NE(VELMRaidSuperblockGet("/dev/sde3", &sup), 1);  // not made by the fake
    // A member past the raid-disk count waits as a spare until the array grows.
    auto three = Disks({"/dev/sdb5", "/dev/sdc5", "/dev/sdd5"});
    RAID_CREATE_PARAM mirror = {"/dev/md6", nullptr, RAID_LEVEL_1, 1, 2, 0, three.get(), 0};
    ASSERT_EQ(VELMRaidCreate(&mirror), 0);
    EXPECT_EQ(Info("/dev/md6")->spareDisks, 1);
    ASSERT_EQ(VELMRaidDevCountChange("/dev/md6", 1), 0);
    EXPECT_EQ(Info("/dev/md6")->raidDisks, 3);
    EXPECT_EQ(Info("/dev/md6")->spareDisks, 0);
    EXPECT_NE(VELMRaidAdd("/dev/md9", "/dev/sdd3"), 0);  // no such array
}

}  // namespace
