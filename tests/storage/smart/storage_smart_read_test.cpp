// Reading SMART values, thresholds, identify data and temperatures from simulated drives,
// through the ATA and the Marvell interfaces.
#include <gtest/gtest.h>
#include <string.h>

#include <memory>
#include <string>

#include "smart_fixture.hpp"
#include "velm/disk.h"
#include "velm/smart.h"

namespace {

using smarttest::Block;

// Calls the functions that read SMART values, identify data, temperatures and disk records, and
// checks their results, log messages and the requests the drive recorded. SetUp only fills two
// blocks in memory; Smart writes them to a drive, so a test must change them before calling it.
// Files of the simulated drive steer the outcome: smart_enabled, fail and identify. HostWord reads
// the 16-bit fields with memcpy because the flags of an entry can start at an odd offset, such as
// 3, where a direct uint16_t access would be misaligned.
uint16_t HostWord(const uint8_t *block, int offset)
{
    uint16_t v;
    memcpy(&v, block + offset, 2);
    return v;
}

class SmartRead : public smarttest::SmartTest {
protected:
    void SetUp() override
    {
        SmartTest::SetUp();
        values.Put16(0, 0x0010);
        values.Attr(0, 1, 0x000F, {0, 0, 0, 0, 0, 0});
        // The fourth raw byte, 0x12, is looked up later to show that raw bytes are not swapped
        // along with the flags.
        values.Attr(1, 194, 0x0022, {38, 0, 0, 0x12, 0, 0});
        // Entry 29 is the last of the table and fills bytes 350 to 361. The two bytes of its flags
        // differ, so a wrong byte order would show.
        values.Attr(29, 9, 0xA1B2, {0x10, 0x27});
        values.Put16(364, 0x1234);
        values.Put16(368, 0x0003);
        thresholds.Attr(0, 1, 0, {51});
        // Must follow the entry, since it makes the block sum to 0: 1 + 100 + 100 + 51 is 252, so
        // byte 511 becomes 4. The values block gets no such byte; it sums to 112 and is still
        // accepted.
        thresholds.Put8(511, (uint8_t)(0x100 - thresholds.Sum()));
    }
    // Passing false merely skips writing smart_enabled; it does not remove one that is already
    // there.
    void Smart(const std::string &disk, bool enabled)
    {
        DriveFile(disk, "values", values.bytes);
        DriveFile(disk, "thresholds", thresholds.bytes);
        if (enabled)
            DriveFile(disk, "smart_enabled", "");
    }

