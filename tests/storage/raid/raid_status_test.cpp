// Reading arrays: members and their state, the array status, sizes, rebuild state, the
// listing of active arrays.
#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "raid_fixture.hpp"
#include "velm/raid.h"
#include "velm/storage_err.h"
#include "vlib/error.h"
#include "vlib/root.h"
#include "../readdir_fails.hpp"

// Checks how arrays are read from simulated devices, kernel requests and sysfs entries, up to the
// listing of all active arrays. The first tests feed hand-made records to the status decision; the
// others write a simulated state through the fixture, call the library, and compare the result,
// the error code and the log. A recurring rule is that a partial read is a failure and hands out
// no record or list. The program also replaces readdir, steered by two globals, to make folder
// listings fail; a test that sets one must clear it before other code lists a folder.
bool gReaddirFails = false;
// The one folder whose listing fails; empty means none. It is compared with the path the kernel
// reports for the open folder, so it must be absolute and free of symbolic links.
std::string gReaddirFailsIn;

/* Whether the folder d lists is the one a test makes fail. */
static bool FailingFolder(DIR *d)
{
    char path[4096];
    // readlink adds no closing zero, so the string is built from the returned length. A failed
    // call gives -1 and counts as no match.
    ssize_t n = readlink(("/proc/self/fd/" + std::to_string(dirfd(d))).c_str(), path, sizeof(path));
    return n > 0 && std::string(path, (size_t)n) == gReaddirFailsIn;
}

// Being defined in the program, this is found before the C library's function of the same name. A
// failure is null with errno set, while the end of a folder is null with errno untouched, so a
// caller can tell them apart only if it clears errno before the call.
extern "C" struct dirent *readdir(DIR *d)
{
    // The folder is looked up only when a name is set, which spares ordinary listings a system
    // call for each entry.
    if (gReaddirFails || (!gReaddirFailsIn.empty() && FailingFolder(d))) {
        errno = EIO;
        return nullptr;
    }
    // With 64-bit file offsets the headers name this function readdir64, and its entries
    // are laid out as readdir64's; readdir is another layout on a 32-bit target.
    using ReaddirFn = struct dirent *(*)(DIR *);
    // Stops the build where the fields are narrower, since the real function's entries would then
    // be read with the wrong layout.
    static_assert(sizeof(dirent::d_ino) == 8 && sizeof(dirent::d_off) == 8);
    // RTLD_NEXT searches the libraries after this program, so the lookup cannot return the
    // function defined here and make it call itself. Being static, the pointer is looked up on the
    // first call only.
    static ReaddirFn real = (ReaddirFn)dlsym(RTLD_NEXT, "readdir64");
    return real(d);
}

