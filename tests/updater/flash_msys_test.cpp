// The whole-flash variant on a simulated flash of eight partitions in 16 KiB blocks.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "flash_fixture.hpp"
#include "updt/status.h"

using namespace velmtest;

namespace {

// Erase block of the simulated flash; partition sizes, image sizes and the expected block counts
// below are all multiples or edges of it.
constexpr uint32_t kBlock = 16384;

SimFlashLayout MSysLayout()
{
    SimFlashLayout l;
    l.eraseSize = kBlock;
    // The eight partitions take 42 of the 967 blocks; the rest of the flash lies outside any
    // partition.
    l.flashSize = 967 * kBlock;
    const struct { const char *name; uint32_t blocks, datalen; } parts[] = {
        {"RedBoot", 2, 0x6000}, {"zImage", 8, 0x16000}, {"rd.gz", 8, 0x10000},
        {"spare", 20, 0},       {"vendor", 1, 0x100},   {"velmcfg", 1, 0x800},
        {"RedBoot Config", 1, 0x1000}, {"FIS Directory", 1, 8 * 256},
    };
    // Partitions are packed without gaps from offset 0, so in blocks zImage starts at 2, rd.gz at
    // 10, spare at 18 and vendor at 38.
    uint32_t at = 0;
    for (auto &p : parts) {
        l.parts.push_back({p.name, at, p.blocks * kBlock, p.datalen});
        at += p.blocks * kBlock;
    }
    return l;
}

class FlashMSysTest : public FlashFixture {
protected:
    // The order matters: Build ends up loading the Bantam layout, so the MSys layout has to be
    // loaded after it. The group flag is a global of the program and is put back to 0 for each
    // test.
    void SetUp() override
    {
        Build(MSysLayout());
        UPDTLoadMSysLayout();
        gfGroupUpdate = 0;
    }

    // Brings a test to the point where UPDTMSysDoPatch can run: records read, images in the patch
    // directory planned, old partitions copied to the backup. Images must be written before this
    // call, or the plan does not include them.
    void ReadAndPlan()
    {
        ASSERT_EQ(UPDTMSysGetPartitionInfo(recs_), 8);
        ASSERT_EQ(UPDTMSysInitPatchInfo(recs_, 8), 0) << log.All();
        ASSERT_EQ(UPDTBackupOldPartition(recs_, 8), 0) << log.All();
        // From here the journal holds only what the patch itself asks of the flash, so a test can
        // take an empty journal as proof that nothing was touched.
        SimFlashClearJournal(sb.Root());
    }

