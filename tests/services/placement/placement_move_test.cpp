// Placing a service's data on a volume: creating it, linking it, moving it from the
// volume it is linked to (hidden folders through the share move, database folders through
// "@tmp"), and every failure leaving the data whole at its old place with the old link.
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "cut_sweep.hpp"
#include "placement_fixture.hpp"
#include "powercut.hpp"
#include "planted.hpp"
#include "sized_mount.hpp"

// Lets a test fail the sync, and the rename too, in one folder (by its inode; 0: none).
static ino_t gFailIn = 0;
static bool gFailRenameIn = false;
static bool InFailingFolder(int fd)
{
    struct stat st;
    return gFailIn != 0 && fstat(fd, &st) == 0 && st.st_ino == gFailIn;
}
extern "C" int fsync(int fd)
{
    if (InFailingFolder(fd)) {
        errno = EIO;
        return -1;
    }
    using FsyncFn = int (*)(int);
    static FsyncFn real = (FsyncFn)dlsym(RTLD_NEXT, "fsync");
    return real(fd);
}
extern "C" int renameat(int fromDir, const char *szFrom, int toDir, const char *szTo) noexcept
{
    if (gFailRenameIn && InFailingFolder(toDir)) {
        errno = EIO;
        return -1;
    }
    using RenameatFn = int (*)(int, const char *, int, const char *);
    static RenameatFn real = (RenameatFn)dlsym(RTLD_NEXT, "renameat");
    return real(fromDir, szFrom, toDir, szTo);
}