namespace {

using raidtest::InfoPtr;
using raidtest::ListPtr;
using raidtest::RaidTest;

// Lets a unique_ptr own a whole chain through its head, so the list is freed however the loop body
// ends.
struct DiskListFree {
    void operator()(RAID_DISK *p) const { VELMRaidDiskListFree(p); }
};

TEST(RaidDecideStatus, CountsMembersInSyncAgainstWhatTheLevelCanLose)
{
    // The members in sync are set against raid_disks, and the gap against what the level can lose.
    // RAID 5 of 4 with {1, 1, 1, 8} has three in sync, so one is missing, which the level
    // survives: degraded. With {1, 1} two are missing: crashed. A member in error (4) overrides
    // the count, so the mirror with {1, 1, 4} is crashed although both its places are in sync.
    const struct {
        const char *what;
        int level, raidDisks;
        std::vector<int> members;
        int status;
    } cases[] = {
        {"mirror of two in sync", 1, 2, {1, 1}, RAID_STATUS_NORMAL},
        {"raid5 missing one", 5, 4, {1, 1, 1}, RAID_STATUS_DEGRADED},
        {"raid5 missing two", 5, 4, {1, 1}, RAID_STATUS_CRASHED},
        {"raid5 rebuilding spare is not in sync", 5, 4, {1, 1, 1, 8}, RAID_STATUS_DEGRADED},
        {"raid6 missing two", 6, 6, {1, 1, 1, 1}, RAID_STATUS_DEGRADED},
        {"raid6 missing three", 6, 6, {1, 1, 1}, RAID_STATUS_CRASHED},
        {"raid1 of three with one left", 1, 3, {1, 16}, RAID_STATUS_DEGRADED},
        {"raid0 missing one", 0, 2, {1, 2}, RAID_STATUS_CRASHED},
        {"linear whole", -1, 2, {1, 1}, RAID_STATUS_NORMAL},
        {"raid10 missing two of four", 10, 4, {1, 1}, RAID_STATUS_DEGRADED},
        {"a member in error crashes a whole array", 1, 2, {1, 1, 4}, RAID_STATUS_CRASHED},
        {"no member", 1, 2, {}, RAID_STATUS_CRASHED},
    };
    for (const auto &c : cases) {
        mdu_array_info_t a = {};
        a.level = c.level;
        a.raid_disks = c.raidDisks;
        RAID_DISK *list = nullptr;
        for (int status : c.members) {
            RAID_DISK *d = VELMRaidDiskListAlloc();
            d->status = status;
            VELMRaidDiskListPush(&list, d);
        }
        // With no members the list is null, and unique_ptr does not call the deleter for a null
        // pointer.
        std::unique_ptr<RAID_DISK, DiskListFree> hold(list);
        int status = 0;
        EXPECT_EQ(VELMRaidDecideStatus(&a, list, &status), 0) << c.what;
        EXPECT_EQ(status, c.status) << c.what;
    }
}

TEST(RaidDecideStatus, RefusesAnUnknownLevelAndMissingArguments)
{
    mdu_array_info_t a = {};
    // Level 4 exists in md but is not handled here. It must fail, not fall into one of the known
    // levels.
    a.level = 4;
    a.raid_disks = 3;
    int status = 0;
    velmtest::LogCapture log;
    VLIBCErrSet(0);
    EXPECT_EQ(VELMRaidDecideStatus(&a, nullptr, &status), -1);
    EXPECT_TRUE(log.Contains("unknown raid level: 4"));
    EXPECT_EQ(VLIBCErrGet(), 0x0D00);
    VLIBCErrSet(0);
    EXPECT_EQ(VELMRaidDecideStatus(nullptr, nullptr, &status), -1);
    EXPECT_EQ(VLIBCErrGet(), 0x0D00);
}

// A mirror can lose all members but one, so 3 gives 2. RAID 10 can lose half, rounded down, so 5
// gives 2. An unknown level gives -1, which must not be mixed up with 0, the answer for levels
// that can lose none.
TEST(RaidParityDiskCount, MembersEachLevelCanLose)
{
    EXPECT_EQ(VELMRaidParityDiskCount(RAID_LEVEL_0, 4), 0);
    EXPECT_EQ(VELMRaidParityDiskCount(RAID_LEVEL_LINEAR, 4), 0);
    EXPECT_EQ(VELMRaidParityDiskCount(RAID_LEVEL_1, 3), 2);
    EXPECT_EQ(VELMRaidParityDiskCount(RAID_LEVEL_5, 8), 1);
    EXPECT_EQ(VELMRaidParityDiskCount(RAID_LEVEL_6, 8), 2);
    EXPECT_EQ(VELMRaidParityDiskCount(RAID_LEVEL_10, 5), 2);
    EXPECT_EQ(VELMRaidParityDiskCount(64, 4), -1);
}

class RaidMember : public RaidTest {};

TEST_F(RaidMember, StateAndSlotGiveStatusAndSlot)
{
    // The slot "none" becomes -1. A spare that already has a slot gets a status of its own, apart
    // from an idle spare. Trouble wins over the other words: "faulty,spare" is faulty, and
    // "in_sync,write_error" is an error. Slot 12 checks that more than one digit is read.
    const struct {
        const char *state, *slot;
        int status, slotNum;
    } cases[] = {
        {"spare", "none", RAID_DISK_SPARE, -1},   {"spare", "3", RAID_DISK_SPARE_SLOT, 3},
        {"in_sync", "2", RAID_DISK_IN_SYNC, 2},   {"faulty", "1", RAID_DISK_FAULTY, 1},
        {"faulty,spare", "none", RAID_DISK_FAULTY, -1}, {"in_sync,write_error", "0", RAID_DISK_ERROR, 0},
        {"write_mostly", "0", RAID_DISK_IN_SYNC, 0}, {"in_sync", "12", RAID_DISK_IN_SYNC, 12},
    };
    for (const auto &c : cases) {
        // Every case rewrites the same member folder, so state and slot must both be given each
        // time or the previous case would show through.
        Member(2, "sdb3", c.state, c.slot);
        RAID_DISK *d = nullptr;
        ASSERT_EQ(VELMRaidDiskCreate(sb.Path(MemberDir(2, "sdb3")).c_str(), &d), 0) << c.state << "/" << c.slot;
        EXPECT_STREQ(d->szDevPath, "/dev/sdb3");
        EXPECT_EQ(d->status, c.status) << c.state << "/" << c.slot;
        EXPECT_EQ(d->slot, c.slotNum) << c.state << "/" << c.slot;
        VELMRaidDiskListFree(d);
    }
}

TEST_F(RaidMember, UnreadableMemberIsRefused)
{
    RAID_DISK *d = nullptr;
    VLIBCErrSet(0);
    // rd0 sits in the array's md folder like the members do, but its name gives no device, so it
    // gets an error of its own.
    sb.Mkdir("/sys/block/md2/md/rd0");
    EXPECT_EQ(VELMRaidDiskCreate(sb.Path("/sys/block/md2/md/rd0").c_str(), &d), -1);
    EXPECT_EQ(VLIBCErrGet(), 0x9A00);
    // This member folder is empty. The next ones have a state but a slot that is not a number, and
    // then a slot entry with no text. The three are separate failures, not a slot of -1.
    sb.Mkdir(MemberDir(2, "sdc3"));
    EXPECT_EQ(VELMRaidDiskCreate(sb.Path(MemberDir(2, "sdc3")).c_str(), &d), -1);
    EXPECT_EQ(VLIBCErrGet(), 0x0900);
    Member(2, "sdd3", "in_sync", "three");
    EXPECT_EQ(VELMRaidDiskCreate(sb.Path(MemberDir(2, "sdd3")).c_str(), &d), -1);
    sb.Write(MemberDir(2, "sdd3") + "/slot", "");
    EXPECT_EQ(VELMRaidDiskCreate(sb.Path(MemberDir(2, "sdd3")).c_str(), &d), -1);
    EXPECT_EQ(VLIBCErrGet(), 0x0A00);
    // The result pointer is untouched by all the failures above, so a caller has nothing to free.
    EXPECT_EQ(d, nullptr);
}

// A member whose entries cannot be read is not left out: the array would seem to lack it and
// its disk to be free.
TEST_F(RaidMember, ListFailsOnAMemberThatCannotBeRead)
{
    Member(2, "sda3", "in_sync", "0");
    Member(2, "sdb3", "spare", "none");
    RAID_DISK *list = nullptr;
    ASSERT_EQ(VELMRaidDiskListGet("/dev/md2", &list), 0);
    std::vector<std::string> paths;
    for (RAID_DISK *d = list; d; d = d->pNext)
        paths.push_back(d->szDevPath);
    VELMRaidDiskListFree(list);
    // Members are pushed to the head, so the one read last comes first.
    EXPECT_EQ(paths, (std::vector<std::string>{"/dev/sdb3", "/dev/sda3"}));
    sb.Write(MemberDir(2, "sdc3") + "/state", "in_sync\n");  // no slot entry
    list = nullptr;
    VLIBCErrSet(0);
    // The two members that can be read are not handed out either; the list stays null.
    EXPECT_EQ(VELMRaidDiskListGet("/dev/md2", &list), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_OPEN);
    EXPECT_EQ(list, nullptr);

    RAID_DISK *none = nullptr;
    EXPECT_EQ(VELMRaidDiskListGet("/dev/md7", &none), 0);  // no md folder: no member
    EXPECT_EQ(none, nullptr);
    VLIBCErrSet(0);
    // md7 above is a well-formed name without an array and gives an empty list. md2x is no array
    // name at all and is an error.
    EXPECT_EQ(VELMRaidDiskListGet("/dev/md2x", &none), -1);
    EXPECT_EQ(VLIBCErrGet(), 0xBE00);
}

class RaidInfo : public RaidTest {};

TEST_F(RaidInfo, ReadsAnActiveArray)
{
    // The three numbers of sync are read back below as a rebuild that is running, with 1000 done
    // out of 5000.
    Array(2, "major_version=1\nminor_version=2\nlevel=5\nsize=976630336\nbytes=2999999995904\n"
             "raid_disks=4\nactive_disks=3\nspare_disks=1\nsync=1 1000 5000\n");
    Member(2, "sda3", "in_sync", "0");
    Member(2, "sdb3", "in_sync", "1");
    Member(2, "sdc3", "in_sync", "2");
    Member(2, "sdd3", "spare", "3");
    sb.Write("/sys/block/md2/md/component_size", "976630336\n");  // beyond what the kernel record holds
    InfoPtr info = Info("/dev/md2");
    ASSERT_TRUE(info);
    EXPECT_EQ(info->mdNum, 2);
    EXPECT_STREQ(info->szPath, "/dev/md2");
    EXPECT_STREQ(info->szUUID, "");
    EXPECT_EQ(info->level, (unsigned)RAID_LEVEL_5);
    EXPECT_EQ(info->metaMajor, 1);
    EXPECT_EQ(info->metaMinor, 2);
    EXPECT_EQ(info->ullSize, 2999999995904ULL);
    // The entry counts KiB and the record holds bytes: 976630336 * 1024 = 1000069464064. The
    // array's total size is already in bytes and is taken as it is.
    EXPECT_EQ(info->ullComponentSize, 976630336ULL * 1024);
    EXPECT_EQ(info->raidDisks, 4);
    EXPECT_EQ(info->activeDisks, 3);
    EXPECT_EQ(info->spareDisks, 1);
    // Three of four members are in sync. The spare being rebuilt in slot 3 does not count yet, so
    // RAID 5 is one short and degraded.
    EXPECT_EQ(info->status, RAID_STATUS_DEGRADED);
    EXPECT_EQ(info->rebuild.state, RAID_REBUILD_RUNNING);
    EXPECT_EQ(info->rebuild.ullDone, 1000u);
    EXPECT_EQ(info->rebuild.ullTotal, 5000u);
    EXPECT_EQ(VELMRaidDiskCount(info->pDisks, 0xff), 4);
}

// The members of a running array are never an empty list because their folder cannot be
// listed: the array would read as crashed and its disks as free. Only an array that does not
// run (or whose device is gone) has no member folder.
TEST_F(RaidInfo, AnArrayWhoseMembersCannotBeListedIsNotRead)
{
    Healthy(2, 1, {"sda3", "sdb3"});
    ASSERT_TRUE(Info("/dev/md2"));
    // The device still answers as a running array while its folder is out of reach. This mismatch
    // is what separates an error from the empty list expected for md9 below.
    std::filesystem::rename(sb.Path("/sys/block/md2/md"), sb.Path("/sys/block/md2/md.aside"));
    RAID_INFO *info = nullptr;
    VLIBCErrSet(0);
    EXPECT_EQ(VELMRaidInfoGet("/dev/md2", &info), -1);
    EXPECT_EQ(info, nullptr);
    RAID_DISK *list = nullptr;
    EXPECT_EQ(VELMRaidDiskListGet("/dev/md2", &list), -1);
    EXPECT_EQ(VLIBCErrGet(), VELM_ERR_MD_REQUEST);
    EXPECT_EQ(list, nullptr);
    sb.Write("/dev/md9", "");  // the device exists, no array runs on it
    EXPECT_EQ(VELMRaidDiskListGet("/dev/md9", &list), 0);
    EXPECT_EQ(list, nullptr);
    // A folder whose listing fails part way lists no member either.
    std::filesystem::rename(sb.Path("/sys/block/md2/md.aside"), sb.Path("/sys/block/md2/md"));
    // The switch fails every listing in the process, so it is cleared straight after the call
    // under test.
    gReaddirFails = true;
    VLIBCErrSet(0);
    EXPECT_EQ(VELMRaidDiskListGet("/dev/md2", &list), -1);
    gReaddirFails = false;
    EXPECT_EQ(VLIBCErrGet(), VELM_ERR_MD_REQUEST);
    EXPECT_EQ(list, nullptr);
}

TEST_F(RaidInfo, ArrayThatIsNotAssembledIsNoErrorLine)
{
    sb.Write("/dev/md9", "");  // the device exists, no array runs on it
    RAID_INFO *info = nullptr;
    velmtest::LogCapture log;
    // The result 0 does not promise a record. A caller has to check the pointer too, since an
    // array that is not assembled gives 0 with a null record and the error code 0x0600.
    EXPECT_EQ(VELMRaidInfoGet("/dev/md9", &info), 0);
    EXPECT_EQ(VLIBCErrGet(), 0x0600);
    EXPECT_EQ(info, nullptr);
    EXPECT_TRUE(log.Lines().empty()) << log.All();
    // An array the kernel knows but that is not active is treated the same way as a device with no
    // array.
    Array(8, "active=0\nlevel=1\n");
    EXPECT_EQ(VELMRaidInfoGet("/dev/md8", &info), 0);
    EXPECT_EQ(VELMRaidIsDetected("/dev/md8"), 0);
}

TEST_F(RaidInfo, PathMustBeMdAndANumber)
{
    Healthy(2, 1, {"sda3", "sdb3"});
    // md2 exists, so md2x cannot fail merely for want of a device. "-2" and " 2" are listed
    // because the usual number parsers accept a sign and leading spaces, and md_d0 because a
    // partitionable array's name is not of the accepted form.
    for (const char *path : {"/dev/sda", "/dev/md2x", "/dev/md", "/dev/md-2", "/dev/md 2", "dev/md2", "/dev/md_d0"}) {
        RAID_INFO *info = nullptr;
        VLIBCErrSet(0);
        EXPECT_EQ(VELMRaidInfoGet(path, &info), -1) << path;
        EXPECT_EQ(VLIBCErrGet(), 0xBE00) << path;
        EXPECT_EQ(VELMRaidCheckActive(path), -1) << path;
    }
    RAID_INFO *info = nullptr;
    // The name is well formed but the device is missing, which is -1. A device that exists without
    // an array gives 0 instead.
    EXPECT_EQ(VELMRaidInfoGet("/dev/md3", &info), -1);  // no device at all
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_NO_FILE);
    EXPECT_EQ(VELMRaidInfoGet(nullptr, &info), -1);
    EXPECT_EQ(VLIBCErrGet(), 0x0D00);
}

