// Snapshot-origin targets: their names, the dmsetup runs that make, resize and remove them
// (arguments, the table on standard input, the node under /dev/mapper), and the clean-up
// once per boot.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "case_name.hpp"
#include "planted.hpp"
#include "snaporigin_fixture.hpp"
#include "velm/snaporigin.h"
#include "vlib/fileutil.h"
#include "vlib/strutil.h"

using layertest::kMdSectors;
using Lines = std::vector<std::string>;

namespace {

// Checks how a "/volumeN" reference becomes a snapshot-origin target name, and how that target is
// made, resized and removed through dmsetup. The fixture puts a fake dmsetup in a sandbox, so a
// test calls one function and then compares its return code with the recorded command lines, the
// table each run read and the nodes left under /dev/mapper. The path field of the space record
// ties the calls together: creating fills it, resizing and removing act only when it is set. The
// last tests cover the boot clean-up, which a flag file under /tmp limits to one run.
const std::string kMdTable = "0 " + std::to_string(kMdSectors) + " snapshot-origin /dev/md2\n";

// Takes over the returned string: it is copied and then released with VLIBCStrPut before any
// expectation looks at it, so a failing check leaks nothing. A null becomes "<null>", because
// building a std::string from a null pointer is undefined.
std::string Held(char *sz)
{
    std::string s = sz ? sz : "<null>";
    VLIBCStrPut(sz);
    return s;
}

struct NameCase {
    const char *reference;
    const char *name;  // null: no target name
    // Turned into the test's name by velmtest::CaseName; gtest needs these names to be unique
    // within the suite.
    const char *label;
};

// gtest finds this through argument-dependent lookup, so it has to stay in the namespace of
// NameCase. The null check is for the last row, whose reference is null and can't be streamed as a
// C string.
void PrintTo(const NameCase &c, std::ostream *os)
{
    *os << (c.reference ? c.reference : "(null)");
}

class SnapOriginName : public ::testing::TestWithParam<NameCase> {};

TEST_P(SnapOriginName, OnlyExactlyVolumeAndANumberOfOneOrMore)
{
    const NameCase &c = GetParam();
    if (c.name) {
        EXPECT_EQ(Held(SnapOriginNameGet(c.reference)), c.name);
        EXPECT_EQ(Held(SnapOriginPathGet(c.reference)), std::string("/dev/mapper/") + c.name);
    } else {
        EXPECT_EQ(Held(SnapOriginNameGet(c.reference)), "<null>");
        EXPECT_EQ(Held(SnapOriginPathGet(c.reference)), "<null>");
    }
}

// 2147483647 is the largest signed 32-bit number and still gives a name, while one more gives none
// instead of wrapping round. A lenient parser such as atoi would read "/volume01", "/volume+1" and
// "/volume 1" all as 1, and several references would then share the target vol1-origin.
INSTANTIATE_TEST_SUITE_P(
    References, SnapOriginName,
    ::testing::Values(NameCase{"/volume1", "vol1-origin", "volume one"},
                      NameCase{"/volume12", "vol12-origin", "volume twelve"},
                      NameCase{"/volume2147483647", "vol2147483647-origin", "largest number"},
                      NameCase{"/volume0", nullptr, "number zero"}, NameCase{"/volume", nullptr, "no number"},
                      NameCase{"/volume-1", nullptr, "negative"}, NameCase{"/volume+1", nullptr, "plus sign"},
                      NameCase{"/volume 1", nullptr, "blank before number"},
                      NameCase{"/volume01", nullptr, "leading zero"}, NameCase{"/volume1x", nullptr, "text after"},
                      NameCase{"/volume1/", nullptr, "slash after"},
                      NameCase{"/volume2147483648", nullptr, "number too large"},
                      NameCase{"/volumes1", nullptr, "volumes"}, NameCase{"volume1", nullptr, "not absolute"},
                      NameCase{"/volumeUSB1", nullptr, "usb volume"}, NameCase{nullptr, nullptr, "null"}),
    [](const ::testing::TestParamInfo<NameCase> &info) { return velmtest::CaseName(info.param.label); });

class SnapOriginDev : public layertest::LayerTest {};

TEST_F(SnapOriginDev, CreateRunsDmsetupWithTheTableOnItsInput)
{
    char out[128] = "untouched";
    ASSERT_EQ(SnapOriginDevCreate("/dev/md2", "/volume1", out, sizeof(out)), 0);
    EXPECT_STREQ(out, "/dev/mapper/vol1-origin");
    EXPECT_EQ(Dm(), (Lines{"create vol1-origin"}));
    EXPECT_EQ(Table(0), kMdTable);
    EXPECT_TRUE(sb.Exists("/dev/mapper/vol1-origin"));

    // From here each create run fails. The caller's buffer must keep its old text, so it is
    // written only on success.
    DmFails("create *");
    strcpy(out, "untouched");
    EXPECT_EQ(SnapOriginDevCreate("/dev/md2", "/volume2", out, sizeof(out)), -1);
    EXPECT_STREQ(out, "untouched");
    EXPECT_TRUE(log.Contains("Creating snapshot-origin of [/sbin/dmsetup create vol2-origin < 0 2097152 "
                             "snapshot-origin /dev/md2] is failed"))
        << log.All();
}

/* The caller's own output streams while dmsetup runs: a chatty dmsetup writes nothing on
 * them, and each run gets its name and action as arguments of their own. */
TEST_F(SnapOriginDev, DmsetupOutputReachesNeitherOfTheCallersStreams)
{
    // The fake still succeeds, but prints one line on standard output and one on standard error in
    // every run.
    fakes.Install(layertest::kDmsetup, {{"*", "out\n", 0, "echo err >&2"}}, true);
    const std::string caught = sb.Path("/caught");
    // Text still waiting in the stdio buffers would otherwise be written after the switch and end
    // up in the caught file.
    fflush(stdout);
    fflush(stderr);
    int saved[2] = {dup(STDOUT_FILENO), dup(STDERR_FILENO)};
    int fd = open(caught.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // This has to stand before the dup2 calls: a fatal failure returns at once, and after them it
    // would leave the test program's streams redirected.
    ASSERT_GE(fd, 0);
    dup2(fd, STDOUT_FILENO);
    dup2(fd, STDERR_FILENO);
    close(fd);
    char out[128] = "";
    // Results are only stored while the streams are redirected, since a failing expectation would
    // print its message into the caught file.
    int created = SnapOriginDevCreate("/dev/md2", "/volume1", out, sizeof(out));
    // SnapOriginDevCreate fills only the buffer, not the space record. With an empty path the
    // resize would return 0 without running dmsetup.
    strcpy(vol.space.szSnapOriginPath, "/dev/mapper/vol1-origin");
    int resized = SnapOriginUpdateSize(&vol.space, "/dev/md2");
    int removed = SnapOriginDevRemove("/volume1", "/dev/mapper/vol1-origin");
    fflush(stdout);
    fflush(stderr);
    dup2(saved[0], STDOUT_FILENO);
    dup2(saved[1], STDERR_FILENO);
    close(saved[0]);
    close(saved[1]);
    EXPECT_EQ(created, 0);
    EXPECT_EQ(resized, 0);
    EXPECT_EQ(removed, 0);
    EXPECT_EQ(sb.Read("/caught"), "");
    using Argv = std::vector<std::string>;
    EXPECT_EQ(fakes.Calls(layertest::kDmsetup),
              (std::vector<Argv>{{"create", "vol1-origin"}, {"reload", "vol1-origin"}, {"suspend", "vol1-origin"},
                                 {"resume", "vol1-origin"}, {"remove", "vol1-origin"}}));
}

TEST_F(SnapOriginDev, CreateRunsNothingForABadRequest)
{
    Sized("/dev/md3", 0);
    sb.Write("/dev/md 4", "x");
    // "/dev/mapper/vol1-origin" has 12 + 11 = 23 characters and needs one more byte for the
    // terminator, so this buffer is exactly one byte short.
    char out[128] = "untouched", small[23];
    // The codes tell the causes apart: an argument that can't be used gives VLIB_ERR_BAD_PARAM, a
    // device without a usable size VLIB_ERR_IO. "/dev/md 4" exists in the sandbox, so it is its
    // name that gets it refused. A newline in the device name would start a second table line,
    // just as a blank would split a field.
    struct Case {
        const char *device;
        const char *reference;
        char *out;
        int cb;
        int code;
    } cases[] = {
        {nullptr, "/volume1", out, 128, VLIB_ERR_BAD_PARAM},      {"/dev/md2", nullptr, out, 128, VLIB_ERR_BAD_PARAM},
        {"/dev/md2", "/volume1", nullptr, 128, VLIB_ERR_BAD_PARAM}, {"/dev/md2", "/volume1", out, 0, VLIB_ERR_BAD_PARAM},
        {"/dev/md2", "/volume0", out, 128, VLIB_ERR_BAD_PARAM},   {"/dev/md2", "/volume1/a", out, 128, VLIB_ERR_BAD_PARAM},
        {"/dev/md3", "/volume1", out, 128, VLIB_ERR_IO},          // size reads as 0
        {"/dev/md9", "/volume1", out, 128, VLIB_ERR_IO},          // no such device
        {"/dev/md 4", "/volume1", out, 128, VLIB_ERR_BAD_PARAM},  // would be two table fields
        {"/dev/md2\n1 1 zero", "/volume1", out, 128, VLIB_ERR_BAD_PARAM},
        {"/dev/md2", "/volume1", small, (int)sizeof(small), VLIB_ERR_BUFFER_SMALL},  // path needs 24 bytes
    };
    for (const Case &c : cases) {
        // Cleared for each row, so that a code left by the row before can't satisfy the check.
        VLIBCErrSet(0);
        EXPECT_EQ(SnapOriginDevCreate(c.device, c.reference, c.out, c.cb), -1)
            << (c.device ? c.device : "(null)") << " " << (c.reference ? c.reference : "(null)");
        EXPECT_EQ(VLIBCErrGet(), c.code) << (c.device ? c.device : "(null)");
    }
    // The rows share this buffer, so its old text shows that none of them wrote to it.
    EXPECT_STREQ(out, "untouched");
    EXPECT_TRUE(Dm().empty());
    EXPECT_TRUE(log.Contains("Can't parse Volume /volume0"));
}

TEST_F(SnapOriginDev, CreateForASpaceRunsOnceAndKeepsThePath)
{
    EXPECT_EQ(SnapOriginCreate(nullptr, "/dev/md2"), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
    ASSERT_EQ(SnapOriginCreate(&vol.space, "/dev/md2"), 0);
    EXPECT_STREQ(vol.space.szSnapOriginPath, "/dev/mapper/vol1-origin");
    ASSERT_EQ(SnapOriginCreate(&vol.space, "/dev/md2"), 0);  // the field says it exists
    EXPECT_EQ(Dm(), (Lines{"create vol1-origin"}));

    // The path is emptied as well, because a filled one makes the call return 0 before the
    // reference matters.
    strcpy(vol.space.szReference, "/volume3x");
    vol.space.szSnapOriginPath[0] = '\0';
    EXPECT_EQ(SnapOriginCreate(&vol.space, "/dev/md2"), -1);
    EXPECT_EQ(vol.space.szSnapOriginPath[0], '\0');
    EXPECT_EQ(Dm().size(), 1u);
}

TEST_F(SnapOriginDev, RemoveOnlyTheTargetOfTheReference)
{
    ASSERT_EQ(SnapOriginCreate(&vol.space, "/dev/md2"), 0);
    fakes.ClearCalls(layertest::kDmsetup);

    // The path must be the one the reference leads to: "/volume1" gives /dev/mapper/vol1-origin,
    // so the target of volume 2 is refused and dmsetup isn't run.
    EXPECT_EQ(SnapOriginDevRemove("/volume1", "/dev/mapper/vol2-origin"), -1);
    EXPECT_EQ(SnapOriginDevRemove("/volume1", nullptr), -1);
    EXPECT_EQ(SnapOriginDevRemove(nullptr, "/dev/mapper/vol1-origin"), -1);
    EXPECT_EQ(SnapOriginDevRemove("/volumeX", "/dev/mapper/vol1-origin"), -1);
    strcpy(vol.space.szSnapOriginPath, "/dev/mapper/vol2-origin");
    EXPECT_EQ(SnapOriginRemove(&vol.space), -1);
    EXPECT_TRUE(log.Contains("Deleting snapshot-origin of /dev/md2 fail"));
    EXPECT_STREQ(vol.space.szSnapOriginPath, "/dev/mapper/vol2-origin");
    EXPECT_TRUE(Dm().empty());

    strcpy(vol.space.szSnapOriginPath, "/dev/mapper/vol1-origin");
    // When dmsetup itself fails the path stays in the record, so a later call can still remove the
    // target.
    DmFails("remove *");
    EXPECT_EQ(SnapOriginRemove(&vol.space), -1);
    EXPECT_STREQ(vol.space.szSnapOriginPath, "/dev/mapper/vol1-origin");
    // This rule deletes the node as a real removal would: $2 is the target name after "remove",
    // and the expansion cuts FAKE_STATE at "/.fake/" to get the sandbox root.
    fakes.Install(layertest::kDmsetup, {{"remove *", "", 0, "rm -f \"${FAKE_STATE%/.fake/*}/dev/mapper/$2\""}}, true);
    ASSERT_EQ(SnapOriginRemove(&vol.space), 0);
    EXPECT_EQ(Dm(), (Lines{"remove vol1-origin", "remove vol1-origin"}));
    EXPECT_FALSE(sb.Exists("/dev/mapper/vol1-origin"));
    // The whole field must be zero, not just its first byte.
    const char zeros[sizeof(vol.space.szSnapOriginPath)] = {};
    EXPECT_EQ(memcmp(vol.space.szSnapOriginPath, zeros, sizeof(zeros)), 0);

    EXPECT_EQ(SnapOriginRemove(&vol.space), 0);  // nothing left to remove
    EXPECT_EQ(SnapOriginRemove(nullptr), 0);
    EXPECT_EQ(Dm().size(), 2u);
}

TEST_F(SnapOriginDev, SizeUpdateReloadsSuspendsAndResumesInOrder)
{
    EXPECT_EQ(SnapOriginUpdateSize(&vol.space, "/dev/md2"), 0);  // no target: nothing to do
    EXPECT_EQ(SnapOriginUpdateSize(nullptr, "/dev/md2"), 0);
    strcpy(vol.space.szSnapOriginPath, "/dev/mapper/vol1-origin");
    EXPECT_EQ(SnapOriginUpdateSize(&vol.space, nullptr), 0);
    EXPECT_TRUE(Dm().empty());

    // Twice 2097152 sectors is the 4194304 in the table below. Only reload reads a table;
    // device-mapper holds it as the inactive one until resume makes it live, so the other two runs
    // get empty input.
    Sized("/dev/md2", 2 * kMdSectors);
    ASSERT_EQ(SnapOriginUpdateSize(&vol.space, "/dev/md2"), 0);
    EXPECT_EQ(Dm(), (Lines{"reload vol1-origin", "suspend vol1-origin", "resume vol1-origin"}));
    EXPECT_EQ(Table(0), "0 4194304 snapshot-origin /dev/md2\n");
    EXPECT_EQ(Table(1), "");
    EXPECT_EQ(Table(2), "");

    fakes.ClearCalls(layertest::kDmsetup);
    // The sequence stops at the first failing step: no resume follows the failed suspend.
    DmFails("suspend *");
    EXPECT_EQ(SnapOriginUpdateSize(&vol.space, "/dev/md2"), -1);
    EXPECT_EQ(Dm(), (Lines{"reload vol1-origin", "suspend vol1-origin"}));
    EXPECT_TRUE(log.Contains("Update size of snapshot-origin of /dev/md2 fail"));
    EXPECT_TRUE(log.Contains("  in executing: /sbin/dmsetup suspend vol1-origin")) << log.All();

    fakes.ClearCalls(layertest::kDmsetup);
    Sized("/dev/md2", 0);
    EXPECT_EQ(SnapOriginUpdateSize(&vol.space, "/dev/md2"), -1);  // a size of 0 reloads nothing
    // The size is still 0 here, so the log line is what shows that the reference was refused.
    strcpy(vol.space.szReference, "/volume");
    EXPECT_EQ(SnapOriginUpdateSize(&vol.space, "/dev/md2"), -1);
    EXPECT_TRUE(log.Contains("Can't parse Volume /volume"));
    EXPECT_TRUE(Dm().empty());
}

TEST_F(SnapOriginDev, BootCleanUpRemovesOldTargetsOnce)
{
    sb.Write("/outside", "keep");
    sb.Write("/dev/mapper/vol1-origin", "");
    sb.Write("/dev/mapper/vol22-origin", "");
    // A folder with something in it can go only if the removal is recursive.
    sb.Mkdir("/dev/mapper/vol3-origin/inner");
    // The link itself must go while the file it points to keeps its text.
    symlink(sb.Path("/outside").c_str(), sb.Path("/dev/mapper/vol4-origin").c_str());
    // These two names stay, since only the exact form "vol", number, "-origin" counts as an old
    // target.
    sb.Write("/dev/mapper/cachedev_1", "");
    sb.Write("/dev/mapper/vol5-origin-snap", "");
    EXPECT_EQ(SnapOriginModuleInit(), 0);
    EXPECT_EQ(sb.List("/dev/mapper"), (Lines{"cachedev_1", "vol5-origin-snap"}));
    EXPECT_EQ(sb.Read("/outside"), "keep");
    struct stat st;
    // lstat doesn't follow links, so a link in place of the flag would not pass as a regular file.
    ASSERT_EQ(lstat(sb.Path("/tmp/snap-origin-module-init").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));

    sb.Write("/dev/mapper/vol6-origin", "");
    EXPECT_EQ(SnapOriginModuleInit(), 0);  // once per boot
    EXPECT_TRUE(sb.Exists("/dev/mapper/vol6-origin"));
    EXPECT_TRUE(Dm().empty());
    EXPECT_EQ(SnapOriginStub(), -1);
}

// A missing folder means there is nothing to clean, not an error, and the flag is still set.
TEST_F(SnapOriginDev, BootCleanUpWithoutMapperFolderSetsTheFlag)
{
    std::filesystem::remove_all(sb.Path("/dev/mapper"));
    EXPECT_EQ(SnapOriginModuleInit(), 0);
    EXPECT_TRUE(sb.Exists("/tmp/snap-origin-module-init"));
}

TEST_F(SnapOriginDev, ASecondNameOfRootsFileDoesNotSkipTheBootCleanUp)
{
    // Root's own file of /tmp that another user named as the flag where hard links are not
    // protected: no maker's record names it there.
    ASSERT_EQ(chmod(sb.Path("/tmp").c_str(), 01777), 0);
    velmtest::PlantSecondNameOfRootsFile(sb.Path("/tmp/snap-origin-module-init"), "");
    sb.Write("/dev/mapper/vol1-origin", "");
    EXPECT_EQ(SnapOriginModuleInit(), 0);
    EXPECT_FALSE(sb.Exists("/dev/mapper/vol1-origin"));
    EXPECT_EQ(VLIBCFileIsRootOwned(sb.Path("/tmp/snap-origin-module-init").c_str()), 1) << "the flag made anew";
    // The flag made by the first call now counts, so this later node survives the second call.
    sb.Write("/dev/mapper/vol2-origin", "");
    EXPECT_EQ(SnapOriginModuleInit(), 0);
    EXPECT_TRUE(sb.Exists("/dev/mapper/vol2-origin")) << "once per boot";
}

TEST_F(SnapOriginDev, APlantedFlagNeitherSkipsTheBootCleanUpNorIsWrittenThrough)
{
    // The link points to a file that doesn't exist. Creating the flag through it would make
    // /elsewhere, so the absence of that file shows the link wasn't followed.
    symlink(sb.Path("/elsewhere").c_str(), sb.Path("/tmp/snap-origin-module-init").c_str());
    sb.Write("/dev/mapper/vol1-origin", "");
    EXPECT_EQ(SnapOriginModuleInit(), 0);
    EXPECT_FALSE(sb.Exists("/elsewhere"));
    EXPECT_FALSE(sb.Exists("/dev/mapper/vol1-origin")) << "the link was no flag of this system";
    struct stat st;
    ASSERT_EQ(lstat(sb.Path("/tmp/snap-origin-module-init").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode) && st.st_uid == 0);
}

}  // namespace
