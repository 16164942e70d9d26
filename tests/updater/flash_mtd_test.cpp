// The MTD layer on the simulated flash: device info, erase, lock, the FIS directory
// reader and the two private requests, with their failure lines.
#include <errno.h>
#include <string.h>
#include <unistd.h>

#include <functional>

#include <sys/ioctl.h>
#include <mtd/mtd-user.h>

#include <gtest/gtest.h>

#include "flashsim.hpp"
#include "sandbox.hpp"
#include "updt/mtd.h"
#include "vlib/error.h"

using namespace velmtest;

namespace {

// Runs the VELMMTD calls against a simulated flash built under a temporary root, so each test
// works on device files such as /dev/mtd5 inside the sandbox. A test makes a call, then checks its
// return value, the log lines caught by the fixture, and the device bytes or the journal in which
// the simulator records each request with its result. Failures are provoked either by replacing or
// removing a device file or by writing a rule to /simflash/faults. The flash has to be built
// before the first call, which SetUp does for each test.
class MtdTest : public ::testing::Test {
protected:
    void SetUp() override { BuildSimFlash(sb.Root()); }
    std::string Dev(int n) { return sb.Path("/dev/mtd" + std::to_string(n)); }
    Sandbox sb;
    LogCapture log;
};

TEST_F(MtdTest, FisDirectorySizeQueryThenRead)
{
    int cb = -1;
    // A null buffer of size 0 asks only for the size: the call returns the record count and stores
    // the bytes needed, here 6 * 256 = 1536. The second call passes that size back with a real
    // buffer.
    ASSERT_EQ(VELMMTDGetPartitionInfo(Dev(5).c_str(), nullptr, 0, &cb), 6);
    ASSERT_EQ(cb, 6 * 256);
    std::vector<FIS_DIR_ENTRY> recs(6);
    int cb2 = 0;
    ASSERT_EQ(VELMMTDGetPartitionInfo(Dev(5).c_str(), recs.data(), cb, &cb2), 6);
    EXPECT_EQ(cb2, cb);
    auto layout = DefaultSimFlashLayout();
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_STREQ(recs[i].name, layout.parts[i].name.c_str());
        EXPECT_EQ(recs[i].flash_base, layout.parts[i].offset);
        EXPECT_EQ(recs[i].size, layout.parts[i].size);
        EXPECT_EQ(recs[i].data_length, layout.parts[i].datalen);
    }
    // One byte short of the six records.
    EXPECT_EQ(VELMMTDGetPartitionInfo(Dev(5).c_str(), recs.data(), cb - 1, &cb2), -1);
    EXPECT_TRUE(log.Contains("VELMMTDGetPartitionInfo(")) << log.All();
    EXPECT_TRUE(log.Contains("): not enough memory")) << log.All();
}