    Block values, thresholds;
};

TEST_F(SmartRead, DisabledSmartIsEnabledAndReadAgain)
{
    Drive("sdb");
    Smart("sdb", false);
    uint8_t v[512], t[512];
    ASSERT_EQ(SmartDataRead("/dev/sdb", v, t), 0);
    auto j = Journal("sdb");
    // SMART is enabled only after a values read has failed: values refused, enable, values again,
    // then the thresholds with feature D1.
    ASSERT_EQ(j.size(), 4u);
    EXPECT_EQ(j[0].bytes + " " + j[0].result, "b000d001 -1 errno=5");
    EXPECT_EQ(j[1].bytes + " " + j[1].result, "b001d800 0");
    EXPECT_EQ(j[2].bytes + " " + j[2].result, "b000d001 0");
    EXPECT_EQ(j[3].bytes + " " + j[3].result, "b001d101 0");
    EXPECT_TRUE(sb.Exists("/simdrive/sdb/smart_enabled"));
    EXPECT_EQ(std::string((char *)t, 512), thresholds.bytes);
    // The 16-bit fields are in this host's order, the rest as the drive sent it.
    EXPECT_EQ(HostWord(v, 0), 0x0010);
    EXPECT_EQ(HostWord(v, 2 + 1), 0x000F);
    EXPECT_EQ(HostWord(v, 2 + 12 + 1), 0x0022);
    // The flags of entry i sit at 2 + 12 * i + 1, so those of entry 29 are at byte 351.
    EXPECT_EQ(HostWord(v, 2 + 12 * 29 + 1), 0xA1B2);
    EXPECT_EQ(HostWord(v, 364), 0x1234);
    EXPECT_EQ(HostWord(v, 368), 0x0003);
    EXPECT_EQ(v[2 + 12 + 5 + 3], 0x12);

    JournalClear("sdb");
    // A null threshold buffer leaves out the threshold request.
    ASSERT_EQ(SmartDataRead("/dev/sdb", v, nullptr), 0);  // enabled now: one request
    EXPECT_EQ(Journal("sdb").size(), 1u);
}

TEST_F(SmartRead, ThresholdsWithABadSumFail)
{
    Drive("sdb");
    // Byte 100 was 0, so the sum goes from 0 to 1. The change has to come before Smart writes the
    // block.
    thresholds.Put8(100, 1);
    Smart("sdb", true);
    velmtest::LogCapture log;
    uint8_t v[512], t[512];
    EXPECT_EQ(SmartDataRead("/dev/sdb", v, t), -1);
    EXPECT_TRUE(log.Contains("SmartDataRead(")) << log.All();
    EXPECT_TRUE(log.Contains("read threshhold /dev/sdb fail"));
    EXPECT_EQ(SmartDataRead("/dev/sdb", v, nullptr), 0);  // the values alone are fine
}

TEST_F(SmartRead, FailuresOfTheDeviceAndTheDrive)
{
    velmtest::LogCapture log;
    uint8_t v[512];
    EXPECT_EQ(SmartDataRead("/dev/sdx", v, nullptr), -1);
    EXPECT_TRUE(log.Contains("open device /dev/sdx fail"));
    Drive("sdb");
    Smart("sdb", false);
    // Feature D8 is the enable request. The values read fails because SMART is off, and the
    // attempt to turn it on then fails as well.
    DriveFile("sdb", "fail", "b0 d8\n");
    EXPECT_EQ(SmartDataRead("/dev/sdb", v, nullptr), -1);
    EXPECT_TRUE(log.Contains("AtaSmartEnable failed."));
    EXPECT_TRUE(log.Contains("enable smart /dev/sdb fail"));
    // This replaces the previous rule, so enabling now works and the values read itself is what
    // fails, with a different message.
    DriveFile("sdb", "fail", "b0 d0\n");
    EXPECT_EQ(SmartDataRead("/dev/sdb", v, nullptr), -1);
    EXPECT_TRUE(log.Contains("read value /dev/sdb fail"));
    EXPECT_EQ(SmartDataRead(nullptr, v, nullptr), -1);
    EXPECT_EQ(SmartDataRead("/dev/sdb", nullptr, nullptr), -1);
    EXPECT_TRUE(log.Contains("Bad parameter"));
}

// Builds identify data for a device that is not a packet device, with the serial in bytes 20 to
// 39, the firmware in 46 to 53 and the model from 54. IdText cuts longer text to the field. Bytes
// 510 and 511 stay 0, so the block has no integrity signature.
Block Identify(const std::string &serial, const std::string &firmware)
{
    Block id;
    id.Put16(0, 0x0040);
    id.IdText(20, 20, serial);
    id.IdText(46, 8, firmware);
    id.IdText(54, 40, "WDC WD20EFRX-68EUZN0");
    return id;
}

TEST_F(SmartRead, FirmwareAndSerialTrimmedAndInOrder)
{
    Drive("sdb");
    // Five blanks and 15 characters fill the 20-byte serial field, and the firmware fills its 8
    // bytes, so both are tested at full length.
    Block id = Identify("     WD-WCC4M1234567", "82.00A82");
    DriveFile("sdb", "identify", id.bytes);
    // Each buffer is the field length plus one for the terminating NUL, the smallest size the
    // function accepts.
    char fw[9], serial[21];
    ASSERT_EQ(SmartFirmAndSerialRead("/dev/sdb", fw, sizeof(fw), serial, sizeof(serial)), 0);
    EXPECT_STREQ(serial, "WD-WCC4M1234567");
    EXPECT_STREQ(fw, "82.00A82");
    EXPECT_EQ(Journal("sdb")[0].bytes, "b001d800");  // SMART enabled first

    // Only the outer blanks go; the one inside "S1 X" belongs to the serial.
    DriveFile("sdb", "identify", Identify("  S1 X  ", "1B").bytes);
    ASSERT_EQ(SmartFirmAndSerialRead("/dev/sdb", fw, sizeof(fw), serial, sizeof(serial)), 0);
    EXPECT_STREQ(serial, "S1 X");
    EXPECT_STREQ(fw, "1B");

    DriveFile("sdb", "fail", "ec\n");  // the packet identify answers instead
    ASSERT_EQ(SmartFirmAndSerialRead("/dev/sdb", fw, sizeof(fw), serial, sizeof(serial)), 0);
    EXPECT_EQ(Journal("sdb").back().bytes, "a1000001");
}

TEST_F(SmartRead, IdentifyIntegrityWhereverTheSignatureSits)
{
    Drive("sdb");
    const struct {
        const char *name;
        int signatureAt;  // -1: no signature
        bool sealed;
        int result;
    } cases[] = {
        {"no signature, any sum", -1, false, 0},
        {"signature in byte 510, summing to 0", 510, true, 0},
        {"signature in byte 510, corrupted", 510, false, -1},
        {"signature in byte 511, corrupted", 511, false, -1},
    };
    char fw[9], serial[21];
    for (const auto &c : cases) {
        Block id = Identify("SER", "FW");
        // The signature has to be in place before the block is sealed, since it counts towards the
        // sum.
        if (c.signatureAt >= 0)
            id.Put8(c.signatureAt, 0xA5);
        // Seal writes byte 511, so a sealed case needs its signature in byte 510; one in 511 would
        // be overwritten. An unsealed block that happens to sum to 0 gets byte 300 changed, so
        // that the corrupted cases really are corrupted.
        if (c.sealed)
            id.Seal();
        else if (id.Sum() == 0)
            id.Put8(300, 1);
        DriveFile("sdb", "identify", id.bytes);
        // A capture for each case keeps the messages of an earlier failure from satisfying the
        // checks of a later one.
        velmtest::LogCapture log;
        EXPECT_EQ(SmartFirmAndSerialRead("/dev/sdb", fw, sizeof(fw), serial, sizeof(serial)), c.result)
            << c.name;
        if (c.result < 0) {
            EXPECT_TRUE(log.Contains("Read identify failed")) << c.name;
            EXPECT_TRUE(log.Contains("AtaSmartFirmAndSerialRead fail")) << c.name;
        }
    }
}

TEST_F(SmartRead, FirmwareAndSerialBadArguments)
{
    Drive("sdb");
    DriveFile("sdb", "identify", Identify("S", "F").bytes);
    char fw[9], serial[21];
    velmtest::LogCapture log;
    // Eight characters need nine bytes with the NUL, so 8 is one too few, as 20 is for the serial
    // below.
    EXPECT_EQ(SmartFirmAndSerialRead("/dev/sdb", fw, 8, serial, sizeof(serial)), -1);
    EXPECT_EQ(SmartFirmAndSerialRead("/dev/sdb", fw, sizeof(fw), serial, 20), -1);
    EXPECT_EQ(SmartFirmAndSerialRead(nullptr, fw, sizeof(fw), serial, sizeof(serial)), -1);
    EXPECT_EQ(SmartFirmAndSerialRead("/dev/sdb", nullptr, sizeof(fw), serial, sizeof(serial)), -1);
    EXPECT_TRUE(log.Contains("SmartFirmAndSerialRead("));
    EXPECT_TRUE(log.Contains("bad parameter"));
    // Bad arguments are refused before any request is sent, not even the one that enables SMART.
    EXPECT_TRUE(Journal("sdb").empty());
    // With both identify commands failing there is no fallback left.
    DriveFile("sdb", "fail", "ec\na1\n");
    EXPECT_EQ(SmartFirmAndSerialRead("/dev/sdb", fw, sizeof(fw), serial, sizeof(serial)), -1);
    EXPECT_TRUE(log.Contains("AtaSmartFirmAndSerialRead fail"));
}

struct TempCase {
    const char *name;
    int id194, raw194, id190, raw190;  // id 0: no such entry
    int temperature;
};

TEST_F(SmartRead, TemperatureThroughTheAtaAndMarvellInterfaces)
{
    const TempCase cases[] = {
        {"from 194", 194, 41, 190, 30, 41},
        {"from 190 without 194", 0, 0, 190, 33, 33},
        {"neither", 0, 0, 0, 0, -1},
        {"255 is read as 0", 194, 255, 0, 0, 0},
        {"201 is read as 0", 194, 201, 0, 0, 0},
        {"200 stands", 194, 200, 0, 0, 200},
    };
    Drive("sdb", "ahci\n");
    Drive("sdc", "mvSata\n");
    for (const auto &c : cases) {
        Block v;
        v.Attr(0, 0, 0, {99});  // an empty entry is never a temperature
        // 190 sits before 194 in the table, so the first case, 41 and not 30, shows that the id
        // decides and not the position.
        v.Attr(3, (uint8_t)c.id190, 0, {(uint8_t)c.raw190});
        // The extra raw bytes 1 and 2 must be ignored; taken as one number with 41 they would give
        // 131369.
        v.Attr(7, (uint8_t)c.id194, 0, {(uint8_t)c.raw194, 1, 2});
        for (const char *disk : {"sdb", "sdc"}) {
            DriveFile(disk, "values", v.bytes);
            DriveFile(disk, "smart_enabled", "");
            EXPECT_EQ(VELMDiskTemperatureGet((std::string("/dev/") + disk).c_str()), c.temperature)
                << c.name << " on " << disk;
        }
    }
    // The last requests confirm that the two disks really went through different interfaces.
    EXPECT_EQ(Journal("sdb").back().request, "HDIO_DRIVE_CMD");
    EXPECT_EQ(Journal("sdc").back().request, "SCSI_IOCTL_SEND_COMMAND");
}

TEST_F(SmartRead, TemperatureNeedsARunningDiskAndAReading)
{
    Drive("sdb");
    values.Attr(1, 194, 0, {40});
    Smart("sdb", true);
    // Registers the same disk again as offline. The drive could answer, so the empty journal shows
    // that the state is checked before any request.
    ScsiDisk("sdb", 30, "ahci\n", "offline\n");
    EXPECT_EQ(VELMDiskTemperatureGet("/dev/sdb"), -1);
    EXPECT_TRUE(Journal("sdb").empty());
    ScsiDisk("sdb", 31, "ahci\n");
    EXPECT_EQ(VELMDiskTemperatureGet("/dev/sdb"), 40);
    DriveFile("sdb", "fail", "b0\n");
    velmtest::LogCapture log;
    EXPECT_EQ(VELMDiskTemperatureGet("/dev/sdb"), -1);
    EXPECT_TRUE(log.Contains("read value /dev/sdb fail"));
    EXPECT_EQ(VELMDiskTemperatureGet(nullptr), -1);
    EXPECT_EQ(SmartTemperatureAttrGet(nullptr), -1);
}

// Lets unique_ptr release a record through VELMDiskInfoFree, since the caller owns what
// VELMDiskInfoGet returns.
struct InfoFree {
    void operator()(DISK_INFO *p) const { VELMDiskInfoFree(p); }
};

TEST_F(SmartRead, DiskInfoOfAPartitionIsItsDisk)
{
    Drive("sdb");
    // The 77 bytes beyond ten sectors make the size 5197, which must be reported as 5120, in whole
    // sectors.
    sb.Write("/dev/sdb", std::string(10 * 512 + 77, 'd'));
    sb.Write("/sys/block/sdb/device/model", "WDC WD20EFRX\n");
    values.Attr(1, 194, 0, {36});
    Smart("sdb", true);
    DISK_INFO *raw = nullptr;
    // 1 means that a record was made, 0 that the bay is empty and -1 an error.
    ASSERT_EQ(VELMDiskInfoGet("sdb3", &raw), 1);
    std::unique_ptr<DISK_INFO, InfoFree> info(raw);
    // Disk letters count from 1, so sdb is 2; the 3 of sdb3 goes to partNum while the device path
    // names the whole disk.
    EXPECT_EQ(info->location.diskIdx, 2);
    EXPECT_EQ(info->location.cnrType, DISK_CNR_INTERNAL);
    EXPECT_EQ(info->location.partNum, 3);
    EXPECT_STREQ(info->szDevPath, "/dev/sdb");
    EXPECT_STREQ(info->szModel, "WDC WD20EFRX");
    EXPECT_EQ(info->size, 10u * 512);
    EXPECT_EQ(info->temperature, 36);

    // No model entry and no SMART answer: the record is still made.
    sb.Write("/dev/sdc", std::string(512, 'c'));
    raw = nullptr;
    ASSERT_EQ(VELMDiskInfoGet("/dev/sdc", &raw), 1);
    // Frees the first record and takes over the second.
    info.reset(raw);
    EXPECT_STREQ(info->szModel, "");
    EXPECT_EQ(info->temperature, -1);
    VELMDiskInfoFree(nullptr);
}

TEST_F(SmartRead, DiskInfoOfAnEmptyBayOrABadDisk)
{
    EmptyBay("/dev/sdd");
    DISK_INFO *raw = nullptr;
    // An empty bay is not an error, but it leaves the pointer unset, so callers must check for 1
    // before using it.
    EXPECT_EQ(VELMDiskInfoGet("sdd", &raw), 0);
    EXPECT_EQ(raw, nullptr);
    velmtest::LogCapture log;
    EXPECT_EQ(VELMDiskInfoGet("sdc", &raw), -1);  // no device at all
    EXPECT_TRUE(log.Contains("Failed to open /dev/sdc"));
    EXPECT_EQ(VELMDiskInfoGet("hda", &raw), -1);
    EXPECT_TRUE(log.Contains("Failed to parse disk path hda"));
    EXPECT_EQ(VELMDiskInfoGet(nullptr, &raw), -1);
    EXPECT_EQ(VELMDiskInfoGet("sdb", nullptr), -1);
    EXPECT_TRUE(log.Contains("bad paramters"));
    EXPECT_EQ(raw, nullptr);
}

}  // namespace
