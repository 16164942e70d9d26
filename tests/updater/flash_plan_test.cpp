// The flash plan: rows from the FIS directory and the images, the bootloader test,
// the flash-size limit and the resizing.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "case_name.hpp"

#include "flash_fixture.hpp"

using namespace velmtest;

namespace {

// Builds the flash plan against a simulated flash and checks the rows left in the global
// gPatchInfo table. ReadFis supplies the partition records, UPDTInitPatchInfo merges them with the
// image files of the patch directory into start, size, datalen, balance and fneedupdate, and
// ErrUPDTAdjustPartitionSize later moves whole erase blocks between rows whose balances differ in
// sign. Because the table and the erase block size are globals, tests that run several cases
// reload the layout and clear the log before each one. The resizing is also tested on hand-filled
// rows, without a directory or images.
class FlashPlanTest : public FlashFixture {};

TEST_F(FlashPlanTest, RowsComeFromImagesOrFromTheFisRecord)
{
    Image("zImage", 0x18001);  // one byte beyond 24 blocks
    auto fis = ReadFis();
    ASSERT_EQ(UPDTInitPatchInfo(fis.data(), (int)fis.size()), 0);
    EXPECT_EQ(gEraseBlockSize, 0x1000u);

    const PATCHINFO &z = gPatchInfo[1];
    EXPECT_EQ(z.start, 0x8000u);
    EXPECT_EQ(z.size, 0x20000u);
    EXPECT_EQ(z.datalen, 0x18001u);
    // The partition has 0x20000 / 0x1000 = 32 blocks and the image needs 25, so 7 blocks are
    // spare. A positive balance can be given away, a negative one must be found elsewhere.
    EXPECT_EQ(z.balance, 32 - 25);
    EXPECT_EQ(z.fneedupdate, 1);

    // No image: the row is the FIS record, and is not written.
    for (int r : {0, 2, 3, 4, 5}) {
        const SimFlashPart &p = layout_.parts[(size_t)r];
        SCOPED_TRACE(p.name);
        EXPECT_EQ(gPatchInfo[r].start, p.offset);
        EXPECT_EQ(gPatchInfo[r].size, p.size);
        EXPECT_EQ(gPatchInfo[r].datalen, p.datalen);
        // Adding 0xFFF before the division rounds a partly filled block up: 0x18001 + 0xFFF =
        // 0x19000, which is 25 blocks, where plain division would give 24.
        EXPECT_EQ(gPatchInfo[r].balance, (int)(p.size / 0x1000) - (int)((p.datalen + 0xFFF) / 0x1000));
        EXPECT_EQ(gPatchInfo[r].fneedupdate, 0);
    }
    EXPECT_TRUE(log.Contains("): file [rd.bin] not included in the patch package ")) << log.All();
    // The flash size runs from the start of zImage to the end of the FIS directory: 0x4B000 +
    // 0x1000 - 0x8000 = 0x44000, or 68 blocks. The bootloader in front of zImage is not counted.
    EXPECT_TRUE(log.Contains("flashsize = 0x00044000, eraseblock = 0x00001000"));
    EXPECT_TRUE(log.Contains("PATCHINFO: part[zImage] file[zImage] start = [0x00008000] size[0x131072] "
                             "datalen=[0x00018001] nblock[25] balance[7] fneedupdate[1]"));
}

TEST_F(FlashPlanTest, BlocksAreRoundedUpAndTheFlashLimitHolds)
{
    // The plan accepts a negative balance as long as the blocks can be found: 0x20001 bytes need
    // 33 of 32 blocks and give -1 with result 0. In the last two rows 0x22000 is 34 blocks, so the
    // pair needs 68, exactly the limit, while one byte more makes 34 + 35 = 69 and brings the
    // other refusal.
    struct Case { uint32_t zImage, rd; int result; int zBalance; const char *refused; } cases[] = {
        {0x20000, 0, 0, 0, nullptr},
        {0x20001, 0, 0, -1, nullptr},
        {0x1000, 0, 0, 31, nullptr},
        // 68 blocks: all of zImage to the end of the directory, within the limit, but only
        // zImage and rd.gz may give blocks and both need more.
        {0x22000, 0x22000, -1, 0, "): the images do not fit the partitions that may give blocks"},
        {0x22000, 0x22001, -1, 0, "): the binary size exceeds flash size limit(total = 69)"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.zImage);
        UPDTLoadBantamLayout();
        log.Clear();
        Image("zImage", c.zImage);
        // A zero stands for no rd.bin at all. The file has to be removed, because an empty one is
        // refused rather than treated as absent.
        if (c.rd)
            Image("rd.bin", c.rd);
        else
            unlink("rd.bin");
        auto fis = ReadFis();
        EXPECT_EQ(UPDTInitPatchInfo(fis.data(), (int)fis.size()), c.result);
        if (c.result == 0) {
            EXPECT_EQ(gPatchInfo[1].balance, c.zBalance);
        } else {
            EXPECT_TRUE(log.Contains(c.refused)) << log.All();
        }
    }
}

TEST_F(FlashPlanTest, BootloaderIsWrittenOnlyWhenItsPaddedCrcDiffers)
{
    // The comparison covers the image after padding, not its length: the third image is 0x6001
    // bytes long, yet its extra 0xFF equals the padding, so the checksum still matches and nothing
    // is written.
    struct Case { std::string image; int fneedupdate; } cases[] = {
        {SimFlashPattern("RedBoot", 0x6000), 0},           // the device's data, padded: same
        {SimFlashPattern("RedBoot", 0x5FFF) + "x", 1},     // one byte differs
        {SimFlashPattern("RedBoot", 0x6000) + "\xFF", 0},  // the padding itself
    };
    for (auto &c : cases) {
        UPDTLoadBantamLayout();
        log.Clear();
        sb.Write(std::string(kPatchDir) + "/RedBoot.msys", c.image);
        auto fis = ReadFis();
        ASSERT_EQ(UPDTInitPatchInfo(fis.data(), (int)fis.size()), 0);
        EXPECT_EQ(gPatchInfo[0].fneedupdate, c.fneedupdate);
        EXPECT_EQ(log.Contains("Skipping RedBoot.msys due to the checksum matches"), c.fneedupdate == 0);
        // The padded copy is made on disk for the checksum, and it must be gone whether the
        // bootloader is to be written or skipped.
        EXPECT_TRUE(sb.List("/tmp").empty()) << "temporary copy left behind";
    }
}

TEST_F(FlashPlanTest, BootloaderCopyNeverLandsOnAPlantedName)
{
    // A link planted at the old fixed name of the copy must not be written through.
    sb.Write("/victim", "keep");
    ASSERT_EQ(symlink(sb.Path("/victim").c_str(), sb.Path("/tmp/imgbuff.tmp").c_str()), 0);
    sb.Write(std::string(kPatchDir) + "/RedBoot.msys", SimFlashPattern("RedBoot", 0x5FFF) + "x");
    auto fis = ReadFis();
    ASSERT_EQ(UPDTInitPatchInfo(fis.data(), (int)fis.size()), 0);
    EXPECT_EQ(gPatchInfo[0].fneedupdate, 1);
    EXPECT_TRUE(sb.Read("/victim") == "keep") << "the copy went through the link";
    // Only the planted link may remain: the plan removes its own copy under whatever name it took,
    // and leaves the link alone.
    EXPECT_EQ(sb.List("/tmp"), std::vector<std::string>{"imgbuff.tmp"});
}

TEST_F(FlashPlanTest, ChecksumNeedsBothFieldsOfAGoodRun)
{
    char crc[16], len[16];
    ASSERT_EQ(UPDTGetChecksum(sb.Path("/dev/mtd3").c_str(), crc, len), 0);
    // The length is the whole partition's, 0x2000 bytes for this device and 0x1000 for the next,
    // returned as decimal text.
    EXPECT_EQ(std::string(len), "8192");
    char crc2[16];
    ASSERT_EQ(UPDTGetChecksum(sb.Path("/dev/mtd4").c_str(), crc2, len), 0);
    EXPECT_STRNE(crc, crc2);
    EXPECT_EQ(std::string(len), "4096");

    log.Clear();
    // A marker value shows that a failed call leaves the caller's checksum buffer untouched. The
    // later failures rely on the same marker.
    strcpy(crc, "stale");
    EXPECT_EQ(UPDTGetChecksum(sb.Path("/dev/nothing").c_str(), crc, len), -1);
    EXPECT_STREQ(crc, "stale");
    EXPECT_TRUE(log.Contains("Fail to get checksum of " + sb.Path("/dev/nothing")));
    // A command line that does not fit is refused, not cut.
    log.Clear();
    EXPECT_EQ(UPDTGetChecksum(("/" + std::string(5000, 'p')).c_str(), crc, len), -1);
    EXPECT_TRUE(log.Contains("): command line too long")) << log.All();
    // A cksum that prints one overlong word and fails (the link to the real one goes
    // first, so the script does not land on the machine's own tool).
    ASSERT_EQ(unlink(sb.Path("/usr/bin/cksum").c_str()), 0);
    // The last two scripts exit with 0, so a good exit status alone is not enough: both fields
    // must also be present and not empty. The first word has 40 digits, more than the 16-byte
    // buffers hold.
    for (const char *body : {"echo 1234567890123456789012345678901234567890; exit 1\n",
                             "echo 3141592653; exit 0\n",  // the length is missing
                             // a field of NUL bytes reads as an empty text
                             "printf '34\\n\\000\\00034\\n'; exit 0\n"}) {
        sb.Script("/usr/bin/cksum", body);
        EXPECT_EQ(UPDTGetChecksum(sb.Path("/dev/mtd3").c_str(), crc, len), -1) << body;
        EXPECT_STREQ(crc, "stale");
    }
}

TEST_F(FlashPlanTest, PlanFailures)
{
    auto fis = ReadFis();
    EXPECT_EQ(UPDTInitPatchInfo(nullptr, 6), -1);
    EXPECT_EQ(UPDTInitPatchInfo(fis.data(), 0), -1);
    EXPECT_TRUE(log.Contains("UPDTInitPatchInfo(") && log.Contains("): parameter error "));

    log.Clear();
    auto zImageAbove = fis;
    // With zImage above the directory, the end of the range, 0x4B000 + 0x1000 = 0x4C000, lies
    // below its start at 0x50000. The subtraction would wrap in unsigned arithmetic, so the size
    // is reported as 0 and the plan fails.
    zImageAbove[1].flash_base = 0x50000;
    EXPECT_EQ(UPDTInitPatchInfo(zImageAbove.data(), 6), -1);
    EXPECT_TRUE(log.Contains("): ulAddrMtd7 = 4b000, ulAddrMtd0 = 50000, ulSizeMtd7 = 1000"))
        << log.All();
    EXPECT_TRUE(log.Contains("): flashsize == 0"));

    log.Clear();
    auto noVendor = fis;
    // Records are matched to rows by name, so renaming one leaves the vendor row without a record
    // and the whole plan fails.
    strcpy(noVendor[3].name, "other");
    EXPECT_EQ(UPDTInitPatchInfo(noVendor.data(), 6), -1);
    EXPECT_TRUE(log.Contains("): get idx of partition 3 [vendor] fail")) << log.All();

    // An empty image would leave its partition erased: the plan refuses it.
    for (const char *file : {"zImage", "rd.bin"}) {
        log.Clear();
        // Both images are made good again before one is emptied, so the refusal can only come from
        // the file named in the message.
        Image("zImage", 0x1000);
        Image("rd.bin", 0x1000);
        sb.Write(std::string(kPatchDir) + "/" + file, "");
        EXPECT_EQ(UPDTInitPatchInfo(fis.data(), 6), -1) << file;
        EXPECT_TRUE(log.Contains(std::string("): file [") + file + "] of the patch package is empty"))
            << log.All();
    }
    // The loop ends with rd.bin empty. Restoring it makes the plan succeed, which also gives the
    // device fault below a sound starting point.
    Image("rd.bin", 0x1000);
    EXPECT_EQ(UPDTInitPatchInfo(fis.data(), 6), 0) << log.All();

    log.Clear();
    sb.Write("/simflash/faults", "fail MEMGETINFO /dev/mtd5 * 5\n");
    EXPECT_EQ(UPDTInitPatchInfo(fis.data(), 6), -1);
    EXPECT_TRUE(log.Contains("): fail to get device info"));
}

// What the plan refuses before anything is written: an image its fixed partition cannot
// hold (the resizing never gives such a partition blocks), and an image that is no regular
// file of the patch directory (a link is never followed, a FIFO never waited on).
TEST_F(FlashPlanTest, ImagesThePlanCannotWriteAreRefused)
{
    const struct {
        const char *what;
        const char *file;
        int kind;  // 0 an image of size bytes, 1 a link to one, 2 a FIFO
        size_t size;
        int result;
        // Null where the plan is accepted and there is no message to look for.
        const char *logged;
    } cases[] = {
        {"vendor image as large as its partition", "vendor", 0, 0x2000, 0, nullptr},
        {"vendor image one byte larger", "vendor", 0, 0x2001, -1,
         "): image [vendor] needs 3 erase blocks; its fixed partition [vendor] has 2"},
        {"RedBoot Config image one byte larger", "RedBoot Config", 0, 0x1001, -1,
         "its fixed partition [RedBoot Config] has 1"},
        {"kernel image behind a link", "zImage", 1, 0x1000, -1,
         "): file [zImage] of the patch package is not a regular file"},
        {"kernel image a FIFO", "zImage", 2, 0, -1,
         "): file [zImage] of the patch package is not a regular file"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        UPDTLoadBantamLayout();
        log.Clear();
        std::string path = sb.Path(std::string(kPatchDir) + "/" + c.file);
        // symlink and mkfifo fail on a name that exists, so any image already there goes first.
        unlink(path.c_str());
        if (c.kind == 0) {
            Image(c.file, c.size);
        } else if (c.kind == 1) {
            sb.Write("/elsewhere", std::string(c.size, 'z'));
            ASSERT_EQ(symlink(sb.Path("/elsewhere").c_str(), path.c_str()), 0);
        } else {
            // Nobody opens the writing end, so a plan that opened the FIFO for reading in blocking
            // mode would hang here instead of failing.
            ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
        }
        auto fis = ReadFis();
        // Cleared after ReadFis so that the journal holds only what the plan itself does to the
        // flash.
        SimFlashClearJournal(sb.Root());
        EXPECT_EQ(UPDTInitPatchInfo(fis.data(), (int)fis.size()), c.result) << log.All();
        if (c.logged) {
            EXPECT_TRUE(log.Contains(c.logged)) << log.All();
        }
        // Asking for device information is the one operation allowed while planning, in the
        // accepted case as well as the refused ones.
        for (const std::string &line : SimFlashJournal(sb.Root()))
            EXPECT_NE(line.find("\tMEMGETINFO\t"), std::string::npos) << line;
        unlink(path.c_str());
    }
    // The resizing itself never lets a fixed partition take blocks.
    UPDTLoadBantamLayout();
    gEraseBlockSize = 0x1000;
    gPatchInfo[3].balance = -1;
    // zImage has more than enough to cover the one missing block, so the refusal comes from the
    // vendor row being fixed and not from a shortage. The unchanged 5 shows that nothing was taken
    // first.
    gPatchInfo[1].balance = 5;
    EXPECT_EQ(ErrUPDTAdjustPartitionSize(gPatchInfo, gPatchInfoCount), -1);
    EXPECT_EQ(gPatchInfo[1].balance, 5);
    EXPECT_TRUE(log.Contains("): the fixed partition [vendor] cannot take blocks")) << log.All();
}

TEST(FlashLookupTest, NamesIgnoreCaseAndFixedPartitionsAreKnown)
{
    UPDTLoadBantamLayout();
    EXPECT_STREQ(SzUPDTGetDeviceByName("redboot config"), "/dev/mtd4");
    EXPECT_STREQ(SzUPDTGetDeviceByName("ZIMAGE"), "/dev/mtd1");
    LogCapture log;
    EXPECT_EQ(SzUPDTGetDeviceByName("velmcfg"), nullptr);
    EXPECT_TRUE(log.Contains("): unknown partition name [velmcfg]"));
    EXPECT_EQ(SzUPDTGetDeviceByName(nullptr), nullptr);
    // Being fixed is a matter of the name alone: velmcfg counts as fixed although the loaded
    // layout has no such partition, as the failed lookup above shows.
    for (const char *n : {"velmcfg", "VENDOR", "RedBoot Config", "fis directory"})
        EXPECT_EQ(UPDTIsFixedPartition(n), 1) << n;
    for (const char *n : {"RedBoot", "zImage", "rd.gz", "RedBoot.msys"})
        EXPECT_EQ(UPDTIsFixedPartition(n), 0) << n;
    // The row at this index has no part, which marks the end of the filled table.
    EXPECT_EQ(gPatchInfo[UPDT_BANTAM_ROWS].part, nullptr);
    EXPECT_EQ(gPatchInfoCount, 6);
}

// Resizing on plan rows alone: balances in blocks of 0x1000.
struct AdjustCase {
    const char *what;
    int balance[6];              // RedBoot, zImage, rd.gz, vendor, RedBoot Config, FIS Directory
    int result;
    // Blocks gained are positive and blocks given negative, so an accepted case sums to 0. For a
    // refused case this and the fields below stay empty and are not compared.
    int delta[6];
    uint32_t start[3], size[3];  // of the first three rows afterwards
    // Both sides of a move end up as 1: the giver's partition changes too, so it has to be written
    // even if it had no image.
    int fneedupdate[6];
};

// GoogleTest finds this through the argument's namespace and prints the description in place of
// the raw bytes of the struct.
void PrintTo(const AdjustCase &c, std::ostream *os) { *os << c.what; }

class FlashAdjustTest : public ::testing::TestWithParam<AdjustCase> {};

TEST_P(FlashAdjustTest, MovesBlocksFromTheLargestBalance)
{
    const AdjustCase &c = GetParam();
    UPDTLoadBantamLayout();
    gEraseBlockSize = 0x1000;
    // The rows lie end to end, for example 0x8000 + 0x20000 = 0x28000, so a change in the size of
    // zImage has to move the start of rd.gz.
    const uint32_t start[6] = {0, 0x8000, 0x28000, 0x48000, 0x4A000, 0x4B000};
    const uint32_t size[6] = {0x8000, 0x20000, 0x20000, 0x2000, 0x1000, 0x1000};
    for (int i = 0; i < 6; ++i) {
        gPatchInfo[i].start = start[i];
        gPatchInfo[i].size = size[i];
        gPatchInfo[i].balance = c.balance[i];
        // Only the rows short of blocks start out marked, so a mark on a giver afterwards must
        // come from the resizing.
        gPatchInfo[i].fneedupdate = c.balance[i] < 0 ? 1 : 0;
    }
    LogCapture log;
    EXPECT_EQ(UPDTHasNegativeBalance(gPatchInfo, 6), 1);
    ASSERT_EQ(ErrUPDTAdjustPartitionSize(gPatchInfo, 6), c.result);
    if (c.result != 0) {
        // A bootloader short of blocks is refused with its own message, before the search for a
        // giver that ends in the general one.
        EXPECT_TRUE(log.Contains(c.balance[0] < 0 ? "): the bootloader [RedBoot] cannot take blocks"
                                                   : "): negative balance"))
            << log.All();
        EXPECT_EQ(gPatchInfo[1].balance, c.balance[1]);  // nothing given before the refusal
        return;
    }
    EXPECT_EQ(UPDTHasNegativeBalance(gPatchInfo, 6), 0);
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(gPatchInfo[i].delta, c.delta[i]) << i;
        EXPECT_EQ(gPatchInfo[i].fneedupdate, c.fneedupdate[i]) << i;
    }
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(gPatchInfo[i].start, c.start[i]) << i;
        EXPECT_EQ(gPatchInfo[i].size, c.size[i]) << i;
    }
    // The fixed rows stay in place, so rd.gz must still end at 0x48000 whichever way the blocks
    // went.
    for (int i = 3; i < 6; ++i) {
        EXPECT_EQ(gPatchInfo[i].start, start[i]);
        EXPECT_EQ(gPatchInfo[i].size, size[i]);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Plans, FlashAdjustTest,
    ::testing::Values(
        AdjustCase{"zImage takes from rd.gz, which moves up",
                   {2, -3, 5, 9, 0, 0}, 0, {0, 3, -3, 0, 0, 0},
                   {0, 0x8000, 0x2B000}, {0x8000, 0x23000, 0x1D000}, {0, 1, 1, 0, 0, 0}},
        AdjustCase{"rd.gz takes from zImage and moves down into its tail",
                   {0, 3, -2, 0, 0, 0}, 0, {0, -2, 2, 0, 0, 0},
                   {0, 0x8000, 0x26000}, {0x8000, 0x1E000, 0x22000}, {0, 1, 1, 0, 0, 0}},
        AdjustCase{"the bootloader never takes", {-1, 4, 4, 0, 0, 0}, -1, {}, {}, {}, {}},
        AdjustCase{"the bootloader never takes, however large the others",
                   {-3, 30, 20, 0, 0, 0}, -1, {}, {}, {}, {}},
        AdjustCase{"the bootloader never gives", {50, -1, 0, 0, 0, 0}, -1, {}, {}, {}, {}},
        AdjustCase{"the bootloader never gives, rd.gz does",
                   {50, -1, 1, 0, 0, 0}, 0, {0, 1, -1, 0, 0, 0},
                   {0, 0x8000, 0x29000}, {0x8000, 0x21000, 0x1F000}, {0, 1, 1, 0, 0, 0}},
        AdjustCase{"fixed partitions never give", {0, -1, 0, 50, 50, 50}, -1, {}, {}, {}, {}}),
    [](const auto &info) { return velmtest::CaseName(info.param.what); });

}  // namespace
