// Space records: the list, container types of disk lists, device sizes, and the build
// files of live and ended builders (real child processes).
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdarg.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "../ebox/ebox_fixture.hpp"
#include "openat_hook.hpp"
#include "sandbox.hpp"
#include "velm/space.h"
#include "vlib/error.h"

using velmtest::LogCapture;
using velmtest::Sandbox;

namespace {

// A null list is read as an empty one.
std::vector<std::string> Items(const VLIB_SZLIST *l)
{
    std::vector<std::string> out;
    for (int i = 0; l && i < l->nItem; ++i)
        out.push_back(VLIBCSzListGet(l, i));
    return out;
}

TEST(SpaceInfoList, PushAppendsAtTheTail)
{
    SPACE_INFO *a = VELMSpaceInfoAlloc(), *b = VELMSpaceInfoAlloc(), *c = VELMSpaceInfoAlloc();
    ASSERT_TRUE(a && b && c);
    SPACE_INFO stray;
    // An empty list takes the record with its link; a longer one clears it.
    a->pNext = &stray;
    SPACE_INFO *list = nullptr;
    ASSERT_EQ(VELMSpaceInfoPush(&list, a), 0);
    EXPECT_EQ(list, a);
    EXPECT_EQ(a->pNext, &stray);
    // Pushing to a list that is not empty walks the links to its tail. The stray link has to go
    // first, or the walk would continue into a record that was never initialised.
    a->pNext = nullptr;
    b->pNext = &stray;
    ASSERT_EQ(VELMSpaceInfoPush(&list, b), 0);
    EXPECT_EQ(b->pNext, nullptr);
    ASSERT_EQ(VELMSpaceInfoPush(&list, c), 0);
    EXPECT_EQ(a->pNext, b);
    EXPECT_EQ(b->pNext, c);
    VLIBCErrSet(0);
    EXPECT_EQ(VELMSpaceInfoPush(&list, nullptr), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
    EXPECT_EQ(VELMSpaceInfoPush(nullptr, c), -1);
    free(a);
    free(b);
    free(c);
}

class SpaceContainer : public eboxtest::EBoxTest {
protected:
    // Each port setting is a bit mask over the disk letters, with bit 0 for sda. 0x3 sets bits 0
    // and 1 (sda, sdb), 0xc sets bits 2 and 3 (sdc, sdd), and 0x10000 sets bit 16, which is sdq.
    void SetUp() override
    {
        EBoxTest::SetUp();
        Support();
        // sda-sdb internal, sdc-sdd eSATA with units behind them, sdq USB.
        sb.Write("/etc.defaults/velminfo.conf",
                 "internalportcfg=\"0x3\"\nesataportcfg=\"0xc\"\nusbportcfg=\"0x10000\"\n");
        Chip(4, "0x3726", "0", "ZM705", "/dev/sdda,/dev/sddb,/dev/sddc");
        Chip(5, "0x9705", "0", "ZT609", "/dev/sdc");
    }
};

TEST_F(SpaceContainer, TypeOfDiskLists)
{
    // A partition such as sddb3 counts as its disk. The pair sdda and sdc is cross without any
    // internal disk, because the two sit in different units, and sdc counts as an expansion disk
    // although it is on an eSATA port.
    const struct {
        std::vector<const char *> disks;
        int result, type, internal, ebox;
    } cases[] = {
        {{"/dev/sda", "/dev/sdb"}, 0, SPACE_CONTAINER_INTERNAL, 2, 0},
        {{"/dev/sda", "/dev/sdb", "/dev/sddb"}, 0, SPACE_CONTAINER_CROSS, 2, 1},
        {{"/dev/sdda", "/dev/sddb3"}, 0, SPACE_CONTAINER_EBOX, 0, 2},
        {{"/dev/sdda", "/dev/sdc"}, 0, SPACE_CONTAINER_CROSS, 0, 2},
        {{"/dev/sdq", "hda"}, -1, 0, 0, 0},
    };
    for (const auto &c : cases) {
        PVLIB_SZLIST list = VLIBCSzListAlloc(512);
        for (const char *d : c.disks)
            VLIBCSzListPush(&list, d);
        // The failing case expects zeros, so the output has to start out as zeros.
        SPACE_DISK_CONTAINER out = {0, 0, 0};
        EXPECT_EQ(VELMSpaceDiskListContainerType(list, &out), c.result) << c.disks[0];
        EXPECT_EQ(out.type, c.type) << c.disks[0];
        EXPECT_EQ(out.internalCount, c.internal) << c.disks[0];
        EXPECT_EQ(out.eboxCount, c.ebox) << c.disks[0];
        // A list whose type cannot be determined gives 0 here, not -1, and so does a null list
        // below.
        EXPECT_EQ(VELMSpaceIsCrossEBox(list), c.type == SPACE_CONTAINER_CROSS ? 1 : 0);
        VLIBCSzListFree(list);
    }
    SPACE_DISK_CONTAINER out;
    EXPECT_EQ(VELMSpaceDiskListContainerType(nullptr, &out), -1);
    EXPECT_EQ(VELMSpaceIsCrossEBox(nullptr), 0);
}

TEST(SpaceDeviceSize, SizeOfADeviceInBytes)
{
    Sandbox sb;
    // A plain file of 8192 bytes stands for the device, so its length is the expected size.
    sb.Write("/dev/md2", std::string(8192, 'x'));
    uint64_t size = 0;
    ASSERT_EQ(VELMSpaceDeviceSizeGet("/dev/md2", &size), 0);
    EXPECT_EQ(size, 8192u);
    VLIBCErrSet(0);
    EXPECT_EQ(VELMSpaceDeviceSizeGet("/dev/md3", &size), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_OPEN);
    EXPECT_EQ(VELMSpaceDeviceSizeGet(nullptr, &size), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
}

// A builder process that lives until the test lets it go.
class Builder {
public:
    // The child blocks on reading a pipe whose write end the parent holds. Closing that end makes
    // the read return 0, and the child leaves.
    Builder()
    {
        if (pipe(fds_) != 0)
            return;
        pid_ = fork();
        if (pid_ == 0) {
            char c;
            // The child has to drop its own copy of the write end, or its read would never see the
            // end of the pipe.
            close(fds_[1]);
            while (read(fds_[0], &c, 1) < 0) {
            }
            // _exit skips the exit handlers and buffered output inherited from the test process.
            _exit(0);
        }
        close(fds_[0]);
    }
    ~Builder() { End(); }
    // It may be called twice, so the destructor does nothing after an explicit End. A builder
    // created later inherits the write end of an earlier one, so the later one has to end first,
    // or the wait for the earlier one would hang.
    void End()
    {
        if (pid_ <= 0)
            return;
        close(fds_[1]);
        // Reaping matters: until it is waited for, an ended child still exists as a process entry
        // and its pid would look alive.
        waitpid(pid_, nullptr, 0);
        // The pid is kept so that Pid() can still name the files of an ended builder.
        ended_ = pid_;
        pid_ = 0;
    }
    int Pid() const { return pid_ > 0 ? pid_ : ended_; }

private:
    int fds_[2] = {-1, -1};
    pid_t pid_ = -1, ended_ = -1;
};

class SpaceBuildFiles : public ::testing::Test {
protected:
    std::string File(int pid, int seq)
    {
        return "/tmp/space/space_building_" + std::to_string(pid) + "_" + std::to_string(seq);
    }
    Sandbox sb;
};

TEST_F(SpaceBuildFiles, LiveBuildersAreReadAndEndedOnesDeleted)
{
    Builder live, gone;
    gone.End();
    sb.Write(File(live.Pid(), 1),
             "pid=" + std::to_string(live.Pid()) +
                 "\npath=/dev/vg1\nspace_type=4\ndevice_type=6\nstep=3\nbuild_task=15\n"
                 "is_add_spare=1\npool_path=/dev/vg1\nbuilding_devices=/dev/md2,/dev/md3\n"
                 "disks=/dev/sda,/dev/sdb,,/dev/sdc\nraid_level=4\nreuse_space_id=reuse_1\n"
                 "target_space_path=/dev/vg1/volume_1\n");
    sb.Write(File(live.Pid(), 2), "pid=" + std::to_string(live.Pid()) + "\npath=/dev/md4\n");
    sb.Write(File(live.Pid(), 3), "pid=" + std::to_string(live.Pid()) + "\npath=/dev/md5\n");
    // The file says pid=1, but its name carries the pid of the ended builder. It is deleted, so
    // the name decides whether a builder is alive.
    sb.Write(File(gone.Pid(), 7), "pid=1\npath=/dev/md9\n");
    // There is no number where the pid belongs, so the file is neither read as a build nor
    // deleted.
    sb.Write("/tmp/space/space_building_x_1", "pid=1\n");
    sb.Write("/tmp/space/space_mapping.xml", "<spaces/>\n");
    SPACE_BUILD *list = nullptr;
    ASSERT_EQ(VELMSpaceBuildFileGet(&list), 0);
    EXPECT_FALSE(sb.Exists(File(gone.Pid(), 7)));
    EXPECT_TRUE(sb.Exists("/tmp/space/space_building_x_1"));
    std::vector<int> seqs;
    SPACE_BUILD *first = nullptr;
    for (SPACE_BUILD *b = list; b; b = b->pNext) {
        seqs.push_back(b->seq);
        if (b->seq == 1)
            first = b;
    }
    // The order of the list depends on the order of the folder's entries, so the numbers are
    // sorted before they are compared.
    std::sort(seqs.begin(), seqs.end());
    EXPECT_EQ(seqs, (std::vector<int>{1, 2, 3}));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->pid, live.Pid());
    EXPECT_STREQ(first->szPath, "/dev/vg1");
    EXPECT_EQ(first->spaceType, 4);
    EXPECT_EQ(first->devType, 6);
    EXPECT_EQ(first->step, 3);
    EXPECT_EQ(first->buildTask, 15);
    EXPECT_EQ(first->isAddSpare, 1);
    EXPECT_EQ(first->raidLevel, 4);
    EXPECT_STREQ(first->szPoolPath, "/dev/vg1");
    EXPECT_STREQ(first->szReuseSpaceId, "reuse_1");
    EXPECT_STREQ(first->szTargetSpacePath, "/dev/vg1/volume_1");
    EXPECT_EQ(Items(first->pBuildingDevs), (std::vector<std::string>{"/dev/md2", "/dev/md3"}));
    // The empty item between the two commas in the file is dropped, which leaves three disks.
    EXPECT_EQ(Items(first->pDisks), (std::vector<std::string>{"/dev/sda", "/dev/sdb", "/dev/sdc"}));
    VELMSpaceBuildListFree(list);
}

TEST_F(SpaceBuildFiles, FilesThatAreNoBuildFilesArePassedOver)
{
    Builder live;
    const std::string pid = std::to_string(live.Pid());
    sb.Write(File(live.Pid(), 1), "pid=" + pid + "\npath=/dev/md2\n");
    sb.Write("/elsewhere", "pid=" + pid + "\npath=/dev/md7\n");
    // The link has a valid name for a live builder and points to valid content, so it is passed
    // over only for being a link. Its target must still exist afterwards.
    ASSERT_EQ(symlink(sb.Path("/elsewhere").c_str(), sb.Path(File(live.Pid(), 3)).c_str()), 0);
    sb.Mkdir(File(live.Pid(), 4));
    SPACE_BUILD *list = nullptr;
    ASSERT_EQ(VELMSpaceBuildFileGet(&list), 0);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->seq, 1);
    EXPECT_EQ(list->pNext, nullptr);
    EXPECT_TRUE(sb.Exists("/elsewhere"));
    // A second call on a list that is not empty is refused.
    EXPECT_EQ(VELMSpaceBuildFileGet(&list), -1);
    VELMSpaceBuildListFree(list);
    EXPECT_EQ(VELMSpaceBuildFileGet(nullptr), -1);
}

// A live builder's file that holds no key fails the reading and the enumeration: the space
// it builds would be missing and its disks would read as free.
TEST_F(SpaceBuildFiles, LiveBuildersFileWithoutKeysFailsTheCall)
{
    Builder live;
    sb.Write(File(live.Pid(), 1), "pid=" + std::to_string(live.Pid()) + "\npath=/dev/md2\n");
    sb.Write(File(live.Pid(), 2), "no keys here\n");
    SPACE_BUILD *list = nullptr;
    VLIBCErrSet(0);
    EXPECT_EQ(VELMSpaceBuildFileGet(&list), -1);
    // File 1 is readable, but its record is not handed out when another file fails the call.
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_NO_FILE);
    SPACE_FILTER all{};
    SPACE_INFO *spaces = nullptr;
    EXPECT_EQ(VELMSpaceInfoEnum(&all, &spaces), -1);
    EXPECT_EQ(spaces, nullptr);
    // Once its builder is gone the file is deleted and the call goes on.
    int pid = live.Pid();
    live.End();
    // The failed call left the list null, so it can be passed again. Both files now belong to an
    // ended builder, which leaves no build to report.
    EXPECT_EQ(VELMSpaceBuildFileGet(&list), 0);
    EXPECT_EQ(list, nullptr);
    EXPECT_FALSE(sb.Exists(File(pid, 2)));
}