TEST_F(RaidInfo, Raid10TakesItsStatusFromTheKernel)
{
    // All four members in sync, yet the kernel knows a mirror half is out of date.
    Healthy(3, 10, {"sda3", "sdb3", "sdc3", "sdd3"}, "status=1\n");
    // Counting members would give normal here, as all four are in sync; only the kernel's value 1
    // shows the loss.
    EXPECT_EQ(Info("/dev/md3")->status, RAID_STATUS_DEGRADED);
    Healthy(4, 10, {"sda4", "sdb4"}, "status=2\n");
    sb.Write(MemberDir(4, "sdb4") + "/state", "faulty\n");
    // One of two members is faulty, which by count alone RAID 10 could survive. The kernel's value
    // 2 decides for crashed.
    EXPECT_EQ(Info("/dev/md4")->status, RAID_STATUS_CRASHED);

    // 7 is outside the known values 0 to 2, so the read fails and no status is made up.
    Healthy(5, 10, {"sda5", "sdb5"}, "status=7\n");
    velmtest::LogCapture log;
    RAID_INFO *info = nullptr;
    EXPECT_EQ(VELMRaidInfoGet("/dev/md5", &info), -1);
    EXPECT_EQ(VLIBCErrGet(), 0x8000);
    EXPECT_TRUE(log.Contains("unknown raid status, status=7"));
}