namespace {

namespace fs = std::filesystem;
using placementtest::Placement;
using velmtest::ShareTemplate;

/* On a USB volume the root is the share folder users write. */
constexpr const char kUsbShare[] = "/volumeUSB1/usbshare";
/* A user's link at a component of a service's data path. */
const struct {
    int id;
    const char *planted, *dataPath;
} kPlantedLinks[] = {
    {VELM_SERVICE_DOWNLOAD, "/@download", "/@download"},
    {VELM_SERVICE_MYSQL, "/@database", "/@database/mysql"},
    {VELM_SERVICE_MYSQL, "/@database/mysql", "/@database/mysql"},
};

class Place : public Placement {
protected:
    ~Place() override
    {
        if (sized_)
            umount2(box.Path("/volume2").c_str(), MNT_DETACH);
    }
    /* /volume2 as a tmpfs of kb kilobytes; false when this machine cannot mount one. */
    bool SizedVolume2(unsigned long kb)
    {
        if (geteuid() != 0)
            return false;
        return velmtest::MountSizedTmpfs(box.Path("/volume2"), kb, &sized_);
    }
    void ReadOnlyVolume2()
    {
        ASSERT_EQ(mount(nullptr, box.Path("/volume2").c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
    }
    /* The record as the library reads it. */
    VELM_SERVICE_INFO Info(int id)
    {
        VELM_SERVICE_INFO info{};
        EXPECT_GE(VELMServiceSettingGet(id, &info), 0);
        return info;
    }

    /* The USB volume's share folder afresh, with a user's link to root's /etc/keep at rel
     * below it; the link's own path. */
    std::string PlantedUsb(const char *rel)
    {
        fs::remove_all(box.Path(kUsbShare));
        box.Mkdir(std::string(kUsbShare) + "/@database");
        const std::string planted = std::string(kUsbShare) + rel;
        fs::remove_all(box.Path(planted));
        fs::create_symlink(box.Path("/etc/keep"), box.Path(planted));
        return planted;
    }

    bool sized_ = false;
};

TEST_F(Place, HiddenFolderMovesToTheNewVolumeAndTheLinkFollows)
{
    Fill("/volume1/@download");
    Link(VELM_SERVICE_DOWNLOAD, "/volume1/@download");
    ASSERT_EQ(VELMServiceSet(VELM_SERVICE_DOWNLOAD, "/volume2"), 0) << std::hex << VLIBCErrGet() << log.All();
    EXPECT_TRUE(Whole("/volume2/@download"));
    EXPECT_FALSE(box.Exists("/volume1/@download"));
    EXPECT_FALSE(box.Exists("/volume2/@tmp/@download"));
    EXPECT_EQ(LinkOf(VELM_SERVICE_DOWNLOAD), "/volume2/@download");
}

TEST_F(Place, DatabaseFolderMovesThroughTmpAndTheLinkFollows)
{
    Fill("/volume1/@database/mysql");
    chmod(box.Path("/volume1/@database/mysql").c_str(), 0700);
    box.Write("/volume2/@tmp/mysql/left", "from a move that was cut off");
    Link(VELM_SERVICE_MYSQL, "/volume1/@database/mysql");
    ASSERT_EQ(VELMServiceSet(VELM_SERVICE_MYSQL, "/volume2"), 0) << std::hex << VLIBCErrGet() << log.All();
    EXPECT_TRUE(Whole("/volume2/@database/mysql"));
    struct stat st;
    ASSERT_EQ(stat(box.Path("/volume2/@database/mysql").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u) << "copied with its mode";
    EXPECT_FALSE(box.Exists("/volume1/@database/mysql"));
    EXPECT_FALSE(box.Exists("/volume2/@database/mysql/left")) << "an old staged copy is dropped first";
    EXPECT_TRUE(box.List("/volume2/@tmp").empty());
    EXPECT_EQ(LinkOf(VELM_SERVICE_MYSQL), "/volume2/@database/mysql");
}

TEST_F(Place, HiddenFolderMovesOntoAUsbVolumeThroughItsStagingFolder)
{
    box.Mkdir("/volumeUSB1/usbshare");
    Fill("/volume1/@download");
    Link(VELM_SERVICE_DOWNLOAD, "/volume1/@download");
    ASSERT_EQ(VELMServiceSet(VELM_SERVICE_DOWNLOAD, "/volumeUSB1/usbshare"), 0) << std::hex << VLIBCErrGet()
                                                                                << log.All();
    EXPECT_TRUE(Whole("/volumeUSB1/usbshare/@download"));
    EXPECT_FALSE(box.Exists("/volume1/@download"));
    EXPECT_FALSE(box.Exists("/volumeUSB1/usbshare/@tmp/@download"));
    EXPECT_EQ(LinkOf(VELM_SERVICE_DOWNLOAD), "/volumeUSB1/usbshare/@download");
    VELM_SERVICE_INFO info;
    EXPECT_EQ(VELMServiceSettingGet(VELM_SERVICE_DOWNLOAD, &info), 1);
    EXPECT_EQ(info.externalVolume, 1);
}

TEST_F(Place, SameVolumeMovesNothingAndKeepsTheLink)
{
    Fill("/volume1/@download");
    Link(VELM_SERVICE_DOWNLOAD, "/volume1/@download");
    struct stat before, after;
    ASSERT_EQ(lstat(box.Path("/var/services/download").c_str(), &before), 0);
    ASSERT_EQ(VELMServiceSet(VELM_SERVICE_DOWNLOAD, "/volume1"), 0);
    ASSERT_EQ(lstat(box.Path("/var/services/download").c_str(), &after), 0);
    EXPECT_EQ(before.st_ino, after.st_ino) << "the link stays";
    EXPECT_TRUE(Whole("/volume1/@download"));
    EXPECT_TRUE(fakes.Calls("/usr/velm/bin/velmacltool").empty()) << "no copy";
}

TEST_F(Place, UnlinkedServiceGetsItsFolderAndLink)
{
    // A link whose folder is gone counts as no link: the folder is made again.
    Link(VELM_SERVICE_DOWNLOAD, "/volume2/@download");
    ASSERT_EQ(VELMServiceSet(VELM_SERVICE_DOWNLOAD, "/volume2"), 0) << std::hex << VLIBCErrGet();
    EXPECT_TRUE(IsDir("/volume2/@download"));
    EXPECT_EQ(LinkOf(VELM_SERVICE_DOWNLOAD), "/volume2/@download");
    std::filesystem::remove(box.Path("/var/services/mysql"));
    ASSERT_EQ(VELMServiceSet(VELM_SERVICE_MYSQL, "/volume1"), 0) << std::hex << VLIBCErrGet();
    EXPECT_TRUE(IsDir("/volume1/@database/mysql"));
    EXPECT_EQ(LinkOf(VELM_SERVICE_MYSQL), "/volume1/@database/mysql");
}

TEST_F(Place, SharedFolderIsCreatedOnlyWhenTheDatabaseLacksIt)
{
    ASSERT_EQ(SetAndDump(ShareTemplate("Photo", "/volume1/Photo")), 0);
    box.Mkdir("/volume1/Photo");
    ASSERT_EQ(VELMServiceSet(VELM_SERVICE_PHOTO, "/volume1"), 0) << std::hex << VLIBCErrGet();
    EXPECT_EQ(LinkOf(VELM_SERVICE_PHOTO), "/volume1/Photo") << "named as the database spells it";
    EXPECT_FALSE(Reloaded()) << "no share created";
    EXPECT_EQ(Enum(VELM_SHARE_ENUM_ALL), (std::vector<std::string>{"Photo"}));

    box.Mkdir("/volume2/video");  // a folder without its share: the share is made
    ASSERT_EQ(VELMServiceSet(VELM_SERVICE_VIDEO, "/volume2"), 0) << std::hex << VLIBCErrGet();
    velmtest::ShareHolder s;
    s.p = Get("video");
    ASSERT_NE(s.p, nullptr);
    EXPECT_STREQ(s.p->szPath, "/volume2/video");
    EXPECT_STREQ(s.p->szComment, "System default shared folder");
    EXPECT_TRUE(Reloaded());
    EXPECT_EQ(LinkOf(VELM_SERVICE_VIDEO), "/volume2/video");
}

TEST_F(Place, DatabaseMoveWithoutOldDataMakesTheNewFolder)
{
    VELM_SERVICE_INFO mysql = Row(VELM_SERVICE_MYSQL);
    snprintf(mysql.szVolume, sizeof(mysql.szVolume), "/volume1");
    ASSERT_EQ(VELMServiceVolumeChange(&mysql, "/volume2"), 0) << std::hex << VLIBCErrGet();
    EXPECT_TRUE(IsDir("/volume2/@database/mysql"));
    EXPECT_TRUE(box.List("/volume2/@database/mysql").empty());
    EXPECT_FALSE(box.Exists("/volume2/@tmp")) << "nothing copied";
    VELM_SERVICE_INFO photo = Row(VELM_SERVICE_PHOTO);
    EXPECT_EQ(VELMServiceVolumeChange(&photo, "/volume2"), 0) << "shared folders move with their share";
}

TEST_F(Place, OldCopyStaysOnAReadOnlyOldVolume)
{
    Fill("/volume1/@database/mysql");
    Link(VELM_SERVICE_MYSQL, "/volume1/@database/mysql");
    Mounts("ro", "rw");
    ASSERT_EQ(VELMServiceSet(VELM_SERVICE_MYSQL, "/volume2"), 0) << std::hex << VLIBCErrGet();
    EXPECT_TRUE(Whole("/volume2/@database/mysql"));
    EXPECT_TRUE(Whole("/volume1/@database/mysql"));
    EXPECT_EQ(LinkOf(VELM_SERVICE_MYSQL), "/volume2/@database/mysql");
}

TEST_F(Place, NoRoomOnTheNewVolumeCopiesNothing)
{
    if (!SizedVolume2(64))
        GTEST_SKIP() << "no tmpfs of a given size can be mounted here";
    for (int id : {VELM_SERVICE_DOWNLOAD, VELM_SERVICE_MYSQL}) {
        VELM_SERVICE_INFO row = Row(id);
        std::string folder = std::string("/volume1/") + (id == VELM_SERVICE_MYSQL ? "@database/mysql" : "@download");
        Fill(folder);
        Link(id, folder);
        EXPECT_EQ(VELMServiceSet(id, "/volume2"), -1) << row.szName;
        EXPECT_EQ(VLIBCErrGet(), 0x2500) << row.szName;
        EXPECT_TRUE(Whole(folder)) << row.szName;
        EXPECT_EQ(LinkOf(id), folder) << row.szName;
    }
    EXPECT_FALSE(box.Exists("/volume2/@tmp"));
    EXPECT_TRUE(log.Contains("Failed to get check free space. [Volume /volume2]")) << log.All();
}

TEST_F(Place, FullNewVolumeLeavesTheDataWholeAtItsPlace)
{
    // The bytes fit the room test, the pages of the files do not fit the volume.
    if (!SizedVolume2(64))
        GTEST_SKIP() << "no tmpfs of a given size can be mounted here";
    for (int id : {VELM_SERVICE_DOWNLOAD, VELM_SERVICE_MYSQL}) {
        VELM_SERVICE_INFO row = Row(id);
        std::string folder = std::string("/volume1/") + (id == VELM_SERVICE_MYSQL ? "@database/mysql" : "@download");
        for (int i = 0; i < 10; ++i)
            box.Write(folder + "/f" + std::to_string(i), std::string(4097, 'x'));
        Link(id, folder);
        EXPECT_EQ(VELMServiceSet(id, "/volume2"), -1) << row.szName;
        EXPECT_EQ(box.List(folder).size(), 10u) << row.szName;
        EXPECT_EQ(box.Read(folder + "/f9"), std::string(4097, 'x')) << row.szName;
        EXPECT_EQ(LinkOf(id), folder) << row.szName;
        EXPECT_FALSE(box.Exists("/volume2/@tmp/" + std::string(id == VELM_SERVICE_MYSQL ? "mysql" : "@download")));
    }
    EXPECT_TRUE(log.Contains("Execute [cp -a /volume1/@database/mysql /volume2/@tmp/mysql] failed")) << log.All();
}

TEST_F(Place, ReadOnlyNewVolumeLeavesTheDataWholeAtItsPlace)
{
    if (!SizedVolume2(1024))
        GTEST_SKIP() << "no tmpfs can be mounted here";
    ReadOnlyVolume2();
    for (int id : {VELM_SERVICE_DOWNLOAD, VELM_SERVICE_MYSQL}) {
        std::string folder = std::string("/volume1/") + (id == VELM_SERVICE_MYSQL ? "@database/mysql" : "@download");
        Fill(folder);
        Link(id, folder);
        EXPECT_EQ(VELMServiceSet(id, "/volume2"), -1);
        EXPECT_TRUE(Whole(folder));
        EXPECT_EQ(LinkOf(id), folder);
    }
    EXPECT_TRUE(box.List("/volume2").empty());
}

TEST_F(Place, RenameOntoAFolderWithDataFailsAndKeepsBoth)
{
    Fill("/volume1/@database/mysql");
    box.Write("/volume2/@database/mysql/stale", "other data");
    VELM_SERVICE_INFO mysql = Info(VELM_SERVICE_MYSQL);
    snprintf(mysql.szVolume, sizeof(mysql.szVolume), "/volume1");
    EXPECT_EQ(VELMServiceVolumeChange(&mysql, "/volume2"), -1);
    EXPECT_TRUE(Whole("/volume1/@database/mysql"));
    EXPECT_EQ(box.Read("/volume2/@database/mysql/stale"), "other data");
    EXPECT_TRUE(box.List("/volume2/@tmp").empty()) << "the staged copy is dropped";
    EXPECT_TRUE(log.Contains("change database volume from /volume1 to /volume2/@database/mysql failed."))
        << log.All();
}

TEST_F(Place, AFailedCopyOrRemovalSaysWhichFailed)
{
    struct {
        const char *tool;
        int code;
    } cases[] = {{"/bin/cp", 0x3B00}, {"/bin/rm", 0x3900}};
    Fill("/volume1/@database/mysql");
    VELM_SERVICE_INFO mysql = Info(VELM_SERVICE_MYSQL);
    snprintf(mysql.szVolume, sizeof(mysql.szVolume), "/volume1");
    for (const auto &c : cases) {
        fakes.Install(c.tool, {{"*", "", 1}});
        VLIBCErrSet(0);
        EXPECT_EQ(VELMServiceVolumeChange(&mysql, "/volume2"), -1) << c.tool;
        EXPECT_EQ(VLIBCErrGet(), c.code) << c.tool;
        EXPECT_TRUE(Whole("/volume1/@database/mysql")) << c.tool;
        box.LinkTool(c.tool, c.tool + strlen("/bin/"));
    }
}

TEST_F(Place, AnAclToolFailureDoesNotLoseTheMove)
{
    fakes.Install("/usr/velm/bin/velmacltool", {{"*", "", 1}});
    Fill("/volume1/@download");
    Link(VELM_SERVICE_DOWNLOAD, "/volume1/@download");
    EXPECT_EQ(VELMServiceSet(VELM_SERVICE_DOWNLOAD, "/volume2"), 0);
    EXPECT_TRUE(Whole("/volume2/@download"));
    EXPECT_EQ(LinkOf(VELM_SERVICE_DOWNLOAD), "/volume2/@download");
    EXPECT_EQ(fakes.CallLines("/usr/velm/bin/velmacltool").size(), 1u);
}

TEST_F(Place, ALinkedTmpFolderIsNeverFollowed)
{
    box.Write("/elsewhere/mysql/keep", "keep");
    std::filesystem::create_symlink(box.Path("/elsewhere"), box.Path("/volume2/@tmp"));
    Fill("/volume1/@database/mysql");
    Link(VELM_SERVICE_MYSQL, "/volume1/@database/mysql");
    EXPECT_EQ(VELMServiceSet(VELM_SERVICE_MYSQL, "/volume2"), -1);
    EXPECT_EQ(box.Read("/elsewhere/mysql/keep"), "keep");
    EXPECT_TRUE(Whole("/volume1/@database/mysql"));
}

/* "@tmp" is open to everyone: a link or another user's folder at the staging name, or a
 * link swapped in and out while the database moves, never takes the copy or the move
 * outside; the data ends whole at its new place or, refused, at its old one. */
TEST_F(Place, AStagingNamePlantedInTheSharedTmpNeverLeadsOutside)
{
    box.Write("/elsewhere/keep", "keep");
    const velmtest::HostFileState outside = velmtest::StateOf(box.Path("/elsewhere/keep"));
    box.Mkdir("/volume2/@tmp");
    ASSERT_EQ(chmod(box.Path("/volume2/@tmp").c_str(), 0777), 0);
    const std::string staging = box.Path("/volume2/@tmp/mysql");
    struct Case {
        const char *what;
        std::function<bool()> plant;
        bool swap;
    } cases[] = {
        {"a link to a folder outside", [&] { return symlink(box.Path("/elsewhere").c_str(), staging.c_str()) == 0; },
         false},
        {"another user's folder",
         [&] { return mkdir(staging.c_str(), 0777) == 0 && velmtest::WriteNew(staging + "/theirs", "x"); }, false},
        {"a link swapped in and out", [&] { return mkdir(staging.c_str(), 0777) == 0; }, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(box.Path("/volume2/@database"));
        std::filesystem::remove_all(staging);
        Fill("/volume1/@database/mysql");
        Link(VELM_SERVICE_MYSQL, "/volume1/@database/mysql");
        velmtest::PlantAsOther(c.plant);
        int rc;
        {
            std::unique_ptr<velmtest::SwapLoop> swap(c.swap ? new velmtest::SwapLoop(staging, box.Path("/elsewhere"))
                                                            : nullptr);
            rc = VELMServiceSet(VELM_SERVICE_MYSQL, "/volume2");
        }
        EXPECT_EQ(velmtest::StateOf(box.Path("/elsewhere/keep")), outside);
        EXPECT_EQ(box.List("/elsewhere"), std::vector<std::string>{"keep"});
        struct stat st;
        if (rc == 0) {
            EXPECT_TRUE(Whole("/volume2/@database/mysql"));
            ASSERT_EQ(lstat(box.Path("/volume2/@database/mysql").c_str(), &st), 0);
            EXPECT_TRUE(S_ISDIR(st.st_mode));
        } else {
            EXPECT_TRUE(Whole("/volume1/@database/mysql")) << log.All();
            EXPECT_FALSE(lstat(box.Path("/volume2/@database/mysql").c_str(), &st) == 0 && S_ISLNK(st.st_mode));
        }
        if (!c.swap)
            EXPECT_EQ(rc, 0) << std::hex << VLIBCErrGet() << log.All();
    }
}

TEST_F(Place, BadVolumesChangeNothing)
{
    Fill("/volume1/@download");
    Link(VELM_SERVICE_DOWNLOAD, "/volume1/@download");
    const char *bad[] = {nullptr, "", "/volume2/", "/volume2/x", "/volume1/..", "/etc", "volume2"};
    for (const char *vol : bad) {
        VLIBCErrSet(0);
        EXPECT_EQ(VELMServiceSet(VELM_SERVICE_DOWNLOAD, vol), -1) << (vol ? vol : "null");
        EXPECT_EQ(VLIBCErrGet(), 0x0D00) << (vol ? vol : "null");
    }
    for (int id : {0, 12}) {
        VLIBCErrSet(0);
        EXPECT_EQ(VELMServiceSet(id, "/volume2"), -1);
        EXPECT_EQ(VLIBCErrGet(), 0x0D00);
    }
    EXPECT_TRUE(Whole("/volume1/@download"));
    EXPECT_EQ(LinkOf(VELM_SERVICE_DOWNLOAD), "/volume1/@download");
    EXPECT_TRUE(box.List("/volume2").empty());
    EXPECT_TRUE(log.Contains("Invaild Argument (0 != *szVolPath)")) << log.All();
}

TEST_F(Place, ALinkTargetThatDoesNotFitIsRefusedNeverCut)
{
    // 47 characters of volume and "/@surveillance" make 61.
    const char *vol = "/volumeUSB123456789/usbshare123456789-123456789";
    VLIBCErrSet(0);
    EXPECT_EQ(VELMServiceSet(VELM_SERVICE_SURVEILLANCE, vol), -1);
    EXPECT_EQ(VLIBCErrGet(), 0xC300);
    EXPECT_EQ(LinkOf(VELM_SERVICE_SURVEILLANCE), "");
    EXPECT_EQ(Enum(VELM_SHARE_ENUM_ALL), (std::vector<std::string>{}));
}

TEST_F(Place, VolumeChangeRefusesBadRecords)
{
    VELM_SERVICE_INFO mysql = Row(VELM_SERVICE_MYSQL);
    snprintf(mysql.szVolume, sizeof(mysql.szVolume), "/volume1");
    struct Case {
        const char *what, *oldVol, *newVol;
        int kind;
    } cases[] = {{"no new volume", "/volume1", nullptr, 2}, {"empty new volume", "/volume1", "", 2},
                 {"no old volume", "", "/volume2", 2},      {"old volume not a root", "/volume1/..", "/volume2", 2},
                 {"new volume not a root", "/volume1", "/volume2/@tmp", 2}, {"unknown kind", "/volume1", "/volume2", 5}};
    for (const Case &c : cases) {
        VELM_SERVICE_INFO info = mysql;
        snprintf(info.szVolume, sizeof(info.szVolume), "%s", c.oldVol);
        info.dataKind = c.kind;
        VLIBCErrSet(0);
        EXPECT_EQ(VELMServiceVolumeChange(&info, c.newVol), -1) << c.what;
        EXPECT_EQ(VLIBCErrGet(), 0x0D00) << c.what;
    }
    EXPECT_EQ(VELMServiceVolumeChange(nullptr, "/volume2"), -1);
    EXPECT_TRUE(box.List("/volume2").empty());
}

TEST_F(Place, ApplyUsesTheLinkedVolumeOrChoosesOne)
{
    Fill("/volume2/@download");
    Link(VELM_SERVICE_DOWNLOAD, "/volume2/@download");
    ASSERT_EQ(VELMServiceVolumeApply(VELM_SERVICE_DOWNLOAD), 0);
    EXPECT_TRUE(Whole("/volume2/@download"));
    EXPECT_EQ(LinkOf(VELM_SERVICE_DOWNLOAD), "/volume2/@download");

    Fill("/volume2/@database/mysql");
    ASSERT_EQ(VELMServiceVolumeApply(VELM_SERVICE_MYSQL), 0) << "no link: the volume holding the data";
    EXPECT_EQ(LinkOf(VELM_SERVICE_MYSQL), "/volume2/@database/mysql");
    EXPECT_TRUE(Whole("/volume2/@database/mysql"));

    ASSERT_EQ(VELMServiceShareVolumeApply("printer"), 0) << "no data anywhere: the first volume";
    EXPECT_EQ(LinkOf(VELM_SERVICE_PRINTER), "/volume1/@spool");
    EXPECT_TRUE(IsDir("/volume1/@spool"));

    Mounts("ro", "ro");
    EXPECT_EQ(VELMServiceVolumeApply(VELM_SERVICE_PGSQL), -1);
    EXPECT_EQ(VLIBCErrGet(), 0x8300);
    EXPECT_EQ(LinkOf(VELM_SERVICE_PGSQL), "");
}

TEST_F(Place, ShareNamesOfServicesOnly)
{
    VLIBCErrSet(0);
    EXPECT_EQ(VELMServiceShareVolumeApply("Printer"), -1) << "names compare exactly";
    EXPECT_EQ(VELMServiceShareVolumeApply("docs"), -1);
    EXPECT_EQ(VLIBCErrGet(), 0) << "no error code for a name that is no service's";
    EXPECT_EQ(VELMServiceShareVolumeApply(nullptr), -1);
    EXPECT_EQ(VLIBCErrGet(), 0x0D00);
    EXPECT_TRUE(box.List("/volume1").empty());
}

}  // namespace

namespace {

/* A service linked to an empty folder on /volume2 (made while /volume1 was away) is set back
 * to /volume1, whose folder holds the real data: the move never deletes it, it is refused
 * and both folders stay, the link too. */
TEST_F(Place, AMoveOntoAFolderWithDataIsRefusedAndKeepsBoth)
{
    Fill("/volume1/@download");
    box.Write("/volume2/@download/newer.txt", "written after the link moved");
    Link(VELM_SERVICE_DOWNLOAD, "/volume2/@download");
    EXPECT_EQ(VELMServiceSet(VELM_SERVICE_DOWNLOAD, "/volume1"), -1);
    EXPECT_TRUE(Whole("/volume1/@download"));
    EXPECT_EQ(box.Read("/volume2/@download/newer.txt"), "written after the link moved");
    EXPECT_EQ(LinkOf(VELM_SERVICE_DOWNLOAD), "/volume2/@download");
    EXPECT_FALSE(box.Exists("/volume1/@tmp/@download"));

    /* An empty folder there is no data: the move replaces it. */
    fs::remove_all(box.Path("/volume1/@download"));
    box.Mkdir("/volume1/@download");
    ASSERT_EQ(VELMServiceSet(VELM_SERVICE_DOWNLOAD, "/volume1"), 0) << log.All();
    EXPECT_EQ(box.Read("/volume1/@download/newer.txt"), "written after the link moved");
    EXPECT_FALSE(box.Exists("/volume2/@download"));
    EXPECT_EQ(LinkOf(VELM_SERVICE_DOWNLOAD), "/volume1/@download");
}

/* The record's index of the nth removal (from 0) of a path below the folder (a host path),
 * or its size when there is none. */
size_t RemovalBelow(const std::string &record, const std::string &folder, size_t nth = 0)
{
    size_t index = 0, pos = 0;
    while (pos < record.size()) {
        size_t nl = record.find('\n', pos);
        const std::string line = record.substr(pos, nl - pos);
        if (line.rfind("R\t", 0) == 0) {
            // R dev parent path what
            size_t a = line.find('\t', 2), b = line.find('\t', a + 1);
            if ((line.compare(a + 1, folder.size(), folder) == 0 || line.compare(b + 1, folder.size(), folder) == 0) &&
                nth-- == 0)
                return index;
        }
        ++index;
        pos = nl == std::string::npos ? record.size() : nl + 1;
    }
    return index;
}

/* The moves the power-cut tests cut: a hidden folder and a database folder to another volume,
 * and a hidden folder to a USB volume's share folder. */
struct CutMove {
    int id;
    const char *oldPath, *volume, *newPath;
};
const CutMove kCutMoves[] = {
    {VELM_SERVICE_DOWNLOAD, "/volume1/@download", "/volume2", "/volume2/@download"},
    {VELM_SERVICE_MYSQL, "/volume1/@database/mysql", "/volume2", "/volume2/@database/mysql"},
    {VELM_SERVICE_DOWNLOAD, "/volume2/@download", "/volumeUSB1/usbshare", "/volumeUSB1/usbshare/@download"},
};

/* A power cut just before the move removes the old data: the new tree is already durable,
 * names and bytes, so the data stands whole at one place at least. */
TEST_F(Place, TheNewTreeIsDurableBeforeTheOldOneGoes)
{
    box.Mkdir("/volumeUSB1/usbshare");
    for (const auto &c : kCutMoves) {
        SCOPED_TRACE(c.newPath);
        fs::remove_all(box.Path(c.oldPath));
        Fill(c.oldPath);
        Link(c.id, c.oldPath);
        velmtest::PowerCut power(box.Path("/.powercut"), {});
        std::vector<std::string> env = power.Env();
        env.push_back("VELM_ROOT=" + box.Root());
        ASSERT_EQ(velmtest::RunWithEnv({VELM_RUN_ROAD, "0", "service-set", std::to_string(c.id), c.volume}, env), 0);
        ASSERT_FALSE(box.Exists(c.oldPath));
        const std::string record = velmtest::ReadHostFile(box.Path("/.powercut/record"));
        const size_t k = RemovalBelow(record, box.Path(c.oldPath));
        ASSERT_LT(k, (size_t)std::count(record.begin(), record.end(), '\n')) << "the old data is removed";
        velmtest::CutBefore(box.Path("/.powercut"), k);
        power.Cut();
        EXPECT_TRUE(Whole(c.oldPath));
        EXPECT_TRUE(Whole(c.newPath)) << "the new copy was durable before the old one went";
    }
}

/* A power cut while the old copy is half removed: the link already names the whole new copy
 * (renewed, durably, before the old one went), and a retry on the new volume and the apply
 * both find the move done and keep it. */
TEST_F(Place, ACutWhileTheOldCopyGoesLeavesTheLinkOnTheWholeNewCopy)
{
    box.Mkdir("/volumeUSB1/usbshare");
    for (const auto &c : kCutMoves) {
        SCOPED_TRACE(c.newPath);
        for (const char *path : {c.oldPath, c.newPath})
            fs::remove_all(box.Path(path));
        Fill(c.oldPath);
        ASSERT_EQ(chmod(box.Path(c.oldPath).c_str(), 0750), 0);
        Link(c.id, c.oldPath);
        velmtest::PowerCut power(box.Path("/.powercut"), {});
        std::vector<std::string> env = power.Env();
        env.push_back("VELM_ROOT=" + box.Root());
        ASSERT_EQ(velmtest::RunWithEnv({VELM_RUN_ROAD, "0", "service-set", std::to_string(c.id), c.volume}, env), 0);
        const std::string record = velmtest::ReadHostFile(box.Path("/.powercut/record"));
        const size_t k = RemovalBelow(record, box.Path(c.oldPath), 1);
        ASSERT_LT(k, (size_t)std::count(record.begin(), record.end(), '\n')) << "the old data is removed";
        velmtest::CutBefore(box.Path("/.powercut"), k);
        power.Cut();
        EXPECT_EQ(LinkOf(c.id), c.newPath);
        EXPECT_TRUE(Whole(c.newPath));
        struct stat st;
        ASSERT_EQ(stat(box.Path(c.newPath).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0750u) << "the folder keeps its mode";
        EXPECT_EQ(VELMServiceSet(c.id, c.volume), 0) << std::hex << VLIBCErrGet() << log.All();
        EXPECT_EQ(VELMServiceVolumeApply(c.id), 0) << std::hex << VLIBCErrGet() << log.All();
        EXPECT_EQ(LinkOf(c.id), c.newPath);
        EXPECT_TRUE(Whole(c.newPath));
    }
}

/* On a USB volume the root is the share folder users write: a link a user made at any
 * component of a service's data path is never taken for the data folder. The service is
 * neither placed nor linked through it, its link through it reads as not linked (the apply
 * places the data anew on a volume of its own), and nothing outside is touched. */
TEST_F(Place, ALinkAtAnyComponentOfADataPathOnAVolumeUsersWriteIsRefused)
{
    box.Write("/etc/keep/mysql/x", "root's");
    for (const auto &c : kPlantedLinks) {
        SCOPED_TRACE(c.planted);
        fs::remove(box.Path(gServiceInfoTable[c.id].szLinkPath));
        const std::string planted = box.Path(PlantedUsb(c.planted));
        const std::string usb = kUsbShare;
        const std::string data = usb + c.dataPath;
        VLIBCErrSet(0);
        EXPECT_EQ(VELMServiceSet(c.id, usb.c_str()), -1);
        EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_ACCESS);
        EXPECT_EQ(VELMServiceLinkSet(c.id, data.c_str()), -1);
        EXPECT_FALSE(fs::is_symlink(box.Path(gServiceInfoTable[c.id].szLinkPath)));
        Link(c.id, data);
        VELM_SERVICE_INFO info{};
        EXPECT_EQ(VELMServiceSettingGet(c.id, &info), 0) << "a link through a user's link is no data folder";
        EXPECT_EQ(VELMServiceVolumeApply(c.id), 0) << "placed anew where no user's link leads";
        EXPECT_EQ(LinkOf(c.id), std::string("/volume1") + c.dataPath);
        EXPECT_EQ(box.List("/etc/keep"), std::vector<std::string>{"mysql"});
        EXPECT_EQ(box.List("/etc/keep/mysql"), std::vector<std::string>{"x"});
        EXPECT_TRUE(fs::is_symlink(planted)) << "the user's link stays as it is";
    }
}

/* The link is renewed by a rename over the old one, never removed first, and a target its
 * own reader could not take whole is refused with the old link kept. */
TEST_F(Place, TheLinkIsReplacedWholeAndItsTargetFitsItsReader)
{
    Link(VELM_SERVICE_DOWNLOAD, "/volume1/@download");
    struct stat before;
    ASSERT_EQ(lstat(box.Path("/var/services/download").c_str(), &before), 0);
    const std::string fits = "/volume2/@" + std::string(51 - strlen("/volume2/@"), 'd');
    const std::string tooLong = fits + "d";
    EXPECT_EQ(VELMServiceLinkSet(VELM_SERVICE_DOWNLOAD, tooLong.c_str()), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
    EXPECT_EQ(LinkOf(VELM_SERVICE_DOWNLOAD), "/volume1/@download");
    ASSERT_EQ(VELMServiceLinkSet(VELM_SERVICE_DOWNLOAD, fits.c_str()), 0);
    EXPECT_EQ(LinkOf(VELM_SERVICE_DOWNLOAD), fits);
    VELM_SERVICE_INFO info{};
    EXPECT_GE(VELMServiceSettingGet(VELM_SERVICE_DOWNLOAD, &info), 0) << "its reader takes it";
    EXPECT_EQ(std::string(info.szLinkTarget), fits);
    EXPECT_EQ(box.List("/var/services"), std::vector<std::string>{"download"}) << "no name of its own left";
}

/* A link renewed whose folder could not be synced names the new copy now, and may name the
 * old one again after a power cut: the move fails and both copies stay whole. A link that
 * could not be renewed at all keeps the old copy with its link, and the new one goes. So for
 * a hidden data folder (moved as a share is) and a database (copied through "@tmp"). */
TEST_F(Place, ALinkNotMadeDurableKeepsBothCopies)
{
    const struct {
        int id;
        const char *oldPath, *newPath;
    } kinds[] = {{VELM_SERVICE_DOWNLOAD, "/volume1/@download", "/volume2/@download"},
                 {VELM_SERVICE_MYSQL, "/volume1/@database/mysql", "/volume2/@database/mysql"}};
    for (const auto &kind : kinds) {
        for (bool renamed : {true, false}) {
            SCOPED_TRACE(std::string(kind.oldPath) + (renamed ? ": renamed, its folder not synced" : ": not renamed"));
            fs::remove_all(box.Path(kind.newPath));
            Fill(kind.oldPath);
            Link(kind.id, kind.oldPath);
            struct stat st;
            ASSERT_EQ(stat(box.Path("/var/services").c_str(), &st), 0);
            gFailIn = st.st_ino;
            gFailRenameIn = !renamed;
            EXPECT_EQ(VELMServiceSet(kind.id, "/volume2"), -1);
            gFailIn = 0;
            EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_WRITE);
            EXPECT_TRUE(Whole(kind.oldPath));
            EXPECT_EQ(LinkOf(kind.id), renamed ? kind.newPath : kind.oldPath);
            EXPECT_EQ(Whole(kind.newPath), renamed);
            EXPECT_TRUE(log.Contains(renamed ? "its folder could not be synced" : "Failed to create link")) << log.All();
        }
    }
}

/* A service linked to whole data elsewhere is not moved onto a volume whose data folder
 * cannot be looked at (a user's link there): its data stays whole behind its old link. */
TEST_F(Place, NoMoveOntoADataFolderThatCannotBeLookedAt)
{
    box.Write("/etc/keep/x", "root's");
    for (const auto &c : kPlantedLinks) {
        SCOPED_TRACE(c.planted);
        const std::string old = std::string("/volume1") + c.dataPath;
        Fill(old);
        Link(c.id, old);
        PlantedUsb(c.planted);
        VLIBCErrSet(0);
        EXPECT_EQ(VELMServiceSet(c.id, kUsbShare), -1);
        EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_ACCESS);
        EXPECT_EQ(LinkOf(c.id), old);
        EXPECT_TRUE(Whole(old));
        EXPECT_EQ(box.List("/etc/keep"), std::vector<std::string>{"x"});
    }
}

/* A data path goes down from its volume's root by name only: a "." or ".." component,
 * which would lead to another folder than the one named (or out of the volume), is refused
 * and no link is made to it. */
TEST_F(Place, ADataPathWithADotComponentIsRefused)
{
    box.Mkdir("/volume1/@download");
    box.Write("/etc/keep/x", "root's");
    for (const char *target : {"/volume1/@download/..", "/volume1/./@download", "/volume1/@download/.",
                               "/volume1/@download/../../etc/keep"}) {
        SCOPED_TRACE(target);
        fs::remove(box.Path(gServiceInfoTable[VELM_SERVICE_DOWNLOAD].szLinkPath));
        VLIBCErrSet(0);
        EXPECT_EQ(VELMServiceLinkSet(VELM_SERVICE_DOWNLOAD, target), -1);
        EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_ACCESS);
        EXPECT_FALSE(fs::is_symlink(box.Path(gServiceInfoTable[VELM_SERVICE_DOWNLOAD].szLinkPath)));
    }
}

}  // namespace
