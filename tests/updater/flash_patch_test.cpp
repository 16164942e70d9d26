// Backup, erase-write-verify with retries, and roll-back on the simulated flash,
// checked byte for byte and in the flash's journal.
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "case_name.hpp"
#include "flash_fixture.hpp"
#include "../../updater/flash_int.hpp"

using namespace velmtest;

namespace {

class FlashPatchTest : public FlashFixture {
protected:
    // Plans zImage at 34 blocks (two more than its partition: rd.gz gives them and moves up)
    // and, when asked, a new rd.gz image; backs up the flash.
    void PlanGrowingZImage(bool withRd)
    {
        zImage_ = Image("zImage", 0x21800);
        if (withRd)
            rd_ = Image("rd.bin", 0x9000);
        fis_ = ReadFis();
        ASSERT_EQ(UPDTInitPatchInfo(fis_.data(), (int)fis_.size()), 0);
        ASSERT_EQ(UPDTBackupOldPartition(fis_.data(), (int)fis_.size()), 0);
        SimFlashClearJournal(sb.Root());
    }

    void ExpectFlashAsBefore()
    {
        for (auto &[dev, bytes] : before_)
            EXPECT_EQ(ReadSimDevice(sb.Root(), dev), bytes) << "/dev/mtd" << dev;
        for (size_t i = 0; i < layout_.parts.size(); ++i)
            EXPECT_EQ(SimDeviceOffset(sb.Root(), (int)i), layout_.parts[i].offset) << i;
    }