TEST_F(RaidInfo, LevelWithoutABitFailsTheStatusDecision)
{
    Healthy(2, 4, {"sda3", "sdb3", "sdc3"});
    velmtest::LogCapture log;
    RAID_INFO *info = nullptr;
    EXPECT_EQ(VELMRaidInfoGet("/dev/md2", &info), -1);
    // Two lines are logged: one names the level, the other the array, so both are needed to find
    // the cause.
    EXPECT_TRUE(log.Contains("Not supported RAID level: 4"));
    EXPECT_TRUE(log.Contains("Failed to decide raid status for /dev/md2"));
}

TEST_F(RaidInfo, FailingRequestsFailTheRead)
{
    // Each fault breaks one of the kernel requests that make up a read. Whichever fails, the error
    // code is the same and no partly filled record comes out.
    for (const char *fault : {"errno.info=5\n", "errno.size=5\n", "errno.sync=5\n"}) {
        Healthy(2, 1, {"sda3", "sdb3"}, fault);
        RAID_INFO *info = nullptr;
        VLIBCErrSet(0);
        EXPECT_EQ(VELMRaidInfoGet("/dev/md2", &info), -1) << fault;
        EXPECT_EQ(VLIBCErrGet(), 0x8000) << fault;
        EXPECT_EQ(info, nullptr);
    }
    Healthy(2, 1, {"sda3", "sdb3"}, "errno.info=5\n");
    // A failed request is -1, which keeps it apart from 0, the answer for an array that is not
    // running.
    EXPECT_EQ(VELMRaidIsDetected("/dev/md2"), -1);
}

