// The command interfaces on simulated drives: which one a disk gets, and the bytes each
// sends for a request (the ATA block, the 16-byte SAT command, the 548-byte Marvell block).
#include <gtest/gtest.h>
#include <string.h>
#include <unistd.h>

#include <string>

#include "smart_fixture.hpp"
#include "velm/smart.h"
#include "velm/storage_err.h"

namespace {

using smarttest::Block;

// Sends requests through the ATA, SAT and Marvell command interfaces to a simulated drive and
// compares the bytes that arrive with what is expected. SetUp gives sdb a values block, enabled
// SMART and a power mode, then opens it; a test passes that descriptor to an interface and reads
// the last line of the drive's journal. The drive keeps its state within a test, so the order of
// requests matters: a standby or idle request changes what a later power-mode query returns.
class SmartIface : public smarttest::SmartTest {
protected:
    void SetUp() override
    {
        SmartTest::SetUp();
        Drive("sdb");
        // Entry 0 starts at byte 2, so the id 194 lands there, the flags in bytes 3 and 4, and the
        // reading 41 in byte 7.
        values.Attr(0, 194, 0x0022, {41});
        DriveFile("sdb", "values", values.bytes);
        // The file is empty because its presence alone marks SMART as enabled.
        DriveFile("sdb", "smart_enabled", "");
        DriveFile("sdb", "power_mode", "0x80\n");
        fd = Open("sdb");
        // A fatal failure here makes gtest skip the test body, yet TearDown still runs and then
        // closes -1, which merely fails with EBADF.
        ASSERT_GE(fd, 0);
    }
    void TearDown() override
    {
        close(fd);
        SmartTest::TearDown();
    }
    // Needs at least one journal line since the last JournalClear, because back() on an empty
    // vector is undefined.
    std::string LastBytes() const { return Journal("sdb").back().bytes; }

    struct Sent {
        int request;
        const char *bytes;  // as the journal shows them
    };
    /* Each request reaches the drive as the bytes given; the values come back unchanged. */
    void ExpectSent(SMART_COMMAND_INTERFACE iface, std::initializer_list<Sent> cases)
    {
        // Word 0 of this block is 0, so the drive does not look like a packet device and the ATA
        // identify commands go out unswapped.
        DriveFile("sdb", "identify", Block().bytes);
        DriveFile("sdb", "log6", Block().bytes);
        uint8_t data[512];
        for (const auto &c : cases) {
            EXPECT_EQ(iface(fd, c.request, data), 0) << c.request;
            // Comparing just the last line lets a request be preceded by another, as the ATA
            // identify is by HDIO_GET_IDENTITY.
            EXPECT_EQ(LastBytes(), c.bytes) << c.request;
        }
        // Reading the values last also shows that none of the requests above disturbed them; on
        // failure the buffer would hold nothing worth comparing, hence the ASSERT.
        ASSERT_EQ(iface(fd, SMART_REQ_VALUES, data), 0);
        EXPECT_EQ(std::string((char *)data, 512), values.bytes);
    }
    std::string LastResult() const { return Journal("sdb").back().result; }