// A live builder's file that cannot be opened (an I/O error) is no file passed over: the
// space it builds would be missing and its disks would read as free.
TEST_F(SpaceBuildFiles, LiveBuildersFileThatCannotBeOpenedFailsTheCall)
{
    Builder live;
    const std::string name = "space_building_" + std::to_string(live.Pid()) + "_1";
    sb.Write("/tmp/space/" + name, "pid=" + std::to_string(live.Pid()) + "\npath=/dev/md2\n");
    SPACE_BUILD *list = nullptr;
    // The hook returns EIO for this one name and 0 for all others, which lets their opens go
    // ahead.
    velmtest::gBeforeOpenat = [&](velmtest::OpenatFn, int, const char *szName, int) {
        return name == szName ? EIO : 0;
    };
    const int rc = VELMSpaceBuildFileGet(&list);
    // The hook is global and refers to locals of this test, so it is removed before anything else
    // runs. The second call below then shows that the failure did not delete the file.
    velmtest::gBeforeOpenat = nullptr;
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(list, nullptr);
    VELMSpaceBuildListFree(list);
    list = nullptr;
    ASSERT_EQ(VELMSpaceBuildFileGet(&list), 0);
    EXPECT_NE(list, nullptr);
    VELMSpaceBuildListFree(list);
}