    // Filled from the kernel first, then handed to the planning, backup, patch and roll back
    // calls, which all work from this one set of records.
    FIS_DIR_ENTRY recs_[8];
};

TEST_F(FlashMSysTest, PartitionRecordsComeFromTheKernel)
{
    ASSERT_EQ(UPDTMSysGetPartitionInfo(recs_), 8);
    for (int i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        EXPECT_STREQ(recs_[i].name, layout_.parts[(size_t)i].name.c_str());
        EXPECT_EQ(recs_[i].flash_base, layout_.parts[(size_t)i].offset);
        EXPECT_EQ(recs_[i].size, layout_.parts[(size_t)i].size);
        EXPECT_EQ(recs_[i].data_length, layout_.parts[(size_t)i].datalen);
    }
    // The simulated flash now fails the information request with errno 22, which must come back as
    // -1 and show up in the log.
    sb.Write("/simflash/faults", "fail MSYSGETINFO /dev/mtd0 * 22\n");
    EXPECT_EQ(UPDTMSysGetPartitionInfo(recs_), -1);
    EXPECT_TRUE(log.Contains("): fail to get partition information, errno = 22"));
}

TEST_F(FlashMSysTest, RepartitionWritesEveryPartitionAndRollBackRestoresThem)
{
    std::string z = Image("zImage", 10 * kBlock);  // two blocks more than its partition
    ReadAndPlan();
    // Partition blocks less image blocks: 8 - 10 = -2, a shortage that another partition has to
    // cover.
    EXPECT_EQ(gPatchInfo[1].balance, -2);
    int repartitioned = 0;
    ASSERT_EQ(UPDTMSysDoPatch(recs_, 8, &repartitioned), 0) << log.All();
    EXPECT_EQ(repartitioned, 1);
    EXPECT_TRUE(log.Contains("): NEED RE-PARTITION!!"));
    auto fmt = Requests("MSYSFORMAT");
    auto part = Requests("MSYSPARTITION");
    ASSERT_EQ(fmt.size(), 1u);
    ASSERT_EQ(part.size(), 1u);
    EXPECT_EQ(fmt[0], "/dev/mtd0\tMSYSFORMAT\tblocks=967\t0");
    // The spare pays for the kernel: zImage goes from 8 to 10 blocks and spare from 20 to 18, so
    // the sum stays 42. Only rd.gz and spare start later; vendor still starts at 2 + 10 + 8 + 18 =
    // 38.
    EXPECT_EQ(part[0], "/dev/mtd0\tMSYSPARTITION\tblocks=2,10,8,18,1,1,1,1\t0");

    EXPECT_EQ(ReadSimDevice(sb.Root(), 1), Partition(z, 10 * kBlock));
    EXPECT_EQ(ReadSimDevice(sb.Root(), 3), std::string(18 * kBlock, '\xFF'));  // the spare gave
    // rd.gz is among these although it moved: its bytes must be the same at the new offset, which
    // is block 2 + 10 = 12 instead of 10.
    for (int d : {0, 2, 4, 5, 6, 7})
        EXPECT_EQ(ReadSimDevice(sb.Root(), d), before_[d]) << d;
    EXPECT_EQ(SimDeviceOffset(sb.Root(), 2), 12 * kBlock);
    EXPECT_EQ(sb.Read("/tmp/update.progress"), "P:100:      ");

    // Cleared so that the first MSYSPARTITION line found below is the one of the roll back, not
    // the one of the patch.
    SimFlashClearJournal(sb.Root());
    ASSERT_EQ(UPDTMSysRollBack(recs_, 8, repartitioned), 0) << log.All();
    EXPECT_EQ(Requests("MSYSPARTITION")[0], "/dev/mtd0\tMSYSPARTITION\tblocks=2,8,8,20,1,1,1,1\t0");
    for (auto &[dev, bytes] : before_) {
        EXPECT_EQ(ReadSimDevice(sb.Root(), dev), bytes) << dev;
        EXPECT_EQ(SimDeviceOffset(sb.Root(), dev), layout_.parts[(size_t)dev].offset) << dev;
    }
}

TEST_F(FlashMSysTest, FittingImageIsWrittenAlone)
{
    // Seven blocks and one byte round up to eight, the whole partition, so nothing has to move.
    std::string z = Image("zImage", 7 * kBlock + 1);
    ReadAndPlan();
    int repartitioned = 0;
    ASSERT_EQ(UPDTMSysDoPatch(recs_, 8, &repartitioned), 0) << log.All();
    EXPECT_EQ(repartitioned, 0);
    EXPECT_TRUE(Requests("MSYSFORMAT").empty());
    EXPECT_EQ(ReadSimDevice(sb.Root(), 1), Partition(z, 8 * kBlock));
    EXPECT_TRUE(log.Contains("UPDTMSysDoPatch: skip updating [rd.gz]"));
    EXPECT_TRUE(log.Contains("UPDTMSysDoPatch: Finish updating [zImage]"));
    for (int d : {0, 2, 3, 4, 5, 6, 7})
        EXPECT_EQ(ReadSimDevice(sb.Root(), d), before_[d]) << d;
}

// A shorter image over a partition with more old data: erased first (no old byte after it,
// nothing AND-ed), read back, and written again when a write stores a wrong byte.
TEST_F(FlashMSysTest, WritesEraseFirstAndReadBack)
{
    // The image fills 2 blocks where the old data reached into the sixth, so old bytes left behind
    // it would show in the comparison with an 0xFF tail.
    std::string z = Image("zImage", 0x8000);  // over 0x16000 old bytes
    ReadAndPlan();
    SimFlashAddFault(sb.Root(), "corrupt /dev/mtd1 1");
    int repartitioned = 0;
    ASSERT_EQ(UPDTMSysDoPatch(recs_, 8, &repartitioned), 0) << log.All();
    EXPECT_EQ(ReadSimDevice(sb.Root(), 1), Partition(z, 8 * kBlock));
    // One erase for the write that stored a wrong byte and one for the repeat: the second attempt
    // must not write over the first without erasing.
    EXPECT_EQ(Requests("MEMERASE").size(), 2u);
    ExpectEraseBeforeEveryWrite();

    // The same fault again, this time met by the roll back, which must also notice the wrong byte
    // and repeat the write.
    sb.Write("/simflash/faults", "corrupt /dev/mtd1 1\n");
    SimFlashClearJournal(sb.Root());
    ASSERT_EQ(UPDTMSysRollBack(recs_, 8, repartitioned), 0) << log.All();
    for (auto &[dev, bytes] : before_)
        EXPECT_EQ(ReadSimDevice(sb.Root(), dev), bytes) << dev;
    ExpectEraseBeforeEveryWrite();

    // A copy altered in place since it was taken is never written back.
    std::string copy = sb.Path(std::string(kPatchDir) + "/v@sgoi/mtd_zImage");
    // Opened without truncation and changed by one byte in place, so the copy keeps its length and
    // only a check of its content can tell.
    int fd = open(copy.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(pwrite(fd, "?", 1, 5), 1);
    close(fd);
    SimFlashClearJournal(sb.Root());
    EXPECT_EQ(UPDTMSysRollBack(recs_, 8, 0), -1);
    EXPECT_TRUE(log.Contains("the kept copy of [zImage] is not the copy that was taken")) << log.All();
    for (const std::string &line : SimFlashJournal(sb.Root()))
        EXPECT_EQ(line.find("/dev/mtd1\tWRITE"), std::string::npos) << line;
}

// The re-partition rewrites rd.gz from its copy, and a failure after it rolls every partition
// back from theirs: a copy altered since it was taken is found before the flash is touched,
// not after it was re-partitioned.
TEST_F(FlashMSysTest, AlteredCopyIsRefusedBeforeTheFirstErase)
{
    // rd.gz has no new image here, so its copy is needed for the re-partition itself; velmcfg
    // stands for a copy that matters to a later roll back.
    for (const char *part : {"rd.gz", "velmcfg"}) {
        SCOPED_TRACE(part);
        Image("zImage", 10 * kBlock);
        ReadAndPlan();
        std::string copy = sb.Path(std::string(kPatchDir) + "/v@sgoi/mtd_" + part);
        int fd = open(copy.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(pwrite(fd, "?", 1, 7), 1);
        close(fd);
        int repartitioned = 0;
        EXPECT_EQ(UPDTMSysDoPatch(recs_, 8, &repartitioned), -1);
        EXPECT_EQ(repartitioned, 0);
        EXPECT_TRUE(log.Contains(std::string("the kept copy of [") + part + "] is not the copy"))
            << log.All();
        // The journal was cleared after the backup, so an empty one means the refusal came before
        // any recorded request, not just before the first erase.
        EXPECT_TRUE(SimFlashJournal(sb.Root()).empty());
        for (auto &[dev, bytes] : before_)
            EXPECT_EQ(ReadSimDevice(sb.Root(), dev), bytes) << dev;
    }
}

TEST_F(FlashMSysTest, PlannedImageThatIsGoneFailsBeforeTheFlashIsTouched)
{
    Image("zImage", 10 * kBlock);
    ReadAndPlan();
    // The relative name works because Build made the patch directory the current directory. The
    // image is removed after planning, so the plan still counts on it.
    ASSERT_EQ(unlink("zImage"), 0);
    int repartitioned = 0;
    EXPECT_EQ(UPDTMSysDoPatch(recs_, 8, &repartitioned), -1);
    EXPECT_TRUE(log.Contains("): image [zImage] of [zImage] is gone")) << log.All();
    EXPECT_EQ(repartitioned, 0);
    EXPECT_TRUE(SimFlashJournal(sb.Root()).empty());
}

TEST_F(FlashMSysTest, Refusals)
{
    // A group update re-partitions only with every image at hand.
    Image("zImage", 10 * kBlock);
    ReadAndPlan();
    // Set only after planning, so that the patch step is what refuses: zImage is the only image
    // written, and RedBoot.msys is the first one reported absent.
    gfGroupUpdate = 1;
    int repartitioned = 0;
    EXPECT_EQ(UPDTMSysDoPatch(recs_, 8, &repartitioned), -1);
    gfGroupUpdate = 0;
    EXPECT_TRUE(log.Contains("): failed to update. [RedBoot.msys] does not exist"));
    EXPECT_EQ(repartitioned, 0);
    EXPECT_TRUE(SimFlashJournal(sb.Root()).empty());

    // An image beyond the flash's 967 blocks.
    log.Clear();
    UPDTLoadMSysLayout();
    // Truncating to a larger size extends the file without writing its bytes; 968 blocks is one
    // more than the flash has, and planning refuses by size alone.
    ASSERT_EQ(truncate("zImage", 968LL * kBlock), 0);
    EXPECT_EQ(UPDTMSysInitPatchInfo(recs_, 8), -1);
    EXPECT_TRUE(log.Contains("the binary size exceeds flash size limit(total = "));

    // A count other than eight and a null array are refused. The last call passes valid arguments,
    // so its failure comes from the injected errno 28 on the partition request.
    uint32_t blocks[8] = {};
    EXPECT_EQ(UPDTMSysFormat(blocks, 7), -1);
    EXPECT_EQ(UPDTMSysFormat(nullptr, 8), -1);
    sb.Write("/simflash/faults", "fail MSYSPARTITION /dev/mtd0 * 28\n");
    EXPECT_EQ(UPDTMSysFormat(blocks, 8), -1);
    EXPECT_TRUE(log.Contains("): failed to partition, errno = 28"));
}

// The block arithmetic at its edges: an image of exactly a partition's blocks is written alone,
// one byte more re-partitions; a fixed partition takes an image of exactly its blocks and
// refuses one byte more; a patch of exactly the flash's blocks is planned, one byte more is not.
TEST_F(FlashMSysTest, ExactFitsOfTheBlocks)
{
    // Each pair is an image size and the expected re-partition flag: 131072 bytes are exactly 8
    // blocks and give 0, 131073 need a ninth block and give 1.
    for (auto c : {std::pair<uint32_t, int>{8 * kBlock, 0}, {8 * kBlock + 1, 1}}) {
        SCOPED_TRACE(c.first);
        // The flash is built anew for each size because the pass before has written to it; Build
        // also switches back to the Bantam layout, hence the reload.
        Build(MSysLayout());
        UPDTLoadMSysLayout();
        Image("zImage", c.first);
        ReadAndPlan();
        int repartitioned = 0;
        ASSERT_EQ(UPDTMSysDoPatch(recs_, 8, &repartitioned), 0) << log.All();
        EXPECT_EQ(repartitioned, c.second);
        EXPECT_EQ(Requests("MSYSFORMAT").empty(), c.second == 0);
    }

    // Here the second value is the result of planning: 16384 bytes fill the one block of vendor
    // and pass, 16385 would need a second block and are refused.
    for (auto c : {std::pair<uint32_t, int>{kBlock, 0}, {kBlock + 1, -1}}) {
        SCOPED_TRACE(c.first);
        Build(MSysLayout());
        UPDTLoadMSysLayout();
        Image("vendor", c.first);
        ASSERT_EQ(UPDTMSysGetPartitionInfo(recs_), 8);
        EXPECT_EQ(UPDTMSysInitPatchInfo(recs_, 8), c.second) << log.All();
    }

    Build(MSysLayout());
    UPDTLoadMSysLayout();
    // The loop above leaves a vendor image one byte too large, which would make every plan below
    // fail whatever the size of zImage.
    unlink("vendor");
    // Counts the blocks of the data the other partitions hold, rounded up, not their sizes:
    // RedBoot 2, rd.gz 4, spare 0 and one each for the last four, 10 in all. The largest zImage
    // that can be planned is therefore UPDT_MSYS_BLOCKS - 10 blocks.
    uint32_t others = 0;
    for (const SimFlashPart &p : layout_.parts) {
        if (p.name != "zImage")
            others += (p.datalen + kBlock - 1) / kBlock;
    }
    // Creates the file empty, since truncate sets the length of an existing file but does not
    // create one.
    Image("zImage", 0);
    ASSERT_EQ(UPDTMSysGetPartitionInfo(recs_), 8);
    for (auto c : {std::pair<uint64_t, int>{(uint64_t)(UPDT_MSYS_BLOCKS - others) * kBlock, 0},
                   {(uint64_t)(UPDT_MSYS_BLOCKS - others) * kBlock + 1, -1}}) {
        SCOPED_TRACE(c.first);
        ASSERT_EQ(truncate("zImage", (off_t)c.first), 0);
        // Loaded again in each pass so that the second plan does not build on the first.
        UPDTLoadMSysLayout();
        EXPECT_EQ(UPDTMSysInitPatchInfo(recs_, 8), c.second) << log.All();
    }
}

}  // namespace