TEST_F(RaidInfo, ComponentSizeComesFromSysfsWhenTheKernelRecordCannotHoldIt)
{
    // For 1.x metadata the kernel's size is used only for arrays below 4294967295 bytes and only
    // when it is not 0; otherwise the sysfs entry is read. The two sources differ on purpose:
    // 4294967295 bytes gives 4194304 from sysfs, one byte less gives 4194303 from the kernel. With
    // 0.90 metadata the kernel's size is used even for 6 TB. An entry that is missing or too long
    // leaves the size at 0 without failing the read.
    const struct {
        const char *what;
        int major;
        int level;
        unsigned long long bytes;
        int kernelKiB;
        const char *sysfs;  // component_size of md2, or null for none
        unsigned long long componentKiB;
    } cases[] = {
        {"1.2 array of 6 TB", 1, 5, 6000000000000ULL, -1, "1953513472\n", 1953513472ULL},
        {"1.2 array of 4 GiB less a byte", 1, 1, 4294967295ULL, 4194303, "4194304\n", 4194304},
        {"1.2 array below 4 GiB", 1, 1, 4294967294ULL, 4194303, "4194304\n", 4194303},
        {"1.2 array whose kernel size is 0", 1, 1, 1073741824ULL, 0, "1048576\n", 1048576},
        {"0.90 array of 6 TB", 0, 5, 6000000000000ULL, 1953513472, "1\n", 1953513472ULL},
        {"unreadable entry", 1, 5, 6000000000000ULL, -1, nullptr, 0},
        {"entry of 50 characters", 1, 5, 6000000000000ULL, -1, "00000000000000000000000000000000000000000000001953\n", 0},
        {"raid0 has none", 1, 0, 6000000000000ULL, -1, "1953513472\n", 0},
    };
    for (const auto &c : cases) {
        Healthy(2, c.level, {"sda3", "sdb3"},
                "major_version=" + std::to_string(c.major) + "\nbytes=" + std::to_string(c.bytes) +
                    "\nsize=" + std::to_string(c.kernelKiB) + "\n");
        // The entry from the previous case would still be there, so a case without one has to
        // remove it.
        if (c.sysfs)
            sb.Write("/sys/block/md2/md/component_size", c.sysfs);
        else
            unlink(sb.Path("/sys/block/md2/md/component_size").c_str());
        EXPECT_EQ(Info("/dev/md2")->ullComponentSize, c.componentKiB * 1024) << c.what;
    }
}

