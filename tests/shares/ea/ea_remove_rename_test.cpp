// Removing and renaming a file's companions on native, FAT and HFS+ folders, with the
// index records each queues.
#include <sys/stat.h>

#include <string>
#include <vector>

#include "ea_fixture.hpp"
#include "ea/ea_int.hpp"
#include "fakes.hpp"
#include "velm/fs.h"

using velmtest::IndexRecord;
using velmtest::IndexRecorder;

namespace {

// Each test lays out files in the sandbox, calls a remove or rename function, then checks which
// companions are left on disk and which index records were queued. The kinds file makes /fat and
// /hfs act as FAT and HFS+, while the tests use folders under /v as native ones. A type of -1
// leaves the call to find the kind itself, which is how the same call behaves differently under
// /fat, /hfs and /v.
class EaRemoveRename : public velmtest::EaTest {
protected:
    velmtest::FakePrograms fakes{sb};
    IndexRecorder recorder;
    void SetUp() override
    {
        fakes.Install(VELM_EA_ACLTOOL);
        sb.LinkTool("/bin/mv", "mv");
        sb.Mkdir("/simkernel");
        sb.Write("/simfs/kinds", "vfat /fat\nhfsplus /hfs\n");
    }
    // A native file with every companion.
    void Companions(const std::string &dir, const std::string &name)
    {
        sb.Write(dir + "/" + name, "data");
        sb.Write(dir + "/@eaDir/" + name + "@VelmResource", "res");
        sb.Write(dir + "/@eaDir/" + name + "@VelmEAStream", "stream");
        sb.Write(dir + "/@eaDir/" + name + "/VELM_THUMB", "thumb");
    }
    // The list is static and returned by reference, so a test can clear it midway; otherwise its
    // counts run over all calls made so far in that test.
    std::vector<IndexRecord> &Records() { return IndexRecorder::Records(); }
    // Records carry host paths, hence P(); a missing old path stays an empty string instead of
    // becoming the sandbox's own prefix. Removals are expected with mode 6 here and 7 in Media(),
    // renames with mode 4 in both.
    IndexRecord File(const std::string &abs, int mode, const std::string &old = "")
    {
        return {VELM_EA_INDEX_FILE, P(abs), old.empty() ? "" : P(old), mode};
    }
    IndexRecord Media(const std::string &abs, int mode, const std::string &old = "")
    {
        return {VELM_EA_INDEX_MEDIA, P(abs), old.empty() ? "" : P(old), mode};
    }
};

// The ".cover" file belongs to no single file, so it must not keep "@eaDir" alive once the last
// companion is gone. The order of the records matters too: media first, then file.
TEST_F(EaRemoveRename, RemovingANativeFileTakesEveryCompanionAndTheEmptyEaDir)
{
    Companions("/v/s", "f");
    sb.Write("/v/s/@eaDir/.cover", "cover");
    ASSERT_EQ(VELMEARemove(P("/v/s/f").c_str(), -1, nullptr), 0);
    EXPECT_FALSE(sb.Exists("/v/s/@eaDir"));
    EXPECT_EQ(Records(), (std::vector<IndexRecord>{Media("/v/s/f", 7), File("/v/s/f", 6)}));
    // Unlike the index records, the journal line holds the path without the sandbox's host prefix.
    EXPECT_EQ(sb.Read("/simkernel/journal"), "0x202\t/v/s/f\t0\n");

    Companions("/v/s", "g");
    Companions("/v/s", "h");
    // The first field asks for the file record and the second for the media record, so this
    // removal adds one record to the two above, three in all. The companions of h keep "@eaDir" in
    // place.
    VELMEA_INDEX_FLAGS onlyFile = {1, 0};
    ASSERT_EQ(VELMEARemove(P("/v/s/g").c_str(), FS_TYPE_EXT3, &onlyFile), 0);
    EXPECT_EQ(sb.List("/v/s/@eaDir"), (std::vector<std::string>{"h", "h@VelmEAStream", "h@VelmResource"}));
    EXPECT_EQ(Records().back(), File("/v/s/g", 6));
    EXPECT_EQ(Records().size(), 3u);
}

TEST_F(EaRemoveRename, KeepStreamLeavesTheStreamCompanion)
{
    Companions("/v/s", "f");
    ASSERT_EQ(VELMEARemoveKeepStream(P("/v/s/f").c_str(), -1), 0);
    EXPECT_EQ(sb.List("/v/s/@eaDir"), std::vector<std::string>{"f@VelmEAStream"});
    // The stream of f is left over from the call above and has to survive this removal as well,
    // while g loses its own stream.
    Companions("/v/s", "g");
    ASSERT_EQ(VELMEARemove(P("/v/s/g").c_str(), -1, nullptr), 0);
    EXPECT_EQ(sb.List("/v/s/@eaDir"), std::vector<std::string>{"f@VelmEAStream"}) << "the flag lasts one call";
}

// Following the link would empty /keep, a folder outside the share. Only the link itself may go,
// after which "@eaDir" is empty and goes too.
TEST_F(EaRemoveRename, ALinkInThePerFileDirectorysPlaceIsUnlinkedNotFollowed)
{
    sb.Write("/v/s/f", "data");
    sb.Write("/keep/precious", "p");
    sb.Mkdir("/v/s/@eaDir");
    ASSERT_EQ(symlink(P("/keep").c_str(), P("/v/s/@eaDir/f").c_str()), 0);
    ASSERT_EQ(VELMEARemove(P("/v/s/f").c_str(), -1, nullptr), 0);
    EXPECT_EQ(sb.Read("/keep/precious"), "p");
    EXPECT_FALSE(sb.Exists("/v/s/@eaDir"));

    // Now the per-file directory is real and the link is one of its entries: the entry is unlinked
    // and the file it points to stays.
    sb.Mkdir("/v/s/@eaDir/f");
    ASSERT_EQ(symlink(P("/keep/precious").c_str(), P("/v/s/@eaDir/f/link").c_str()), 0);
    ASSERT_EQ(VELMEARemove(P("/v/s/f").c_str(), -1, nullptr), 0);
    EXPECT_EQ(sb.Read("/keep/precious"), "p");
    EXPECT_FALSE(sb.Exists("/v/s/@eaDir"));
}

TEST_F(EaRemoveRename, AnEntryThatCannotBeRemovedFailsTheRemoval)
{
    Companions("/v/s", "f");
    // A directory inside the per-file directory is the entry that cannot be removed. The call
    // reports -1 but carries on with the other companions and still queues both records.
    sb.Mkdir("/v/s/@eaDir/f/subdir");
    EXPECT_EQ(VELMEARemove(P("/v/s/f").c_str(), -1, nullptr), -1);
    EXPECT_FALSE(sb.Exists("/v/s/@eaDir/f@VelmEAStream")) << "the other companions still go";
    EXPECT_EQ(Records().size(), 2u);
}

TEST_F(EaRemoveRename, FatFilesLoseTheirAppleDoubleCompanionHfsFilesNothing)
{
    sb.Write("/fat/f", "data");
    sb.Write("/fat/._f", "ad");
    sb.Write("/fat/@eaDir/f/VELM_THUMB", "t");
    ASSERT_EQ(VELMEARemove(P("/fat/f").c_str(), -1, nullptr), 0);
    EXPECT_FALSE(sb.Exists("/fat/._f"));
    EXPECT_FALSE(sb.Exists("/fat/@eaDir"));
    // With "._" in front, 254 bytes become 256, over the 255 a file name may have, so such a
    // companion cannot exist and there is nothing to remove.
    std::string longName = "/fat/" + std::string(254, 'l');
    EXPECT_EQ(VELMEARemove(P(longName).c_str(), -1, nullptr), 0) << "no companion name is no failure";

    Companions("/hfs", "f");
    ASSERT_EQ(VELMEARemove(P("/hfs/f").c_str(), -1, nullptr), 0);
    EXPECT_TRUE(sb.Exists("/hfs/@eaDir/f@VelmEAStream"));
    // Three removals so far, two records each: the long name and the HFS+ file queue theirs
    // although no companion was removed for them.
    EXPECT_EQ(Records().size(), 6u);
    EXPECT_FALSE(sb.Exists("/simkernel/journal")) << "no archive bit on FAT or HFS+";
    EXPECT_EQ(VELMEARemove(nullptr, -1, nullptr), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
}

TEST_F(EaRemoveRename, RenamingMovesEveryCompanionToTheNewName)
{
    Companions("/v/s", "old");
    // Left from an earlier file called "new". The directory moved here must replace it, not merge
    // with it, so VELM_STALE may not show up in the listing below.
    sb.Write("/v/s/@eaDir/new/VELM_STALE", "stale");
    // The data file is renamed first; VELMEARename then moves only what belongs to it.
    ASSERT_EQ(rename(P("/v/s/old").c_str(), P("/v/s/new").c_str()), 0);
    ASSERT_EQ(VELMEARename(P("/v/s/old").c_str(), P("/v/s/new").c_str(), -1, nullptr), 0);
    EXPECT_EQ(sb.List("/v/s/@eaDir"), (std::vector<std::string>{"new", "new@VelmEAStream", "new@VelmResource"}));
    EXPECT_EQ(sb.List("/v/s/@eaDir/new"), std::vector<std::string>{"VELM_THUMB"});
    EXPECT_EQ(Records(), (std::vector<IndexRecord>{Media("/v/s/new", 4, "/v/s/old"), File("/v/s/new", 4, "/v/s/old")}));

    // Into another folder: the old "@eaDir" goes once empty.
    sb.Write("/v/t/moved", "data");
    ASSERT_EQ(VELMEARename(P("/v/s/new").c_str(), P("/v/t/moved").c_str(), -1, nullptr), 0);
    EXPECT_FALSE(sb.Exists("/v/s/@eaDir"));
    EXPECT_EQ(sb.List("/v/t/@eaDir"), (std::vector<std::string>{"moved", "moved@VelmEAStream", "moved@VelmResource"}));
}

// The result is minus the number of companions that stayed behind. A plain file named "@eaDir"
// blocks the resource, the stream and the per-file directory alike, which gives -3.
TEST_F(EaRemoveRename, EachCompanionThatFailsToMoveCounts)
{
    Companions("/v/s", "old");
    sb.Write("/v/t/@eaDir", "a file where the directory should be");
    EXPECT_EQ(VELMEARename(P("/v/s/old").c_str(), P("/v/t/new").c_str(), FS_TYPE_EXT3, nullptr), -3);
    EXPECT_TRUE(sb.Exists("/v/s/@eaDir/old@VelmEAStream"));

    sb.Write("/fat/b/a", "data");
    sb.Write("/fat/._a", "ad");
    sb.Write("/fat/@eaDir/a/VELM_THUMB", "t");
    sb.Write("/fat/b/@eaDir", "not a directory");
    // On FAT the "._a" file sits beside its data file and needs no "@eaDir", so it still moves;
    // only the per-file directory fails, which gives -1.
    EXPECT_EQ(VELMEARename(P("/fat/a").c_str(), P("/fat/b/a").c_str(), FS_TYPE_VFAT, nullptr), -1);
    EXPECT_EQ(sb.Read("/fat/b/._a"), "ad");
}

TEST_F(EaRemoveRename, FatRenamesReplaceTheNewCompanion)
{
    sb.Write("/fat/b", "renamed already");
    sb.Write("/fat/._a", "mine");
    sb.Write("/fat/._b", "theirs");
    ASSERT_EQ(VELMEARename(P("/fat/a").c_str(), P("/fat/b").c_str(), -1, nullptr), 0);
    EXPECT_EQ(sb.Read("/fat/._b"), "mine");
    EXPECT_FALSE(sb.Exists("/fat/._a"));
    // No companion: nothing moves, the index records still go.
    Records().clear();
    sb.Write("/fat/y", "renamed already");
    ASSERT_EQ(VELMEARename(P("/fat/x").c_str(), P("/fat/y").c_str(), -1, nullptr), 0);
    EXPECT_EQ(Records(), (std::vector<IndexRecord>{Media("/fat/y", 4, "/fat/x"), File("/fat/y", 4, "/fat/x")}));
    EXPECT_EQ(VELMEARename(P("/fat/x").c_str(), nullptr, -1, nullptr), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
}

}  // namespace

// The queues report through the log only: after a queue call made without a hook the
// caller's error record is the one it set, file text included.
TEST(EAIndexQueue, KeepsTheCallersErrorRecord)
{
    velmtest::Sandbox sb;
    // Without a hook the call takes the queue's own path, the one that could overwrite the
    // caller's error.
    VELMEAIndexHookSet(nullptr);
    static const char kFile[] = "shares/somewhere/a_caller_of_the_index_queues.cpp";
    for (int kind : {VELM_EA_INDEX_FILE, VELM_EA_INDEX_MEDIA}) {
        // Set afresh for each kind, so that damage done by the first queue cannot be mistaken for
        // the second's.
        VLIBCErrSetEx(0x1234, kFile, 7);
        velm::ea::IndexAdd(kind, "/volume1/share/file", nullptr, 0);
        EXPECT_EQ(VLIBCErrGet(), 0x1234) << kind;
        EXPECT_EQ(VLIBCErrFileGet(), kFile) << kind;
        EXPECT_EQ(VLIBCErrLineGet(), 7) << kind;
    }
}