    std::vector<FIS_DIR_ENTRY> fis_;
    std::string zImage_, rd_;
};

TEST_F(FlashPatchTest, BackupCopiesEveryPartitionWhole)
{
    auto fis = ReadFis();
    sb.Write(std::string(kPatchDir) + "/v@sgoi/stale", "old");
    ASSERT_EQ(UPDTBackupOldPartition(fis.data(), (int)fis.size()), 0);
    std::vector<std::string> want;
    for (size_t i = 0; i < layout_.parts.size(); ++i) {
        std::string file = std::string(kPatchDir) + "/v@sgoi/mtd_" + layout_.parts[i].name;
        EXPECT_EQ(sb.Read(file), before_[(int)i]) << file;
        want.push_back("mtd_" + layout_.parts[i].name);
    }
    // Marked complete only once every copy was read back and checked; the mark lists each
    // copy's SHA-256 (as sha256sum gives it), size and partition.
    want.push_back("complete");
    std::sort(want.begin(), want.end());
    EXPECT_EQ(sb.List(std::string(kPatchDir) + "/v@sgoi"), want);
    std::string manifest = "velm flash backup 1\n";
    for (size_t i = 0; i < layout_.parts.size(); ++i) {
        std::string copy = sb.Path(std::string(kPatchDir) + "/v@sgoi/mtd_" + layout_.parts[i].name);
        // The path reaches the shell through the environment: it holds a quote.
        setenv("VELM_TEST_COPY", copy.c_str(), 1);
        FILE *fp = popen("sha256sum < \"$VELM_TEST_COPY\"", "r");
        unsetenv("VELM_TEST_COPY");
        ASSERT_NE(fp, nullptr);
        char digest[65] = "";
        ASSERT_EQ(fscanf(fp, "%64s", digest), 1);
        pclose(fp);
        manifest += std::string(digest) + " " + std::to_string(layout_.parts[i].size) + " " +
                    layout_.parts[i].name + "\n";
    }
    EXPECT_EQ(sb.Read(std::string(kPatchDir) + "/v@sgoi/complete"), manifest);
    struct stat st;
    ASSERT_EQ(stat(sb.Path(std::string(kPatchDir) + "/v@sgoi").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(sb.Read("/tmp/update.progress"), "P:55:      ");
}

// The backup folder is this system's own: a link or another user's folder at its name is
// never followed, emptied or written into.
TEST_F(FlashPatchTest, BackupFolderIsNeverReachedThroughAPlantedName)
{
    auto fis = ReadFis();
    const std::string dir = sb.Path(std::string(kPatchDir) + "/v@sgoi");
    sb.Write("/elsewhere/mtd_zImage", "keep");
    for (const char *planted : {"link", "folder of another user", "file"}) {
        SCOPED_TRACE(planted);
        log.Clear();
        std::string kind = planted;
        if (kind == "link") {
            ASSERT_EQ(symlink(sb.Path("/elsewhere").c_str(), dir.c_str()), 0);
        } else if (kind == "file") {
            sb.Write(std::string(kPatchDir) + "/v@sgoi", "a file");
        } else {
            sb.Write(std::string(kPatchDir) + "/v@sgoi/mtd_zImage", "theirs");
            ASSERT_EQ(chown(dir.c_str(), 1000, 1000), 0);
        }
        EXPECT_EQ(UPDTBackupOldPartition(fis.data(), (int)fis.size()), -1);
        EXPECT_TRUE(log.Contains("[v@sgoi] in the patch directory was not made by this system"))
            << log.All();
        EXPECT_EQ(sb.Read("/elsewhere/mtd_zImage"), "keep");
        if (kind == "folder of another user") {
            EXPECT_EQ(sb.Read(std::string(kPatchDir) + "/v@sgoi/mtd_zImage"), "theirs");
        }
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    EXPECT_EQ(UPDTBackupOldPartition(fis.data(), (int)fis.size()), 0) << log.All();
}

TEST_F(FlashPatchTest, BackupFailures)
{
    auto fis = ReadFis();
    strcpy(fis[3].name, "Other");  // a record without a device
    EXPECT_EQ(UPDTBackupOldPartition(fis.data(), (int)fis.size()), -1);
    EXPECT_TRUE(log.Contains("UPDTBackupOldPartition(") && log.Contains("): fail to get device path"));

    log.Clear();
    ASSERT_EQ(unlink(sb.Path("/bin/dd").c_str()), 0);
    sb.Script("/bin/dd", "exit 1\n");
    EXPECT_EQ(UPDTBackupOldPartition(fis.data(), (int)fis.size()), -1);
    EXPECT_TRUE(log.Contains("UPDTExecute(") && log.Contains(" bs=16384 2>'/proc/")) << log.All();

    // A copy that is short or does not read back as the device is no backup: never marked.
    const std::string mark = std::string(kPatchDir) + "/v@sgoi/complete";
    log.Clear();
    ASSERT_EQ(unlink(sb.Path("/bin/dd").c_str()), 0);
    sb.Script("/bin/dd", "exit 0\n");
    EXPECT_EQ(UPDTBackupOldPartition(fis.data(), (int)fis.size()), -1);
    EXPECT_TRUE(log.Contains("does not hold the whole partition")) << log.All();
    EXPECT_FALSE(sb.Exists(mark));

    fis = ReadFis();
    ASSERT_EQ(unlink(sb.Path("/bin/dd").c_str()), 0);
    sb.LinkTool("/bin/dd", "dd");
    SimFlashAddFault(sb.Root(), "fail READ /dev/mtd2 * 5");
    EXPECT_EQ(UPDTBackupOldPartition(fis.data(), (int)fis.size()), -1);
    EXPECT_FALSE(sb.Exists(mark));
    sb.Write("/simflash/faults", "");
    EXPECT_EQ(UPDTBackupOldPartition(fis.data(), (int)fis.size()), 0);
    EXPECT_TRUE(sb.Exists(mark));
}

TEST_F(FlashPatchTest, ResizingPlanMovesBlocksAndRewritesRecords)
{
    PlanGrowingZImage(false);
    EXPECT_EQ(gPatchInfo[2].fneedupdate, 0);
    ASSERT_EQ(UPDTDoPatch(fis_.data(), (int)fis_.size()), 0) << log.All();
    EXPECT_TRUE(log.Contains("): NEED RESIZE THE PARTITION"));

    // zImage has 34 blocks; rd.gz, moved up by two, keeps its own data from the backup.
    EXPECT_EQ(ReadSimDevice(sb.Root(), 1), Partition(zImage_, 0x22000));
    EXPECT_EQ(ReadSimDevice(sb.Root(), 2), Partition(SimFlashPattern("rd.gz", 0x10000), 0x1E000));
    EXPECT_EQ(SimDeviceOffset(sb.Root(), 1), 0x8000);
    EXPECT_EQ(SimDeviceOffset(sb.Root(), 2), 0x2A000);
    auto recs = ReadSimFis(sb.Root());
    ASSERT_EQ(recs.size(), 6u);
    EXPECT_EQ(recs[1].flashBase, 0x8000u);
    EXPECT_EQ(recs[1].size, 0x22000u);
    EXPECT_EQ(recs[1].dataLength, 0x21800u);
    EXPECT_EQ(recs[2].flashBase, 0x2A000u);
    EXPECT_EQ(recs[2].size, 0x1E000u);
    EXPECT_EQ(recs[2].dataLength, 0x10000u);
    for (int d : {0, 3, 4})
        EXPECT_EQ(ReadSimDevice(sb.Root(), d), before_[d]) << d;
    std::string fisNow = ReadSimDevice(sb.Root(), 5);
    EXPECT_EQ(fisNow.substr(0, 256), fisBefore_.substr(0, 256));
    EXPECT_EQ(fisNow.substr(3 * 256), fisBefore_.substr(3 * 256));

    ExpectEraseBeforeEveryWrite();
    auto moves = Requests("SETPARTSIZE");
    ASSERT_EQ(moves.size(), 2u);
    EXPECT_EQ(moves[0], "/dev/mtd1\tSETPARTSIZE\toffset=0x8000 size=0x22000\t0");
    EXPECT_EQ(moves[1], "/dev/mtd2\tSETPARTSIZE\toffset=0x2a000 size=0x1e000\t0");
    EXPECT_EQ(gullFlashBytesTotal, 2ull * (0x21800 + 0x10000));
    EXPECT_EQ(gullFlashBytesDone, gullFlashBytesTotal);
    EXPECT_EQ(sb.Read("/tmp/update.progress"), "P:100:      ");
    EXPECT_TRUE(log.Contains("UPDTDoPatch: skip updating [vendor]"));
    EXPECT_TRUE(log.Contains("UPDTDoPatch: Finish updating [rd.gz]"));

    // A later phase failed: both partitions go back to their place, size and bytes.
    ASSERT_EQ(UPDTRollBack(fis_.data(), (int)fis_.size()), 0) << log.All();
    ExpectFlashAsBefore();
    EXPECT_EQ(ReadSimDevice(sb.Root(), 5), fisBefore_);
}

// The patch directory lies on a volume: an image replaced after the plan measured it (a
// patch uploaded again) is refused before the first erase, never written cut at the planned
// length under a record that gives that length.
TEST_F(FlashPatchTest, AnImageChangedSinceThePlanIsNeverWritten)
{
    const struct { size_t size; const char *logged; } cases[] = {
        {0x22000, "): image [zImage] of [zImage] changed since the plan"},
        {0x21000, "): fail to read image [zImage] of [zImage]"},  // its digest for the record
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.size);
        log.Clear();
        UPDTLoadBantamLayout();
        PlanGrowingZImage(false);
        Image("zImage", c.size);
        EXPECT_EQ(UPDTDoPatch(fis_.data(), (int)fis_.size()), -1);
        EXPECT_TRUE(log.Contains(c.logged)) << log.All();
        for (const std::string &line : SimFlashJournal(sb.Root()))
            EXPECT_TRUE(line.find("\tREAD\t") != std::string::npos ||
                        line.find("\tMEMGETINFO\t") != std::string::npos)
                << line;
        ExpectFlashAsBefore();
        unlink(sb.Path("/.velm/flash_update").c_str());
    }
}

TEST_F(FlashPatchTest, MovedPartitionWithoutImageOrBackupStopsBeforeAnyWrite)
{
    // A group update takes no backup: rd.gz would be moved and erased with nothing to put back.
    Image("zImage", 0x21800);
    auto fis = ReadFis();
    ASSERT_EQ(UPDTInitPatchInfo(fis.data(), (int)fis.size()), 0);
    SimFlashClearJournal(sb.Root());
    EXPECT_EQ(UPDTDoPatch(fis.data(), (int)fis.size()), -1);
    EXPECT_TRUE(log.Contains("UPDTDoPatch(") && log.Contains("): no image and no backup of [rd.gz]"))
        << log.All();
    EXPECT_TRUE(SimFlashJournal(sb.Root()).empty());
    ExpectFlashAsBefore();
}

// Only a partition that the resizing moves without an image of its own is written from the
// backup; a planned image that is gone fails the write before any partition is erased.
TEST_F(FlashPatchTest, BackupStandsInOnlyForAMovedPartitionWithoutImage)
{
    const struct {
        const char *what;
        bool withRd;
        bool written;
    } cases[] = {
        {"rd.gz moved without image keeps its own bytes", false, true},
        {"rd.gz image deleted after the plan", true, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        log.Clear();
        UPDTLoadBantamLayout();
        PlanGrowingZImage(c.withRd);
        ASSERT_EQ(gPatchInfo[2].fneedupdate, c.withRd ? 1 : 0);
        if (c.withRd) {
            ASSERT_EQ(unlink(sb.Path(std::string(kPatchDir) + "/rd.bin").c_str()), 0);
        }
        EXPECT_EQ(UPDTDoPatch(fis_.data(), (int)fis_.size()), c.written ? 0 : -1) << log.All();
        if (c.written) {
            EXPECT_EQ(ReadSimDevice(sb.Root(), 2),
                      Partition(SimFlashPattern("rd.gz", 0x10000), 0x1E000));
        } else {
            EXPECT_TRUE(log.Contains("UPDTDoPatch(") &&
                        log.Contains("): image [rd.bin] of [rd.gz] is gone"))
                << log.All();
            EXPECT_TRUE(SimFlashJournal(sb.Root()).empty());
        }
        ASSERT_EQ(UPDTRollBack(fis_.data(), (int)fis_.size()), 0) << log.All();
        ExpectFlashAsBefore();
        EXPECT_EQ(ReadSimDevice(sb.Root(), 5), fisBefore_);
    }
}

struct RetryCase {
    const char *what;
    const char *fault;
    const char *line;
};

void PrintTo(const RetryCase &c, std::ostream *os) { *os << c.what; }

class FlashRetryTest : public FlashPatchTest, public ::testing::WithParamInterface<RetryCase> {};

TEST_P(FlashRetryTest, FailedAttemptIsRepeatedFromTheRowStart)
{
    const RetryCase &c = GetParam();
    PlanGrowingZImage(true);
    SimFlashAddFault(sb.Root(), c.fault);
    ASSERT_EQ(UPDTDoPatch(fis_.data(), (int)fis_.size()), 0) << log.All();
    EXPECT_TRUE(log.Contains(c.line)) << log.All();
    EXPECT_TRUE(log.Contains("Try to Erase MTD Partition(" + sb.Path("/dev/mtd2") + "), [1/3]..."));
    EXPECT_FALSE(log.Contains("[2/3]"));
    EXPECT_EQ(ReadSimDevice(sb.Root(), 1), Partition(zImage_, 0x22000));
    EXPECT_EQ(ReadSimDevice(sb.Root(), 2), Partition(rd_, 0x1E000));
    EXPECT_EQ(ReadSimFis(sb.Root())[2].dataLength, 0x9000u);
    // The bytes of the failed attempt were counted again from the row's start.
    EXPECT_EQ(gullFlashBytesDone, gullFlashBytesTotal);
    ExpectEraseBeforeEveryWrite();
    EXPECT_EQ(Requests("SETFISENTRY").size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(
    Faults, FlashRetryTest,
    ::testing::Values(
        RetryCase{"second chunk write", "fail WRITE /dev/mtd2 2 5", "write file ["},
        RetryCase{"corrupted write", "corrupt /dev/mtd2 1", "error at offset 0x0"},
        RetryCase{"verify read", "fail READ /dev/mtd2 1 5", "read file ["},
        RetryCase{"erase", "fail MEMERASE /dev/mtd2 1 5", "UPDTDoPatch: VELMMTDErasePartition() fail"},
        RetryCase{"unlock", "fail MEMUNLOCK /dev/mtd2 1 16", "UPDTDoPatch: unlock ["}),
    [](const auto &info) { return velmtest::CaseName(info.param.what); });

TEST_F(FlashPatchTest, ProgressFallsBackToTheRowStartOnARetry)
{
    PlanGrowingZImage(true);
    // Attempt 0 of rd.gz writes one chunk, attempts 1 and 2 stop at the unlock.
    SimFlashAddFault(sb.Root(), "fail WRITE /dev/mtd2 2 5");
    SimFlashAddFault(sb.Root(), "fail MEMUNLOCK /dev/mtd2 2 16");
    SimFlashAddFault(sb.Root(), "fail MEMUNLOCK /dev/mtd2 3 16");
    ASSERT_EQ(UPDTDoPatch(fis_.data(), (int)fis_.size()), -1);
    const uint64_t total = 2ull * (zImage_.size() + rd_.size());
    const uint64_t rowStart = 2ull * zImage_.size();
    ASSERT_NE(40 * rowStart / total, 40 * (rowStart + UPDT_WRITE_CHUNK) / total);
    EXPECT_EQ(sb.Read("/tmp/update.progress"),
              "P:" + std::to_string(60 + 40 * rowStart / total) + ":      ");
    EXPECT_EQ(gullFlashBytesDone, rowStart);
}

TEST_F(FlashPatchTest, ThreeFailedAttemptsThenRollBackRestoresEveryByte)
{
    PlanGrowingZImage(true);
    SimFlashAddFault(sb.Root(), "corrupt /dev/mtd2 *");
    ASSERT_EQ(UPDTDoPatch(fis_.data(), (int)fis_.size()), -1);
    EXPECT_TRUE(log.Contains("Try to Update [" + sb.Path("/dev/mtd2") + "] 3 counts failed ..."));
    EXPECT_EQ(Requests("MEMERASE").size(), 1u + 3u);
    EXPECT_EQ(ReadSimDevice(sb.Root(), 1), Partition(zImage_, 0x22000));  // written before

    sb.Write("/simflash/faults", "");
    SimFlashClearJournal(sb.Root());
    ASSERT_EQ(UPDTRollBack(fis_.data(), (int)fis_.size()), 0) << log.All();
    ExpectFlashAsBefore();
    EXPECT_EQ(ReadSimDevice(sb.Root(), 5), fisBefore_);
    auto moves = Requests("SETPARTSIZE");
    ASSERT_EQ(moves.size(), 2u);
    EXPECT_EQ(moves[0], "/dev/mtd1\tSETPARTSIZE\toffset=0x8000 size=0x20000\t0");
    EXPECT_EQ(moves[1], "/dev/mtd2\tSETPARTSIZE\toffset=0x28000 size=0x20000\t0");
    EXPECT_EQ(Requests("MEMERASE").size(), 2u);
    EXPECT_TRUE(log.Contains("UPDTRollBack: skip recoverying [RedBoot]"));
}

TEST_F(FlashPatchTest, FailingRollBackStopsAtThatRow)
{
    PlanGrowingZImage(true);
    SimFlashAddFault(sb.Root(), "fail MEMERASE /dev/mtd2 * 5");
    ASSERT_EQ(UPDTDoPatch(fis_.data(), (int)fis_.size()), -1);
    sb.Write("/simflash/faults", "fail MEMUNLOCK /dev/mtd1 * 16\n");
    SimFlashClearJournal(sb.Root());
    EXPECT_EQ(UPDTRollBack(fis_.data(), (int)fis_.size()), -1);
    EXPECT_TRUE(log.Contains("UPDTRollBack: unlock [" + sb.Path("/dev/mtd1") + "] fail"));
    // zImage is back in its place but not restored; rd.gz was never reached.
    EXPECT_EQ(SimDeviceOffset(sb.Root(), 1), 0x8000);
    EXPECT_EQ(ReadSimDevice(sb.Root(), 1), Partition(zImage_, 0x20000));
    EXPECT_EQ(SimDeviceOffset(sb.Root(), 2), 0x2A000);
    // The records are rewritten only once every image is written: the write never got there.
    EXPECT_EQ(ReadSimFis(sb.Root())[1].size, 0x20000u);
    for (const std::string &line : SimFlashJournal(sb.Root()))
        EXPECT_EQ(line.find("/dev/mtd2"), std::string::npos) << line;
}

TEST_F(FlashPatchTest, PlanWithNothingToWrite)
{
    auto fis = ReadFis();
    ASSERT_EQ(UPDTInitPatchInfo(fis.data(), (int)fis.size()), 0);
    SimFlashClearJournal(sb.Root());
    ASSERT_EQ(UPDTDoPatch(fis.data(), (int)fis.size()), 0);
    for (const char *p : {"RedBoot", "zImage", "rd.gz", "vendor", "RedBoot Config", "FIS Directory"})
        EXPECT_TRUE(log.Contains(std::string("UPDTDoPatch: skip updating [") + p + "]")) << p;
    EXPECT_TRUE(SimFlashJournal(sb.Root()).empty());
    EXPECT_EQ(gullFlashBytesTotal, 0u);
    ExpectFlashAsBefore();
    ASSERT_EQ(UPDTRollBack(fis.data(), (int)fis.size()), 0);
    EXPECT_TRUE(log.Contains("UPDTRollBack: skip recoverying [FIS Directory]"));
    EXPECT_TRUE(SimFlashJournal(sb.Root()).empty());
}

// A write (not -g) without the backup of this patch directory in hand is refused before its
// first request: no record could name a backup, and nothing could put the flash back.
TEST_F(FlashPatchTest, AWriteWithoutItsBackupIsRefusedBeforeAnyRequest)
{
    for (bool removed : {false, true}) {
        SCOPED_TRACE(removed ? "the backup taken, then removed" : "no backup taken");
        log.Clear();
        UPDTLoadBantamLayout();
        Image("zImage", 0x1000);
        auto fis = ReadFis();
        ASSERT_EQ(UPDTInitPatchInfo(fis.data(), (int)fis.size()), 0);
        if (removed) {
            ASSERT_EQ(UPDTBackupOldPartition(fis.data(), (int)fis.size()), 0);
            ASSERT_EQ(UPDTRemoveBackup(), 0);
        }
        SimFlashClearJournal(sb.Root());
        EXPECT_EQ(UPDTDoPatch(fis.data(), (int)fis.size()), -1);
        EXPECT_TRUE(log.Contains("is not marked complete")) << log.All();
        EXPECT_TRUE(SimFlashJournal(sb.Root()).empty());
        EXPECT_FALSE(sb.Exists("/.velm/flash_update"));
        ExpectFlashAsBefore();
    }
}

// The roll-back checks every copy it is to write back before its first request: a copy
// altered in place since it was taken, or cut short with its marker line made to match, is
// refused and the flash stays as the failed write left it.
TEST_F(FlashPatchTest, ARollBackWritesNoCopyItCannotVouchFor)
{
    const std::string copy = std::string(kPatchDir) + "/v@sgoi/mtd_zImage",
                      marker = std::string(kPatchDir) + "/v@sgoi/complete";
    for (bool cutShort : {false, true}) {
        SCOPED_TRACE(cutShort ? "a copy cut short, its marker line made to match" : "a copy altered");
        log.Clear();
        UPDTLoadBantamLayout();
        PlanGrowingZImage(true);
        SimFlashAddFault(sb.Root(), "corrupt /dev/mtd2 *");
        ASSERT_EQ(UPDTDoPatch(fis_.data(), (int)fis_.size()), -1);
        sb.Write("/simflash/faults", "");
        std::string bytes = sb.Read(copy), was = bytes;
        ASSERT_EQ(bytes.size(), 0x20000u);
        if (cutShort) {
            bytes.resize(0x10000);
            std::string text = sb.Read(marker);
            std::string line = updtflash::Sha256Hex(was) + " " + std::to_string(was.size()) + " zImage";
            size_t at = text.find(line);
            ASSERT_NE(at, std::string::npos) << text;
            text.replace(at, line.size(), updtflash::Sha256Hex(bytes) + " 65536 zImage");
            WriteHostFile(sb.Path(marker), text);
        } else {
            bytes[0x100] ^= 0x55;
        }
        WriteHostFile(sb.Path(copy), bytes);
        std::vector<std::string> left;
        for (int i = 0; i < (int)layout_.parts.size(); ++i)
            left.push_back(ReadSimDevice(sb.Root(), i));
        SimFlashClearJournal(sb.Root());
        EXPECT_EQ(UPDTRollBack(fis_.data(), (int)fis_.size()), -1);
        EXPECT_TRUE(log.Contains("): no intact copy of [zImage] to put back")) << log.All();
        EXPECT_TRUE(SimFlashJournal(sb.Root()).empty());
        for (int i = 0; i < (int)layout_.parts.size(); ++i)
            EXPECT_TRUE(ReadSimDevice(sb.Root(), i) == left[(size_t)i]) << "/dev/mtd" << i;
        unlink(sb.Path("/.velm/flash_update").c_str());
    }
}

// A write that planned no partition left the flash as it was: its record is settled (what
// came after the flash undone, the record gone) also once its backup is gone, as when the
// patch folder was uploaded anew, rather than refusing every later update.
TEST_F(FlashPatchTest, ARecordOfNoPartitionIsSettledWithoutItsBackup)
{
    auto fis = ReadFis();
    ASSERT_EQ(UPDTInitPatchInfo(fis.data(), (int)fis.size()), 0);
    ASSERT_EQ(UPDTBackupOldPartition(fis.data(), (int)fis.size()), 0);
    ASSERT_EQ(UPDTDoPatch(fis.data(), (int)fis.size()), 0);
    ASSERT_TRUE(sb.Exists("/.velm/flash_update"));
    std::error_code ec;
    std::filesystem::remove_all(sb.Path(std::string(kPatchDir) + "/v@sgoi"), ec);
    SimFlashClearJournal(sb.Root());
    EXPECT_EQ(UPDTRestoreKeptBackup(), 1) << log.All();
    EXPECT_FALSE(sb.Exists("/.velm/flash_update"));
    EXPECT_EQ(UPDTRestoreKeptBackup(), 0);
    for (const std::string &line : SimFlashJournal(sb.Root()))
        EXPECT_NE(line.find("\tREAD\t"), std::string::npos) << line;
    ExpectFlashAsBefore();
}

TEST_F(FlashPatchTest, EmptyImageIsRefusedByThePlanBeforeAnyRequest)
{
    Image("zImage", 0);
    auto fis = ReadFis();
    SimFlashClearJournal(sb.Root());
    EXPECT_EQ(UPDTInitPatchInfo(fis.data(), (int)fis.size()), -1);
    EXPECT_TRUE(log.Contains("): file [zImage] of the patch package is empty")) << log.All();
    for (const std::string &line : SimFlashJournal(sb.Root()))
        EXPECT_EQ(line.find("MEMERASE"), std::string::npos) << line;
    ExpectFlashAsBefore();
}

TEST_F(FlashPatchTest, FailedResizeAndFisRewriteEndThePatch)
{
    Image("zImage", 0x40000);  // 64 blocks: more than zImage and rd.gz have together
    auto fis = ReadFis();
    // The plan refuses it before any backup, and the write refuses it again.
    EXPECT_EQ(UPDTInitPatchInfo(fis.data(), (int)fis.size()), -1);
    EXPECT_TRUE(log.Contains("): the images do not fit the partitions that may give blocks"))
        << log.All();
    SimFlashClearJournal(sb.Root());
    EXPECT_EQ(UPDTDoPatch(fis.data(), (int)fis.size()), -1);
    EXPECT_TRUE(log.Contains("UPDTDoPatch(") && log.Contains("): fail to resize"));
    EXPECT_TRUE(SimFlashJournal(sb.Root()).empty());

    log.Clear();
    Image("zImage", 0x1000);
    UPDTLoadBantamLayout();
    ASSERT_EQ(UPDTInitPatchInfo(fis.data(), (int)fis.size()), 0);
    ASSERT_EQ(UPDTBackupOldPartition(fis.data(), (int)fis.size()), 0);
    SimFlashClearJournal(sb.Root());
    SimFlashAddFault(sb.Root(), "fail SETFISENTRY /dev/mtd5 * 5");
    EXPECT_EQ(UPDTDoPatch(fis.data(), (int)fis.size()), -1);
    EXPECT_TRUE(log.Contains("UPDTDoPatch: VELMMTDModifyFISEntry() fail"));
    EXPECT_EQ(Requests("MEMERASE").size(), 1u);  // no further attempt
}

TEST_F(FlashPatchTest, CopyAndVerifyFiles)
{
    std::string img = Image("short", 0x5000);
    std::string dev = sb.Path("/dev/mtd1");
    ASSERT_EQ(VELMMTDErasePartition(dev.c_str()), 0);
    // An image shorter than the expected length: written, logged, then verified as written.
    ASSERT_EQ(UPDTCopyFile("short", dev.c_str(), 0x6000, 16384), 0);
    EXPECT_TRUE(log.Contains("read file [short] only 20480 bytes, 24576 bytes needed")) << log.All();
    EXPECT_EQ(UPDTVerifyFile("short", dev.c_str(), 0x6000, 8192), 0);
    EXPECT_EQ(ReadSimDevice(sb.Root(), 1), Partition(img, 0x20000));
    EXPECT_EQ(Requests("WRITE").size(), 2u);  // 16384 + 4096

    log.Clear();
    sb.Write(std::string(kPatchDir) + "/other", img.substr(0, 0x3000) + "x" + img.substr(0x3001));
    EXPECT_EQ(UPDTVerifyFile("other", dev.c_str(), 0x5000, 8192), -1);
    EXPECT_TRUE(log.Contains("compare file [other] vs [" + dev + "] error at offset 0x8192"))
        << log.All();

    struct Case { const char *src; const char *dst; int64_t len; size_t chunk; } bad[] = {
        {nullptr, "x", 1, 1}, {"short", nullptr, 1, 1}, {"short", "x", 0, 1}, {"short", "x", 1, 0}};
    for (auto &c : bad) {
        EXPECT_EQ(UPDTCopyFile(c.src, c.dst, c.len, c.chunk), -1);
        EXPECT_EQ(UPDTVerifyFile(c.src, c.dst, c.len, c.chunk), -1);
    }
    log.Clear();
    EXPECT_EQ(UPDTCopyFile("missing", dev.c_str(), 10, 10), -1);
    EXPECT_TRUE(log.Contains("open [missing] error: (2) No such file or directory.")) << log.All();
}

TEST(FlashExecuteTest, ExitStatusDecides)
{
    LogCapture log;
    EXPECT_EQ(UPDTExecute("exit 0"), 0);
    EXPECT_EQ(UPDTExecute("exit 1"), -1);
    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_EQ(log.Lines()[0].rfind("updater_lib:", 0), 0u) << log.All();
    EXPECT_TRUE(log.Contains(" UPDTExecute(") && log.Contains("failed to execute cmd=[exit 1], ret = 1"));
    EXPECT_EQ(UPDTExecute("kill -9 $$"), -1);  // ended by a signal is no success
    EXPECT_EQ(UPDTExecute(nullptr), -1);
}

}  // namespace