TEST_F(RaidInfo, PartitionableArrayReadsItsOwnSysfsFolder)
{
    // Major 254 marks the device as partitionable. Such arrays take 64 minors each, so minor 128
    // is array 2 and its folder is md_d2. The entries 1111 and 2222 show which folder was read.
    Healthy(2, 1, {"sda3", "sdb3"}, "bytes=6000000000000\nsize=0\ndev_major=254\ndev_minor=128\n");
    sb.Write("/sys/block/md2/md/component_size", "1111\n");
    sb.Write("/sys/block/md_d2/md/component_size", "2222\n");
    EXPECT_EQ(Info("/dev/md2")->ullComponentSize, 2222u * 1024);
    // The driver's number is read once per process.
    sb.Write("/proc/devices", "Block devices:\n  9 md\n");
    // The partitionable driver is no longer listed, yet the remembered number still leads to
    // md_d2.
    EXPECT_EQ(Info("/dev/md2")->ullComponentSize, 2222u * 1024);
    velm::RaidMdpMajorReset();
    EXPECT_EQ(Info("/dev/md2")->ullComponentSize, 0u);  // minor 128: /sys/block/md128
    // "mdp" among the character devices is no block driver.
    sb.Write("/proc/devices", "Character devices:\n254 mdp\n\nBlock devices:\n  9 md\n");
    // Without this reset the number from the previous read would stay in use and the new text
    // would not be looked at.
    velm::RaidMdpMajorReset();
    EXPECT_EQ(Info("/dev/md2")->ullComponentSize, 0u);
}

TEST_F(RaidInfo, StatusRequestMapsTheKernelsValues)
{
    // The kernel's value is the index here: 0 is normal, 1 degraded, 2 crashed.
    const int expected[] = {RAID_STATUS_NORMAL, RAID_STATUS_DEGRADED, RAID_STATUS_CRASHED};
    for (int value = 0; value < 3; ++value) {
        Array(2, "status=" + std::to_string(value) + "\n");
        int fd = open(sb.Path("/dev/md2").c_str(), O_RDONLY);
        int status = 0;
        EXPECT_EQ(VELMRaidIoctlStatus(fd, &status), 0);
        EXPECT_EQ(status, expected[value]);
        EXPECT_EQ(VELMRaidIoctlStatus(fd, nullptr), -1);
        EXPECT_EQ(VLIBCErrGet(), 0x0D00);
        close(fd);
    }
    // A negative value must be refused like any other unknown one.
    Array(2, "status=-1\n");
    int fd = open(sb.Path("/dev/md2").c_str(), O_RDONLY);
    int status = 0;
    EXPECT_EQ(VELMRaidIoctlStatus(fd, &status), -1);
    EXPECT_EQ(VLIBCErrGet(), 0x8000);
    // The array stops while the descriptor stays open. The next request on the same descriptor has
    // to notice it, so an open descriptor is no proof that the array still runs.
    sb.Write("/simmd/md2", "active=0\n");
    EXPECT_EQ(VELMRaidIoctlStatus(fd, &status), -1);
    EXPECT_EQ(VLIBCErrGet(), 0x0600);
    uint64_t size = 0;
    EXPECT_EQ(VELMRaidIoctlSize(fd, &size), -1);
    EXPECT_EQ(VLIBCErrGet(), 0x0600);
    close(fd);
}

