// Patch analysis on a sandbox appliance: versions, model identity, room on the system
// partition and on an internal volume, and the network-installation road.
#include <limits.h>

#include <gtest/gtest.h>

#include <string.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "appliance.hpp"
#include "updt/analysis.h"
#include "updt/main.h"
#include "updt/status.h"

namespace {

using velmtest::Appliance;
using velmtest::ApplianceSetup;
using velmtest::LogCapture;

// Copies the sandbox's patch directory into the global gszPatchDir that UPDTAnalyze works from.
// The global outlives an Appliance, so each new sandbox needs this call before the analysis, or
// the path of the previous one would still be used.
void UsePatchDir(const Appliance &app)
{
    snprintf(gszPatchDir, sizeof(gszPatchDir), "%s", app.PatchDir().c_str());
}

// Reads the message file through the sandbox. An empty result is what the tests expect when the
// analysis had nothing to tell the user.
std::string ExtraMsg(Appliance &app)
{
    return app.Box().Read(UPDT_MESSAGE_FILE);
}

// Builds the whole expected content of the message file, key, quotes and newline included. The
// tests compare for equality, so an extra or leftover line fails them too.
std::string Quoted(const std::string &text)
{
    return "extramsg=\"" + text + "\"\n";
}

// One run of the analysis with a single deviation from the default sandbox. setup edits the
// description before the Appliance is built from it, while change edits the finished sandbox, for
// example by dropping a patch key or rewriting a file.
struct AnalyzeCase {
    const char *name;
    std::function<void(ApplianceSetup &)> setup;
    std::function<void(Appliance &)> change;
    int code;
    // Null means that the message file must read as empty, not that it goes unchecked.
    const char *extramsg;
    // A fragment looked for anywhere in the captured log; null skips this check.
    const char *log;
};

TEST(Analyze, ChecksInOrderWithTheirCodesAndMessages)
{
    auto none = [](Appliance &) {};
    auto same = [](ApplianceSetup &) {};
    const AnalyzeCase cases[] = {
        {"passes", same, none, 0, nullptr, "CheckPackageSize, err=0"},
        {"no patch model", same, [](Appliance &a) { a.SetPatchKey("unique", nullptr); }, 9,
         nullptr, nullptr},
        {"bad patch build", same, [](Appliance &a) { a.SetPatchKey("buildnumber", "0"); }, 7,
         nullptr, "bad buildnumber or version of patch"},
        {"system archive too large",
         same, [](Appliance &a) { a.SetPatchKey("extractsize", "900000"); }, 16,
         "System volume is insufficient to extract upgrade patch, please backup all files and "
         "restore to factory default.",
         "System Partition is not sufficient."},
        {"no installed model", same,
         [](Appliance &a) { a.Box().Write("/etc.defaults/velminfo.conf", "supportraid=\"no\"\n"); },
         8, nullptr, "fail to read company in "},
        {"no installed build", same,
         [](Appliance &a) { a.Box().Write("/etc.defaults/VERSION", "majorversion=\"4\"\n"); }, 6,
         nullptr, nullptr},
        {"patch major 1", same,
         [](Appliance &a) { a.SetPatchKey("majorversion", "1"); }, 13, nullptr,
         "orgMajorVersion=4, patch version: 1"},
        {"installed 2.0", [](ApplianceSetup &s) { s.installed.majorversion = 2; }, none, 20,
         "Please upgrade to ZEB 2.2 first.", "orgZEBVersion=200"},
        {"installed 3.5", [](ApplianceSetup &s) {
             // The version is logged as major * 100 + minor: 3 * 100 + 5 gives the 305 expected
             // below, just as 2.0 gives 200.
             s.installed.majorversion = 3;
             s.installed.minorversion = 5;
         },
         none, 20, "Please upgrade to ZEB 4.0 first.", "orgZEBVersion=305"},
        {"same build", [](ApplianceSetup &s) { s.installed.buildnumber = 3810; }, none, 10,
         nullptr, "orgBuildNumber = 3810, newBuildNumber=3810"},
        {"other model", same,
         [](Appliance &a) { a.SetPatchKey("unique", "velm_other_ppc"); }, 12, nullptr,
         "Org Unique = [velm_bantam_ppc], New Unique=[velm_other_ppc]"},
        {"model differs in case only", same,
         [](Appliance &a) { a.SetPatchKey("unique", "VELM_Bantam_PPC"); }, 0, nullptr, nullptr},
        // Only the first 32 characters of the identities are compared.
        {"model differs after 32 characters",
         [](ApplianceSetup &s) { s.installed.unique = std::string(32, 'm'); },
         [](Appliance &a) { a.SetPatchKey("unique", std::string(32, 'M').c_str()); }, 0, nullptr,
         nullptr},
    };
    for (const AnalyzeCase &c : cases) {
        SCOPED_TRACE(c.name);
        ApplianceSetup setup;
        c.setup(setup);
        Appliance app(setup);
        c.change(app);
        UsePatchDir(app);
        // Has to exist before UPDTAnalyze runs, since the log fragments are looked up in what it
        // captured.
        LogCapture log;
        PATCHVERSIONINFO patch;
        EXPECT_EQ(c.code, UPDTAnalyze(0, &patch));
        EXPECT_EQ(c.extramsg ? Quoted(c.extramsg) : std::string(), ExtraMsg(app));
        if (c.log) {
            EXPECT_TRUE(log.Contains(c.log)) << log.All();
        }
        // With 0 as the first argument no partition is mounted, so neither command may run,
        // whether the case passes or is refused.
        EXPECT_TRUE(app.Calls("mount").empty());
        EXPECT_TRUE(app.Calls("umount").empty());
    }

    // Before main has named it, the patch directory is the current one.
    Appliance app;
    // A build number set only here, so reading 3701 back below shows that the result was filled
    // from this sandbox's patch.
    app.SetPatchKey("buildnumber", "3701");
    // The loop left the last case's directory in this global; without clearing it the current
    // directory would not be consulted.
    gszPatchDir[0] = '\0';
    // Must stay in scope until the analysis has run. The ASSERT stops the test if the change of
    // directory failed, as the patch would then be looked for elsewhere.
    velmtest::ScopedChdir inPatchDir(app.PatchDir());
    ASSERT_TRUE(inPatchDir.Ok());
    PATCHVERSIONINFO patch;
    EXPECT_EQ(0, UPDTAnalyze(0, &patch));
    EXPECT_EQ(3701, patch.buildnumber);
}

// The rule is 2 * packages < free room. With 2048 KB, 1023 needs 2046 and passes, while 1024 needs
// 2048 and is refused because equality is not enough.
TEST(Analyze, PackageSpaceNeedsMoreThanTwiceThePackagesOnAnInternalVolume)
{
    struct Case {
        const char *name;
        long long packageKB;
        // The expected figure matches twice the packages in whole MB plus one: 2048 KB is 2 MB,
        // giving 3.00, and 10000 KB is cut to 9 MB, giving 10.00.
        const char *extramsg;
    };
    // A volume of exactly 2048 KB: twice the packages must stay below it.
    const Case cases[] = {
        {"one KB less than the room", 1023, nullptr},
        {"exactly the room", 1024,
         "Insufficient capacity for update. Please make sure the volume has at least 3.00 MB "
         "available."},
        {"far too large", 5000,
         "Insufficient capacity for update. Please make sure the volume has at least 10.00 MB "
         "available."},
        {"no packages", 0, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Appliance app;
        // Replaces the mount list so that the volume added next is the only one found; the log
        // check below relies on a count of exactly 1.
        app.Box().Write("/proc/mounts", "rootfs / rootfs rw 0 0\n");
        app.AddMount("/dev/vg2/volume_2", "/volume2");
        // GTEST_SKIP returns from the whole test, so the remaining cases are not tried either.
        if (!app.MountSizedVolume("/volume2", 2048))
            GTEST_SKIP() << "this machine does not allow a private mount namespace";
        app.SetPatchKey("packageextractsize", std::to_string(c.packageKB).c_str());
        UsePatchDir(app);
        LogCapture log;
        PATCHVERSIONINFO patch;
        // A shortage on the volume shares code 16 with one on the system partition; the message
        // tells them apart.
        EXPECT_EQ(c.extramsg ? 16 : 0, UPDTAnalyze(0, &patch));
        EXPECT_EQ(c.extramsg ? Quoted(c.extramsg) : std::string(), ExtraMsg(app));
        // Expected in every case, so the volumes are searched even when the packages need 0 KB.
        EXPECT_TRUE(log.Contains("[CheckPackageSize] Find [1] internal volume, external volume "
                                 "count= [0]"))
            << log.All();
    }
}

TEST(Analyze, SystemsWithoutAWritableInternalVolumePassThePackageCheck)
{
    struct Case {
        const char *name;
        std::function<void(Appliance &)> mounts;
    };
    const Case cases[] = {
        {"no volume", [](Appliance &) {}},
        {"USB and eSATA volumes only",
         [](Appliance &a) {
             // Both are mounted read-write, so it is their being external, not a read-only flag,
             // that keeps them out of the check.
             a.AddMount("/dev/sdb1", "/volumeUSB1/usbshare", "vfat", "rw");
             a.AddMount("/dev/sdc1", "/volumeSATA1/satashare", "ext4", "rw");
         }},
        {"internal volume mounted read-only",
         [](Appliance &a) { a.AddMount("/dev/vg1/volume_2", "/volume2", "ext4", "ro"); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Appliance app;
        app.Box().Write("/proc/mounts", "rootfs / rootfs rw 0 0\n");
        c.mounts(app);
        // Twice this is about 2 TB, so a pass shows that the size was not held against any volume.
        app.SetPatchKey("packageextractsize", "999999999");
        UsePatchDir(app);
        LogCapture log;
        PATCHVERSIONINFO patch;
        EXPECT_EQ(0, UPDTAnalyze(0, &patch));
        EXPECT_TRUE(log.Contains("CheckPackageSize, err=0")) << log.All();
        // This line appears once an internal volume is counted, as the previous test expects; its
        // absence shows that none was.
        EXPECT_FALSE(log.Contains("internal volume, external volume count")) << log.All();
    }
}

// The model's RAID support is asked once per process: RAID cases have tests of their own.
struct PartitionCase {
    const char *name;
    bool raid;
    // Counted in 512-byte sectors, so half of hda1Sectors is the size in KB.
    unsigned long long hda1Sectors, hda3Start;
    long long sizeKB;  // the partition's room as the check sees it
    const char *log;
};

// Pins the limit from both sides: the need plus a reserve of 10240 KB may equal the partition size
// but not exceed it. For 150000 KB, a need of 139760 passes, and 139761 is refused with "(150000 <
// 150001)" in the log.
void CheckPartitionBoundary(const PartitionCase &c)
{
    SCOPED_TRACE(c.name);
    ApplianceSetup setup;
    setup.supportRaid = c.raid;
    setup.hda1Sectors = c.hda1Sectors;
    setup.hda3Start = c.hda3Start;
    Appliance app(setup);
    LogCapture log;
    EXPECT_EQ(1, UPDTCheckSystemPartitionSize(c.sizeKB - 10240));
    // Checked before the second call, so the line must come from the call that was accepted.
    if (c.log) {
        EXPECT_TRUE(log.Contains(c.log)) << log.All();
    }
    EXPECT_EQ(0, UPDTCheckSystemPartitionSize(c.sizeKB - 10240 + 1));
    EXPECT_TRUE(log.Contains("System Partition is not sufficient. (" + std::to_string(c.sizeKB) +
                             " < " + std::to_string(c.sizeKB + 1) + ")"))
        << log.All();
}

TEST(SystemPartitionSize, BoundariesAndTheResizeablePartition)
{
    // Partitions of 530082 or 273042 sectors count as 722862 sectors, 361431 KB, when partition 3
    // starts at 1333332. One sector lower, 273042 counts only as its own 136521 KB. A size of
    // 300000 gets no such allowance, however far away partition 3 is.
    const PartitionCase cases[] = {
        {"resizeable 530082", false, 530082, 1333332, 722862 / 2, nullptr},
        {"resizeable 273042", false, 273042, 1333332, 722862 / 2, nullptr},
        {"partition 3 too low", false, 273042, 1333331, 273042 / 2,
         "System Partition is not resizeable. (1333331)"},
        {"other size", false, 300000, 2000000, 150000, nullptr},
    };
    for (const PartitionCase &c : cases)
        CheckPartitionBoundary(c);
    {
        // A need below zero or one whose sum with the reserve overflows is never room.
        Appliance app;
        LogCapture log;
        // LLONG_MAX - 10239 is the smallest need that overflows once the reserve of 10240 is
        // added.
        for (long long needKB : {-5000000LL, -1LL, LLONG_MAX, LLONG_MAX - 10239})
            EXPECT_EQ(0, UPDTCheckSystemPartitionSize(needKB)) << needKB;
        EXPECT_TRUE(log.Contains("bad size needed on the system partition (-5000000)")) << log.All();
        // A need of zero fits on the same appliance, so the refusals above come from the values
        // and not from the partition.
        EXPECT_EQ(1, UPDTCheckSystemPartitionSize(0));
    }

    {
        // A size past any disk is no listing, never room.
        ApplianceSetup setup;
        // 2^60 sectors of 512 bytes are 2^69 bytes, more than a 64-bit byte count can hold.
        setup.hda1Sectors = 1ULL << 60;
        Appliance app(setup);
        LogCapture log;
        EXPECT_EQ(0, UPDTCheckSystemPartitionSize(0));
        EXPECT_TRUE(log.Contains("RCPartitionConfigs(/dev/hda1) failed")) << log.All();
    }
    Appliance app;
    // A failing sfdisk leaves the size unknown, which must be answered with 0, the same as no
    // room.
    app.FailTool("sfdisk", 1);
    LogCapture log;
    EXPECT_EQ(0, UPDTCheckSystemPartitionSize(0));
    EXPECT_TRUE(log.Contains("RCPartitionConfigs(/dev/hda1) failed")) << log.All();
}

TEST(SystemPartitionSize, RaidModelsMeasureTheArrayDevice)
{
    CheckPartitionBoundary({"RAID", true, 204800, 1333332, 102400, nullptr});

    ApplianceSetup setup;
    // Set as in the boundary check above, because the RAID answer is kept for the whole process
    // and cannot differ within this test.
    setup.supportRaid = true;
    Appliance app(setup);
    unlink(app.Path("/dev/md0").c_str());
    LogCapture log;
    EXPECT_EQ(0, UPDTCheckSystemPartitionSize(0));
    EXPECT_TRUE(log.Contains("Failed to open [" + app.Path("/dev/md0") + "]")) << log.All();
    // Without the array device the check gives up; it does not fall back to measuring a disk
    // partition.
    EXPECT_TRUE(app.Calls("sfdisk").empty());
}

struct NetCase {
    const char *name;
    std::function<void(Appliance &)> change;
    int code;
    bool mounted;  // the mount of the system partition was attempted
};

TEST(Analyze, NetworkInstallationChecksTheSystemOnTheDiskAndUnmounts)
{
    // Returns a change that puts a copy of the installed system, with another build number, on the
    // disk. The inner lambda captures build by value because it runs after the outer call has
    // returned.
    auto diskBuild = [](int build) {
        return [build](Appliance &a) {
            velmtest::SystemSetup disk = a.Setup().installed;
            disk.buildnumber = build;
            a.WriteSystem(a.DiskFolder(), disk);
        };
    };
    // Only a newer build on the disk is refused: 3811 gives code 10, while 3810, equal to the
    // patch, passes. In an ordinary upgrade the same build is refused with code 10.
    const NetCase cases[] = {
        {"older system on the disk", diskBuild(3700), 0, true},
        {"same build on the disk", diskBuild(3810), 0, true},
        {"newer system on the disk", diskBuild(3811), 10, true},
        {"disk without a system",
         [](Appliance &a) {
             unlink(a.Path(a.DiskFolder() + "/etc.defaults/VERSION").c_str());
         },
         0, true},
        {"no system partition", [](Appliance &a) { unlink(a.Path("/dev/sda1").c_str()); }, 5,
         true},
        {"mount refused", [](Appliance &a) { a.FailTool("mount", 32); }, 5, true},
        {"early refusal", [](Appliance &a) { a.SetPatchKey("majorversion", nullptr); }, 7, false},
        // The age rule does not hold for a network installation.
        {"old installer", [](Appliance &a) {
             velmtest::SystemSetup old = a.Setup().installed;
             old.majorversion = 2;
             old.minorversion = 2;
             // Ages only the running system at the root; the one in DiskFolder keeps its version.
             a.WriteSystem("/", old);
         },
         0, true},
    };
    for (const NetCase &c : cases) {
        SCOPED_TRACE(c.name);
        ApplianceSetup setup;
        setup.networkInstall = true;
        Appliance app(setup);
        c.change(app);
        UsePatchDir(app);
        LogCapture log;
        PATCHVERSIONINFO patch;
        EXPECT_EQ(c.code, UPDTAnalyze(1, &patch));
        // Counts attempts, so the refused mount is expected here too; the early refusal returns
        // before reaching that step.
        EXPECT_EQ(c.mounted, !app.Calls("mount").empty());
        if (c.code == 5) {
            EXPECT_TRUE(log.Contains("fail to mount root partition at /tmpRoot")) << log.All();
        }
        // Every return unmounts, mounted or not; nothing stays mounted.
        ASSERT_EQ(1u, app.Calls("umount").size());
        // The ASSERT above guards this index: an empty call list would be read out of bounds.
        EXPECT_EQ("-f " + app.Path("/tmpRoot"), app.Calls("umount")[0]);
        EXPECT_EQ(std::string::npos, app.Box().Read("/proc/mounts").find("/tmpRoot"));
    }
}

TEST(MountRootPartition, MountsOnceAndReportsTheFailingCommand)
{
    Appliance app;
    LogCapture log;
    ASSERT_EQ(0, UPDTMountRootPartition("/dev/sda1", "/tmpRoot"));
    EXPECT_EQ(1u, app.Calls("mount").size());
    EXPECT_EQ(app.Path("/dev/sda1") + " " + app.Path("/tmpRoot"), app.Calls("mount")[0]);
    // Reads a file of the disk's system through the mount point, so the mount took effect and was
    // not merely reported.
    EXPECT_TRUE(app.Box().Exists("/tmpRoot/etc.defaults/VERSION"));

    // A repeated mount succeeds without running the command again, so the call count stays at 1.
    EXPECT_EQ(0, UPDTMountRootPartition("/dev/sda1", "/tmpRoot"));
    EXPECT_EQ(1u, app.Calls("mount").size());
    EXPECT_TRUE(log.Contains("already mounted. dev=/dev/sda1, path=/tmpRoot")) << log.All();
    EXPECT_EQ(0, UPDTUmount("/tmpRoot"));
    // Nothing is mounted there any more, and the failure is passed on to the caller.
    EXPECT_NE(0, UPDTUmount("/tmpRoot"));

    // The directory cannot be made below a regular file: mkdir's own status comes back.
    EXPECT_EQ(1, UPDTMountRootPartition("/dev/sda1", "/etc.defaults/VERSION/mnt"));
    EXPECT_TRUE(log.Contains("fail to make directory :/etc.defaults/VERSION/mnt")) << log.All();

    // 32 is the exit status of mount for a failed mount, handed back unchanged.
    EXPECT_EQ(32, UPDTMountRootPartition("/dev/sdz1", "/tmpRoot"));
    EXPECT_TRUE(log.Contains("mount root partition failed. devPath=/dev/sdz1, path=/tmpRoot"))
        << log.All();

    // Paths reach the commands as single words, whatever characters they hold.
    std::string odd = "/mnt/it's$(id)";
    // The marker lies in the folder that stands for the disk. It shows up under the odd path only
    // if the quote and the $(id) reached mkdir and mount literally.
    app.Box().Write(app.DiskFolder() + "/marker", "x");
    EXPECT_EQ(0, UPDTMountRootPartition("/dev/sda1", odd.c_str()));
    EXPECT_TRUE(app.Box().Exists(odd + "/marker"));
    EXPECT_EQ(0, UPDTUmount(odd.c_str()));
}

}  // namespace