TEST_F(MtdTest, FisDirectoryEdges)
{
    // The directory ends at an erased record (0xFF), so one at the very start means zero records
    // and success. Reaching the end of the device first, between records or 100 bytes into one, is
    // a read failure.
    struct Case {
        const char *what;
        std::string bytes;  // of /dev/mtd5, or "" for a missing device
        int result;
        const char *line;
    } cases[] = {
        {"erased first record", std::string(4096, '\xFF'), 0, nullptr},
        {"no erased record before the end",
         EncodeFisRecord({"RedBoot", 0, 0x8000, 0}) + EncodeFisRecord({"zImage", 0x8000, 0x1000, 0}),
         -1, "failed to read from "},
        {"device ends inside a record", EncodeFisRecord({"RedBoot", 0, 0x8000, 0}).substr(0, 100),
         -1, "failed to read from "},
        {"missing device", "", -1, "fail to open mtd device, errno = 2"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        log.Clear();
        if (c.bytes.empty())
            unlink(Dev(5).c_str());
        else
            sb.Write("/dev/mtd5", c.bytes);
        // Starts at -1 so that the 0 expected for an empty directory must have been stored by the
        // call.
        int cb = -1;
        EXPECT_EQ(VELMMTDGetPartitionInfo(Dev(5).c_str(), nullptr, 0, &cb), c.result);
        if (c.line)
            EXPECT_TRUE(log.Contains(c.line)) << log.All();
        else
            EXPECT_EQ(cb, 0);
    }
    FIS_DIR_ENTRY one;
    int cb;
    EXPECT_EQ(VELMMTDGetPartitionInfo(nullptr, nullptr, 0, &cb), -1);
    // A buffer and its size must agree: a non-null buffer with size 0 is refused, unlike the null
    // and 0 pair of the size query. The place for the byte count is required even for a query.
    EXPECT_EQ(VELMMTDGetPartitionInfo(Dev(5).c_str(), &one, 0, &cb), -1);
    EXPECT_EQ(VELMMTDGetPartitionInfo(Dev(5).c_str(), nullptr, 0, nullptr), -1);
    EXPECT_TRUE(log.Contains("VELMMTDGetPartitionInfo(") && log.Contains("): parameter error"));
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
}

TEST_F(MtdTest, DeviceInfoEraseAndLock)
{
    unsigned char buf[64];
    // 31 is one byte less than mtd_info_user takes. The refusal comes before any request, so the
    // journal checked below has no entry for this call.
    EXPECT_EQ(VELMMTDGetDeviceInfo(Dev(2).c_str(), buf, 31), -1);
    EXPECT_TRUE(log.Contains("VELMMTDGetDeviceInfo(") && log.Contains("): parameter error"));
    ASSERT_EQ(VELMMTDGetDeviceInfo(Dev(2).c_str(), buf, sizeof(buf)), 0);
    mtd_info_user info;
    // Copied out because a plain byte array need not be aligned for the struct.
    memcpy(&info, buf, sizeof(info));
    EXPECT_EQ(info.size, 0x20000u);
    EXPECT_EQ(info.erasesize, 0x1000u);

    ASSERT_EQ(VELMMTDILock(Dev(2).c_str(), 1), 0);
    EXPECT_EQ(VELMMTDErasePartition(Dev(2).c_str()), -1);  // locked
    EXPECT_TRUE(log.Contains("Could not erase MTD device: " + Dev(2) + ", errno = 1\n"));
    ASSERT_EQ(VELMMTDILock(Dev(2).c_str(), 2), 0);  // any flag but 1 unlocks
    ASSERT_EQ(VELMMTDErasePartition(Dev(2).c_str()), 0);
    EXPECT_EQ(ReadSimDevice(sb.Root(), 2), std::string(0x20000, '\xFF'));
    ASSERT_EQ(VELMMTDILock(Dev(2).c_str(), 1), 0);
    ASSERT_EQ(VELMMTDUnlock(Dev(2).c_str()), 0);

    auto j = SimFlashJournal(sb.Root());
    std::vector<std::string> req;
    // Keeps device and request name only. "/dev/mtd2" fills positions 0 to 8 and the first tab is
    // at 9, so a search from 10 finds the tab after the request name. This holds for one-digit
    // device numbers.
    for (auto &l : j)
        req.push_back(l.substr(0, l.find('\t', 10)));
    // The device info call gives one MEMGETINFO; each of the six lock, unlock and erase calls
    // after it gives a MEMGETINFO followed by its own request, 13 entries in all.
    std::vector<std::string> want = {
        "/dev/mtd2\tMEMGETINFO", "/dev/mtd2\tMEMGETINFO", "/dev/mtd2\tMEMLOCK",
        "/dev/mtd2\tMEMGETINFO", "/dev/mtd2\tMEMERASE",   "/dev/mtd2\tMEMGETINFO",
        "/dev/mtd2\tMEMUNLOCK",  "/dev/mtd2\tMEMGETINFO", "/dev/mtd2\tMEMERASE",
        "/dev/mtd2\tMEMGETINFO", "/dev/mtd2\tMEMLOCK",    "/dev/mtd2\tMEMGETINFO",
        "/dev/mtd2\tMEMUNLOCK"};
    EXPECT_EQ(req, want);
    // Entry 4 is the erase refused while locked: it covers the whole partition and fails with
    // errno 1.
    EXPECT_EQ(j[4], "/dev/mtd2\tMEMERASE\tstart=0x0 length=0x20000\t-1 errno=1");
}

TEST_F(MtdTest, EveryRequestFailureHasItsLine)
{
    VELM_MTD_FIS_ENTRY e{};
    strcpy(e.name, "zImage");
    // A fault names the request, the device, which occurrence fails (* for every one) and the
    // errno to return. The cases with an empty fault use /dev/mtd8, which does not exist, so the
    // open itself fails.
    struct Case {
        const char *fault;
        std::function<int()> call;
        std::string line;
    } cases[] = {
        {"fail MEMGETINFO /dev/mtd1 * 5",
         [&] { unsigned char b[32]; return VELMMTDGetDeviceInfo(Dev(1).c_str(), b, 32); },
         "): fail to get mtd size, errno = 5"},
        {"fail MEMGETINFO /dev/mtd1 * 5", [&] { return VELMMTDErasePartition(Dev(1).c_str()); },
         "): Could not get MTD device info for " + Dev(1) + ", errno = 5"},
        {"fail MEMERASE /dev/mtd1 * 5", [&] { return VELMMTDErasePartition(Dev(1).c_str()); },
         "Could not erase MTD device: " + Dev(1) + ", errno = 5\n"},
        {"fail MEMUNLOCK /dev/mtd1 * 16", [&] { return VELMMTDUnlock(Dev(1).c_str()); },
         "Could not lock/unlock MTD device: " + Dev(1) + ", errno = 16\n"},
        {"fail MEMLOCK /dev/mtd1 * 16", [&] { return VELMMTDILock(Dev(1).c_str(), 1); },
         "Could not lock/unlock MTD device: " + Dev(1) + ", errno = 16\n"},
        {"fail SETFISENTRY /dev/mtd5 * 22", [&] { return VELMMTDModifyFISEntry(Dev(5).c_str(), &e); },
         "VELMMTDModifyFISEntry: Failed to set the mtd info of " + Dev(5) + " by ioctl, errno = 22\n"},
        {"fail SETPARTSIZE /dev/mtd1 * 22",
         [&] { return VELMMTDModifyPartitionSize(Dev(1).c_str(), 0x8000, 0x20000); },
         "Failed to set the mtd info of " + Dev(1) + " by ioctl, errno = 22\n"},
        {"", [&] { return VELMMTDModifyPartitionSize(Dev(8).c_str(), 0, 0x1000); },
         "VELMMTDModifyPartitionSize(", },
        {"", [&] { return VELMMTDErasePartition(Dev(8).c_str()); },
         "): fail to open mtd device " + Dev(8) + ", errno = 2"},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(c.line);
        // Rewriting the whole file drops the previous case's fault; an empty fault leaves just a
        // newline.
        sb.Write("/simflash/faults", c.fault + std::string("\n"));
        log.Clear();
        EXPECT_EQ(c.call(), -1);
        EXPECT_TRUE(log.Contains(c.line)) << log.All();
        // One failure gives exactly one log line, so a caller's log is not filled with repeats.
        EXPECT_EQ(log.Lines().size(), 1u) << log.All();
    }
}

TEST_F(MtdTest, FisEntryNameIsCutToFifteenCharacters)
{
    // The stored name is the first 15 characters of the one requested below, so the request finds
    // this record only if the name is cut. The erased record after it ends the directory.
    sb.Write("/dev/mtd5", EncodeFisRecord({"ABCDEFGHIJKLMNO", 0, 0x1000, 0}) + std::string(256, '\xFF'));
    VELM_MTD_FIS_ENTRY e;
    // strcpy would add a NUL as a 17th byte; memcpy leaves the 16 characters unterminated.
    memcpy(e.name, "ABCDEFGHIJKLMNOP", 16);  // 16 characters, no NUL
    e.flash_base = 0x3000;
    e.size = 0x2000;
    e.data_length = 0x10;
    ASSERT_EQ(VELMMTDModifyFISEntry(Dev(5).c_str(), &e), 0);
    auto recs = ReadSimFis(sb.Root());
    // Still one record: the existing one was changed and none was added.
    ASSERT_EQ(recs.size(), 1u);
    EXPECT_EQ(recs[0].flashBase, 0x3000u);
    EXPECT_EQ(recs[0].dataLength, 0x10u);
    EXPECT_EQ(SimFlashJournal(sb.Root()).back(),
              "/dev/mtd5\tSETFISENTRY\tname=ABCDEFGHIJKLMNO flash_base=0x3000 size=0x2000 "
              "data_length=0x10\t0");
}

}  // namespace