TEST_F(RaidInfo, RebuildStateAndProgressOverArrays)
{
    Array(2, "sync=1 250 1000\n");  // rebuilding
    Array(3, "sync=1 0 400\n");     // waiting to start
    Array(4, "sync=0 0 0\n");       // idle
    // All three requests succeed. A sync with nothing done yet is pending, and it counts as
    // running once some work is done.
    const struct {
        int n;
        int state;
    } cases[] = {{2, RAID_REBUILD_RUNNING}, {3, RAID_REBUILD_PENDING}, {4, RAID_REBUILD_IDLE}};
    for (const auto &c : cases) {
        int fd = open(sb.Path("/dev/md" + std::to_string(c.n)).c_str(), O_RDONLY);
        RAID_REBUILD_STATUS st = {};
        EXPECT_EQ(VELMRaidRebuildStatusGet(fd, &st), 0);
        EXPECT_EQ(st.state, c.state) << c.n;
        close(fd);
    }
    uint64_t done = 0, total = 0;
    auto paths = raidtest::SzList({"/dev/md2", "/dev/md3", "/dev/md4"});
    ASSERT_EQ(VELMRaidRebuildProgressCaculate(paths.get(), &done, &total), 0);
    // The sums are 250 + 0 + 0 = 250 done and 1000 + 400 + 0 = 1400 in total. A waiting array adds
    // its whole work, an idle one adds nothing.
    EXPECT_EQ(done, 250u);
    EXPECT_EQ(total, 1400u);

    RAID_REBUILD_STATUS st;
    VLIBCErrSet(0);
    EXPECT_EQ(VELMRaidRebuildStatusGet(-1, &st), -1);
    EXPECT_EQ(VLIBCErrGet(), 0x0D00);
    auto missing = raidtest::SzList({"/dev/md2", "/dev/md6"});
    // One array that cannot be read fails the whole sum, although md2 is fine. The code tells a
    // missing device (0x0900) from a device without an array (0x0600).
    EXPECT_EQ(VELMRaidRebuildProgressCaculate(missing.get(), &done, &total), -1);
    EXPECT_EQ(VLIBCErrGet(), 0x0900);
    sb.Write("/dev/md6", "");
    EXPECT_EQ(VELMRaidRebuildProgressCaculate(missing.get(), &done, &total), -1);
    EXPECT_EQ(VLIBCErrGet(), 0x0600);
}

TEST_F(RaidInfo, CheckActiveReadsTheArrayState)
{
    // Only the word "clean" gives 1, with or without a line end. The result 0 therefore also
    // covers arrays that are running, such as "active" and "readonly".
    const struct {
        const char *content;
        int result;
    } cases[] = {{"clean\n", 1}, {"clean", 1}, {"active\n", 0}, {"readonly\n", 0}, {"inactive\n", 0}};
    for (const auto &c : cases) {
        sb.Write("/sys/block/md2/md/array_state", c.content);
        EXPECT_EQ(VELMRaidCheckActive("/dev/md2"), c.result) << c.content;
    }
    // An empty entry is a failure with a log line, not a 0.
    sb.Write("/sys/block/md2/md/array_state", "");
    velmtest::LogCapture log;
    EXPECT_EQ(VELMRaidCheckActive("/dev/md2"), -1);
    EXPECT_TRUE(log.Contains("Fail to get result from ["));
    EXPECT_EQ(VELMRaidCheckActive("/dev/md3"), -1);
    EXPECT_EQ(VLIBCErrGet(), 0x0900);
    EXPECT_EQ(VELMRaidCheckActive(nullptr), -1);
    EXPECT_EQ(VLIBCErrGet(), 0x0D00);
}