    Block values;
    int fd = -1;
};

TEST_F(SmartIface, MarvellControllerDisksUseItsRequestOthersAta)
{
    Drive("sdc", "mvSata\n");
    Drive("sdd", "mv\n");
    // Host 20 stays clear of the numbers Drive counts up from 0, here 0 to 2 for sdb, sdc and sdd.
    ScsiDisk("sde", 20, nullptr);
    EXPECT_EQ(SmartCommandInterfaceGet("/dev/sdb"), &SmartAtaCommandInterface);
    EXPECT_EQ(SmartCommandInterfaceGet("/dev/sdc"), &SmartMarvellCommandInterface);
    // The driver name "mv" shows that a mere prefix of "mvSata" does not select the Marvell
    // interface.
    EXPECT_EQ(SmartCommandInterfaceGet("/dev/sdd"), &SmartAtaCommandInterface);
    EXPECT_EQ(SmartCommandInterfaceGet("/dev/sde"), &SmartAtaCommandInterface);
}

TEST_F(SmartIface, AtaBlocksAsTheTableGivesThem)
{
    // The four bytes are command, sector number, feature and sector count. For the values, b0 00
    // d0 01 is SMART command B0 with feature D0, returning one sector; enable ends in 00 because
    // it returns no data.
    ExpectSent(SmartAtaCommandInterface, {
        {SMART_REQ_ENABLE, "b001d800"},      {SMART_REQ_VALUES, "b000d001"},
        {SMART_REQ_SELFTEST_LOG, "b006d501"}, {SMART_REQ_STANDBY_NOW, "e0000000"},
        {SMART_REQ_IDENTIFY, "ec000001"},     {SMART_REQ_PIDENTIFY, "a1000001"},
    });
    uint8_t mode = 0;
    ASSERT_EQ(SmartAtaCommandInterface(fd, SMART_REQ_CHECK_POWER_MODE, &mode), 0);
    EXPECT_EQ(LastBytes(), "e5000000");
    EXPECT_EQ(mode, 0x00);  // the standby request above left the drive in standby
}

TEST_F(SmartIface, AtaPacketDeviceSwapsTheIdentifyCommands)
{
    Block id;
    // The top two bits of word 0 are 10 in 0x85C0, which is how identify data marks a packet
    // device.
    id.Put16(0, 0x85C0);  // packet device
    DriveFile("sdb", "identify", id.bytes);
    uint8_t data[512];
    ASSERT_EQ(SmartAtaCommandInterface(fd, SMART_REQ_IDENTIFY, data), 0);
    auto j = Journal("sdb");
    // The first line is the query that tells the interface the device type, the second the
    // identify command chosen from it.
    ASSERT_EQ(j.size(), 2u);
    EXPECT_EQ(j[0].request, "HDIO_GET_IDENTITY");
    EXPECT_EQ(j[1].bytes, "a1000001");
    ASSERT_EQ(SmartAtaCommandInterface(fd, SMART_REQ_PIDENTIFY, data), 0);
    EXPECT_EQ(LastBytes(), "ec000001");
}

TEST_F(SmartIface, AtaFailuresProbeAndUnknownRequests)
{
    uint8_t data[512];
    // A line in this file names a command and a feature, so this one fails the values request.
    DriveFile("sdb", "fail", "b0 d0\n");
    // Cleared first so that the disk I/O error found below must come from this call.
    VLIBCErrSet(0);
    EXPECT_EQ(SmartAtaCommandInterface(fd, SMART_REQ_VALUES, data), -1);
    EXPECT_EQ(VLIBCErrGet(), VELM_ERR_DISK_IO);
    EXPECT_EQ(LastResult(), "-1 errno=5");
    EXPECT_EQ(SmartAtaCommandInterface(fd, SMART_REQ_PROBE, nullptr), 0);  // EINVAL: the request exists
    EXPECT_EQ(LastResult(), "-1 errno=22");
    // The calls above left lines behind; without clearing them the check for an empty journal
    // would say nothing about the refused requests.
    JournalClear("sdb");
    uint8_t timer = 0x20;
    EXPECT_EQ(SmartAtaCommandInterface(fd, SMART_REQ_IDLE, &timer), -1);
    EXPECT_EQ(SmartAtaCommandInterface(fd, 10, data), -1);
    EXPECT_EQ(SmartAtaCommandInterface(fd, -1, data), -1);
    EXPECT_TRUE(Journal("sdb").empty());
    // A plain file that stands for no drive: the request does not exist.
    sb.Write("/dev/sdz", "");
    int plain = Open("sdz");
    EXPECT_EQ(SmartAtaCommandInterface(plain, SMART_REQ_PROBE, nullptr), -1);
    close(plain);
}

TEST_F(SmartIface, SatCommandBlocks)
{
    // Byte 1 is 06 for a command without data and 08 for one that reads. The flags 0e add to 0c
    // that the count field gives the transfer length. SMART commands carry 4f and c2 in LBA mid
    // and high, which the four-byte ATA form has no room for and leaves to the kernel.
    ExpectSent(SmartSatCommandInterface, {
        // 16 bytes: 0x85, protocol, flags, -, feature, -, count, -, LBA low, -, mid, -, high, -, command, -
        {SMART_REQ_ENABLE, "85060c00d8000000" "01004f00c200b000"},
        {SMART_REQ_VALUES, "85080e00d0000100" "00004f00c200b000"},
        {SMART_REQ_STANDBY_NOW, "85060c0000000000" "000000000000e000"},
        {SMART_REQ_IDENTIFY, "85080e0000000100" "000000000000ec00"},
    });
}

TEST_F(SmartIface, SatPowerModeComesBackInTheSenseData)
{
    uint8_t mode = 0;
    ASSERT_EQ(SmartSatCommandInterface(fd, SMART_REQ_CHECK_POWER_MODE, &mode), 0);
    // 0x2C is the 0x0C of a command without data plus 0x20, the check-condition bit, so here sense
    // data accompanies success too and must not be taken for an error.
    EXPECT_EQ(LastBytes(), "85062c0000000000" "000000000000e500");  // 0x2C asks for the registers
    EXPECT_EQ(mode, 0x80);
}

TEST_F(SmartIface, SatFailsOnEveryReportedError)
{
    velmtest::LogCapture log;
    uint8_t data[512];
    const struct {
        const char *fail;
        const char *result;
    } cases[] = {
        {"b0 d0\n", "check"},   // the drive aborted the command
        {"b0 host\n", "host"},  // the host adapter failed it
        {"b0 driver\n", "driver"},
    };
    for (const auto &c : cases) {
        DriveFile("sdb", "fail", c.fail);
        memset(data, 0xEE, sizeof(data));
        EXPECT_EQ(SmartSatCommandInterface(fd, SMART_REQ_VALUES, data), -1) << c.fail;
        EXPECT_EQ(LastResult(), c.result);
    }
    EXPECT_TRUE(log.Contains("sat ioctl HDIO_DRIVE_CMD error"));
    // The probe comes after this, so the empty journal below covers it too: the SAT probe succeeds
    // without sending anything, whereas the ATA probe leaves a line.
    JournalClear("sdb");
    EXPECT_EQ(SmartSatCommandInterface(fd, SMART_REQ_PROBE, nullptr), 0);
    uint8_t timer = 1;
    EXPECT_EQ(SmartSatCommandInterface(fd, SMART_REQ_IDLE, &timer), -1);
    EXPECT_TRUE(log.Contains("unknown command:5"));
    EXPECT_EQ(SmartSatCommandInterface(fd, 12, data), -1);
    EXPECT_TRUE(Journal("sdb").empty());  // neither reached the drive
}

TEST_F(SmartIface, MarvellRequestBlock)
{
    uint8_t data[512];
    ASSERT_EQ(SmartMarvellCommandInterface(fd, SMART_REQ_VALUES, data), 0);
    EXPECT_EQ(std::string((char *)data, 512), values.bytes);
    uint8_t expect[548] = {0};
    // The two length words take 8 bytes and the data area the other 540, making 548.
    uint32_t len = 540;
    memcpy(expect, &len, 4);
    memcpy(expect + 4, &len, 4);
    // The last four bytes are the ATA block for the values, b0 00 d0 01, placed behind a six-byte
    // prefix.
    const uint8_t cmd[] = {0x0C, 0, 0, 0, 0x06, 0, 0xB0, 0x00, 0xD0, 0x01};
    memcpy(expect + 8, cmd, sizeof(cmd));
    auto j = Journal("sdb");
    EXPECT_EQ(j.back().request, "SCSI_IOCTL_SEND_COMMAND");
    EXPECT_EQ(smarttest::Unhex(j.back().bytes), std::string((char *)expect, sizeof(expect)));

    uint8_t timer = 0x24;
    ASSERT_EQ(SmartMarvellCommandInterface(fd, SMART_REQ_IDLE, &timer), 0);
    // Skipping 16 hex digits passes the two length words; the next 20 are the ten command bytes,
    // whose last one, 24, is the timer.
    EXPECT_EQ(LastBytes().substr(16, 20), "0c0000000600e3000024");
    uint8_t mode = 0;
    ASSERT_EQ(SmartMarvellCommandInterface(fd, SMART_REQ_CHECK_POWER_MODE, &mode), 0);
    EXPECT_EQ(mode, 0xFF);  // idle set the drive active
    ASSERT_EQ(SmartMarvellCommandInterface(fd, SMART_REQ_STANDBY_NOW, nullptr), 0);
    // The variable still holds 0xFF from the query before, so reading 0x00 proves that this call
    // wrote it.
    ASSERT_EQ(SmartMarvellCommandInterface(fd, SMART_REQ_CHECK_POWER_MODE, &mode), 0);
    EXPECT_EQ(mode, 0x00);
}

TEST_F(SmartIface, MarvellFailuresAndProbe)
{
    velmtest::LogCapture log;
    uint8_t data[512];
    // With no feature given, the line matches the values request by its command alone.
    DriveFile("sdb", "fail", "b0\n");
    EXPECT_EQ(SmartMarvellCommandInterface(fd, SMART_REQ_VALUES, data), -1);
    EXPECT_TRUE(log.Contains("marvell ioctl SCSI_IOCTL_SEND_COMMAND error"));
    EXPECT_EQ(SmartMarvellCommandInterface(fd, SMART_REQ_PROBE, nullptr), 0);
    EXPECT_EQ(SmartMarvellCommandInterface(fd, 10, data), -1);
    EXPECT_EQ(SmartSasCommandInterface(fd, SMART_REQ_VALUES, data), -1);
    EXPECT_EQ(SmartSasCommandInterface(fd, SMART_REQ_PROBE, nullptr), -1);
}

}  // namespace