TEST_F(SpaceBuildFiles, NoFolderIsNoBuild)
{
    // Without a build folder the call succeeds with an empty list, unlike an existing file that
    // cannot be opened.
    SPACE_BUILD *list = nullptr;
    EXPECT_EQ(VELMSpaceBuildFileGet(&list), 0);
    EXPECT_EQ(list, nullptr);
}

TEST(SpaceBuildList, InsertGoesRightAfterTheHead)
{
    SPACE_BUILD *a = VELMSpaceBuildFileObjectAlloc(), *b = VELMSpaceBuildFileObjectAlloc(),
                *c = VELMSpaceBuildFileObjectAlloc();
    ASSERT_TRUE(a && b && c);
    ASSERT_NE(a->pBuildingDevs, nullptr);
    ASSERT_NE(a->pDisks, nullptr);
    SPACE_BUILD *list = nullptr;
    VELMSpaceBuildInsert(&list, a);
    VELMSpaceBuildInsert(&list, b);
    VELMSpaceBuildInsert(&list, c);
    // After the first insert the list is a, then a b, then a c b. The head never changes, as with
    // the RAID action list.
    EXPECT_EQ(list, a);
    EXPECT_EQ(a->pNext, c);
    EXPECT_EQ(c->pNext, b);
    EXPECT_EQ(b->pNext, nullptr);
    VELMSpaceBuildListFree(list);
    VELMSpaceBuildListFree(nullptr);
}

}  // namespace