TEST_F(RaidInfo, SyncActionNamesTheKernelsWords)
{
    // The position in this table is the number returned, so the order of the words is part of the
    // contract.
    const char *words[] = {"idle", "frozen", "reshape", "resync", "check", "repair", "recover"};
    for (int i = 0; i < 7; ++i) {
        sb.Write("/sys/block/md2/md/sync_action", std::string(words[i]) + "\n");
        EXPECT_EQ(velm::RaidSyncActionGet(2), i) << words[i];
    }
    // The whole word must match: "idling" starts like "idle", and "res" is the start of both
    // "reshape" and "resync".
    for (const char *text : {"idling\n", "\n", "res\n"}) {
        sb.Write("/sys/block/md2/md/sync_action", text);
        EXPECT_EQ(velm::RaidSyncActionGet(2), -1) << text;
    }
    EXPECT_EQ(velm::RaidSyncActionGet(3), -1);
    EXPECT_EQ(velm::RaidSyncActionGet(-1), -1);
}

class RaidEnum : public RaidTest {};

TEST_F(RaidEnum, ListsActiveArraysOnly)
{
    Healthy(0, 1, {"sda1", "sdb1"});
    Healthy(2, 5, {"sda3", "sdb3", "sdc3"});
    Healthy(10, 1, {"sda5", "sdb5"});
    Array(3, "active=0\n");
    // md3 is left out because it is not active. md_d0 and md4x begin like arrays but have no plain
    // number; they are logged and skipped, and do not fail the listing.
    for (const char *name : {"md0", "md2", "md3", "md10", "md_d0", "md4x", "sda"})
        sb.Mkdir(std::string("/sys/block/") + name);
    PVLIB_SZLIST paths = VLIBCSzListAlloc(512);
    velmtest::LogCapture log;
    ASSERT_EQ(VELMRaidPathEnum(&paths), 0);
    std::vector<std::string> got;
    // The text is copied into a std::string here, since the list is freed before the comparison.
    for (int i = 0; i < paths->nItem; ++i)
        got.push_back(VLIBCSzListGet(paths, i));
    VLIBCSzListFree(paths);
    // The order is that of the names as text, so md10 comes before md2.
    EXPECT_EQ(got, (std::vector<std::string>{"/dev/md0", "/dev/md10", "/dev/md2"}));
    EXPECT_TRUE(log.Contains("Failed to parse raid path")) << log.All();
    EXPECT_TRUE(log.Contains("md_d0"));

    RAID_LIST *list = nullptr;
    // On success the result is the number of arrays, so callers must test for a negative value and
    // not for nonzero.
    EXPECT_EQ(VELMRaidInfoEnum(&list), 3);
    ListPtr hold(list);
    std::vector<int> numbers;
    for (RAID_LIST *node = list; node; node = node->pNext)
        numbers.push_back(node->pInfo->mdNum);
    // The arrays are read as 0, 10, 2. md0 stays the head, md10 goes behind it and md2 goes
    // between them, so the rising order comes from the insertion and not from a sort by number.
    EXPECT_EQ(numbers, (std::vector<int>{0, 2, 10}));  // the head first, each later one behind it
}

TEST_F(RaidEnum, NoArrayIsAnEmptyList)
{
    PVLIB_SZLIST paths = VLIBCSzListAlloc(512);
    EXPECT_EQ(VELMRaidPathEnum(&paths), 0);
    EXPECT_EQ(paths->nItem, 0);
    VLIBCSzListFree(paths);
    RAID_LIST *list = nullptr;
    // A system without arrays is a success with a null list, unlike the -1 of a failed listing.
    EXPECT_EQ(VELMRaidInfoEnum(&list), 0);
    EXPECT_EQ(list, nullptr);
}

TEST_F(RaidEnum, ArrayThatCannotBeReadFailsTheListing)
{
    Healthy(0, 1, {"sda1", "sdb1"});
    // md0 can be read and only the size request of md2 fails. The listing still fails as a whole
    // and hands out no list, so md0 does not pass for the only array.
    Healthy(2, 5, {"sda3", "sdb3", "sdc3"}, "errno.size=5\n");
    sb.Mkdir("/sys/block/md0");
    sb.Mkdir("/sys/block/md2");
    RAID_LIST *list = nullptr;
    velmtest::LogCapture log;
    EXPECT_EQ(VELMRaidInfoEnum(&list), -1);
    EXPECT_EQ(list, nullptr);
    EXPECT_TRUE(log.Contains("failed to enum RAID info"));
}

}  // namespace
