// Every place that names a share (smb.conf, the share database, the NFS table, the settings
// file) changes as one in a rename, a move and a delete: a failure at any of them, a lock
// another process holds, or a process cut off half-way leaves every place as before.
#include <string.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "change_fault.hpp"
#include "files_fork.hpp"
#include "shareset_fixture.hpp"
#include "velm/copy.h"
#include "velm/index.h"
#include "velm/nfs.h"
#include "velm/share_recycle.h"
#include "vlib/filelock.h"
#include "vlib/velminfo.h"

namespace {

const char kRule[] = "(rw,sync,no_wdelay,no_root_squash,insecure_locks,sec=sys,anonuid=1025,anongid=100)";

class SharePlaces : public velmtest::ShareSetBase {
protected:
    SharePlaces()
    {
        Volumes();
        box.Mkdir("/lib");
        std::filesystem::copy_file(VELM_EXPORTENT_STANDIN, box.Path(PLAT_EXPORTENT_LIB));
        box.Write("/etc.defaults/velminfo.conf", "maxdisks=\"2\"\nsupportNFS=\"yes\"\nusbcopy=\"yes\"\n");
        VLIBCConfSupportReset();
        result_ = VLIBCMResultAlloc();
    }
    ~SharePlaces() override
    {
        VELMNFSDlClose();
        VLIBCMResultFree(result_);
    }
    /* "docs" with data, exported, named by every setting; "other" beside it. */
    void Docs()
    {
        ASSERT_TRUE(DocsWithData());
        ASSERT_EQ(0, Create("other", "/volume1/other"));
        box.Write("/etc/exports", std::string("\n/volume1/docs\t10.0.0.5") + kRule + "\n/volume1/other\t*" + kRule);
        box.Write("/etc/velminfo.conf", "defshare=\"docs\"\nftpanonymousroot=\"docs\"\nftpanonymouschroot=\"yes\"\n"
                                        "usbcopyfolder=\"docs\"\n");
    }
    /* Every place, as text. */
    std::string Places()
    {
        return "smb.conf:\n" + ConfText() + "\nexports:\n" + box.Read("/etc/exports") + "\nsettings:\n" +
               box.Read("/etc/velminfo.conf") + "\ndocs at " + PathOf("docs") + ", papers at " + PathOf("papers") +
               "\ndata: " + (box.Exists("/volume1/docs/a.txt") ? box.Read("/volume1/docs/a.txt") : "<none>");
    }
    int Delete(const char *name)
    {
        const char *names[] = {name};
        return VELMShareDelete(names, 1, 1, &result_);
    }
    int Code() { return VLIBCMResultCoreErrorsGet(result_)[0]; }
    VLIB_MRESULT *result_ = nullptr;
};

const char *const kFailingPlaces[] = {VELM_SMB_CONF, "/etc/exports", "/etc/velminfo.conf"};

TEST_F(SharePlaces, ARenameOrAMoveThatFailsAnywhereLeavesEveryPlaceAsBefore)
{
    Docs();
    const std::string before = Places();
    for (const char *newPath : {"/volume1/papers", "/volume2/papers"}) {
        for (const char *place : kFailingPlaces) {
            velmtest::RenameFailsOnce fail(box.Path(place));
            EXPECT_EQ(-1, Change("docs", "papers", newPath)) << place << " " << newPath;
            EXPECT_TRUE(fail.Hit()) << place;
            EXPECT_EQ(before, Places()) << place << " " << newPath;
            EXPECT_FALSE(box.Exists(std::string(newPath))) << place;
        }
    }
    ASSERT_EQ(0, Change("docs", "papers", "/volume1/papers"));
    EXPECT_EQ("\n/volume1/other\t*" + std::string(kRule) + "\n/volume1/papers\t10.0.0.5" + kRule,
              box.Read("/etc/exports"));
    EXPECT_EQ("defshare=\"papers\"\nftpanonymousroot=\"papers\"\nftpanonymouschroot=\"yes\"\nusbcopyfolder=\"papers\"\n",
              box.Read("/etc/velminfo.conf"));
    EXPECT_EQ("data", box.Read("/volume1/papers/a.txt"));
}

TEST_F(SharePlaces, ADeleteThatFailsAnywhereLeavesEveryPlaceAsBefore)
{
    Docs();
    const std::string before = Places();
    for (const char *place : kFailingPlaces) {
        velmtest::RenameFailsOnce fail(box.Path(place));
        EXPECT_EQ(-1, Delete("docs")) << place;
        EXPECT_TRUE(fail.Hit()) << place;
        EXPECT_EQ(VLIB_ERR_CHILD, Code()) << place;
        EXPECT_EQ(before, Places()) << place;
        EXPECT_TRUE(box.List("/volume1/@tmp").empty()) << place;
    }
    ASSERT_EQ(0, Delete("docs"));
    EXPECT_EQ("\n/volume1/other\t*" + std::string(kRule), box.Read("/etc/exports"));
    EXPECT_EQ("defshare=\"docs\"\nftpanonymousroot=\"\"\nftpanonymouschroot=\"no\"\nusbcopyfolder=\"\"\n",
              box.Read("/etc/velminfo.conf"));
}

/* The exports after a rename and after a move to another volume are exactly the share's own
 * lines: each moved as it was written (options this system does not write included), the
 * lines of folders inside it with it, and whatever stood at or below the new path gone. */
TEST_F(SharePlaces, ExportsAfterARenameOrAMoveAreExactlyTheSharesOwnLines)
{
    const std::string other = "\n/volume1/other\t*" + std::string(kRule) + "\n# a comment of the admin's";
    const std::string squash = "\t10.0.0.5(rw,all_squash,anonuid=65534,anongid=65534)";
    const std::string every = "\t10.0.0.6(ro,async,no_wdelay,nohide,crossmnt,insecure,root_squash,"
                              "no_subtree_check,insecure_locks,noacl,fsid=7,mountpoint=/m,sec=krb5:krb5i,"
                              "squash_uids=5,anonuid=1024,anongid=100)\t@trusted(rw,sync)";
    const std::string stale = "\t*(rw,sync,no_wdelay,no_root_squash,insecure_locks,anonuid=1025,anongid=100)";
    /* "{T}" stands for the path the share moves to. */
    struct Row {
        const char *what;
        std::string before, after;  // the share's lines (other's before them)
    } rows[] = {
        {"no rules", "", ""},
        {"no rules, a stale entry at the target", "\n{T}" + stale, ""},
        {"rules of every option kind", "\n/volume1/docs" + squash + "\n/volume1/docs" + every,
         "\n{T}" + squash + "\n{T}" + every},
        {"rules and a stale entry at the target", "\n{T}" + stale + "\n/volume1/docs" + squash, "\n{T}" + squash},
        {"a nested folder, and a stale one below the target",
         "\n/volume1/docs/sub" + squash + "\n{T}/old" + stale + "\n/volume1/docs" + every,
         "\n{T}/sub" + squash + "\n{T}" + every},
    };
    auto at = [](std::string text, const std::string &target) {
        for (size_t pos; (pos = text.find("{T}")) != std::string::npos;)
            text.replace(pos, 3, target);
        return text;
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.what);
        for (const char *newPath : {"/volume1/papers", "/volume2/papers"}) {
            ASSERT_TRUE(DocsWithData());
            box.Write("/etc/exports", other + at(row.before, newPath));
            ASSERT_EQ(0, Change("docs", "papers", newPath)) << newPath << std::hex << VLIBCErrGet();
            EXPECT_EQ(other + at(row.after, newPath), box.Read("/etc/exports")) << newPath;
            ASSERT_EQ(0, Delete("papers")) << std::hex << Code();
        }
    }
    /* A path the table writes escaped (a blank, a '#') is matched and moved as the NFS server
     * reads it. */
    box.Mkdir("/volume1/my docs");
    ASSERT_EQ(0, Create("mine", "/volume1/my docs"));
    box.Write("/etc/exports", other + "\n/volume1/my\\040docs" + squash);
    ASSERT_EQ(0, Change("mine", "ours", "/volume1/our#docs")) << std::hex << VLIBCErrGet();
    EXPECT_EQ(other + "\n/volume1/our\\043docs" + squash, box.Read("/etc/exports"));
}

/* A USB share's rename and delete change the share map too: a map that cannot follow puts
 * every place back. */
TEST_F(SharePlaces, AShareOfAUsbDiskIsRenamedAndDeletedWithItsMapOrNotAtAll)
{
    box.Mkdir("/volumeUSB1/usbshare");
    box.Write("/proc/mounts", box.Read("/proc/mounts") + "/dev/sdq1 /volumeUSB1/usbshare ext4 rw 0 0\n");
    ASSERT_EQ(0, Create("usbshare1", "/volumeUSB1/usbshare"));
    const std::string map = box.Read(VELM_SHARE_MAP);
    ASSERT_NE(std::string::npos, map.find("[usbshare1]")) << map;
    const std::string conf = ConfText();
    {
        velmtest::RenameFailsOnce fail(box.Path(VELM_SHARE_MAP));
        EXPECT_EQ(-1, Change("usbshare1", "usbcopy1", "/volumeUSB1/usbshare"));
        EXPECT_TRUE(fail.Hit());
    }
    EXPECT_EQ(conf, ConfText());
    EXPECT_EQ(map, box.Read(VELM_SHARE_MAP));
    EXPECT_EQ("/volumeUSB1/usbshare", PathOf("usbshare1"));
    {
        velmtest::RenameFailsOnce fail(box.Path(VELM_SHARE_MAP));
        const char *names[] = {"usbshare1"};
        EXPECT_EQ(-1, VELMShareDelete(names, 1, 0, &result_));
        EXPECT_TRUE(fail.Hit());
    }
    EXPECT_EQ(conf, ConfText());
    EXPECT_EQ(map, box.Read(VELM_SHARE_MAP));
    /* A folder of the disk moved on it: the map fails before the folder moves. */
    ASSERT_EQ(0, Create("usbdocs", "/volumeUSB1/usbshare/docs"));
    box.Write("/volumeUSB1/usbshare/docs/a.txt", "data");
    const std::string confDocs = ConfText(), mapDocs = box.Read(VELM_SHARE_MAP);
    {
        velmtest::RenameFailsOnce fail(box.Path(VELM_SHARE_MAP));
        EXPECT_EQ(-1, Change("usbdocs", "usbpapers", "/volumeUSB1/usbshare/papers"));
        EXPECT_TRUE(fail.Hit());
    }
    EXPECT_EQ(confDocs, ConfText());
    EXPECT_EQ(mapDocs, box.Read(VELM_SHARE_MAP));
    EXPECT_EQ("data", box.Read("/volumeUSB1/usbshare/docs/a.txt"));
    EXPECT_FALSE(box.Exists("/volumeUSB1/usbshare/papers"));
    ASSERT_EQ(0, Change("usbshare1", "usbcopy1", "/volumeUSB1/usbshare"));
    EXPECT_NE(std::string::npos, box.Read(VELM_SHARE_MAP).find("[usbcopy1]")) << box.Read(VELM_SHARE_MAP);
    const char *names[] = {"usbcopy1"};
    ASSERT_EQ(0, VELMShareDelete(names, 1, 0, &result_));
    EXPECT_EQ(std::string::npos, box.Read(VELM_SHARE_MAP).find("[usbcopy1]")) << box.Read(VELM_SHARE_MAP);
}

/* The file-index daemon: every request's operation, each answered with 0. */
class IndexDaemon {
public:
    explicit IndexDaemon(const std::string &path)
    {
        fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        struct sockaddr_un addr = {};
        addr.sun_family = AF_UNIX;
        snprintf(addr.sun_path, sizeof(addr.sun_path), "%s", path.c_str());
        ok_ = fd_ >= 0 && bind(fd_, (struct sockaddr *)&addr, sizeof(addr)) == 0 && listen(fd_, 4) == 0;
        if (ok_)
            thread_ = std::thread([this] { Serve(); });
    }
    ~IndexDaemon()
    {
        shutdown(fd_, SHUT_RDWR);
        if (thread_.joinable())
            thread_.join();
        close(fd_);
    }
    bool Ok() const { return ok_; }
    std::vector<int> Ops()
    {
        std::lock_guard<std::mutex> hold(mutex_);
        return ops_;
    }

private:
    void Serve()
    {
        for (int c; (c = accept(fd_, nullptr, nullptr)) >= 0; close(c)) {
            char buf[500];
            size_t have = 0;
            ssize_t n;
            while (have < sizeof(buf) && (n = read(c, buf + have, sizeof(buf) - have)) > 0)
                have += (size_t)n;
            int32_t op = -1, reply = 0;
            if (have >= 4)
                memcpy(&op, buf, 4);
            {
                std::lock_guard<std::mutex> hold(mutex_);
                ops_.push_back(op);
            }
            (void)!write(c, &reply, sizeof(reply));
        }
    }
    int fd_ = -1;
    bool ok_ = false;
    std::mutex mutex_;
    std::vector<int> ops_;
    std::thread thread_;
};

/* A delete that fails lets the file-index daemon it paused go on. */
TEST_F(SharePlaces, AFailedDeleteLetsTheFileIndexGoOn)
{
    box.Write("/etc.defaults/velminfo.conf", "maxdisks=\"2\"\nsupportfileindex=\"yes\"\n");
    VLIBCConfSupportReset();
    VELMIndexSupportReset();
    VELMSHARE t = velmtest::ShareTemplate("idx", "/volume1/idx");
    t.status = VELM_SHARE_STATUS_FILEINDEX;
    ASSERT_EQ(0, SetAndDump(t));
    box.Mkdir("/volume1/idx");
    IndexDaemon daemon(box.Path(VELM_FILEINDEX_SOCKET));
    ASSERT_TRUE(daemon.Ok());
    {
        velmtest::RenameFailsOnce fail(box.Path(VELM_SMB_CONF));
        EXPECT_EQ(-1, Delete("idx"));
    }
    EXPECT_EQ((std::vector<int>{VELM_FILEINDEX_OP_PAUSE, VELM_FILEINDEX_OP_RESUME}), daemon.Ops());
    EXPECT_EQ("/volume1/idx", PathOf("idx"));
}

/* Another process holds the NFS table's lock: the change waits its time and changes nothing. */
/* The NFS table's lock held by another process stops a rename and a delete before anything
 * changes. */
TEST_F(SharePlaces, ALockAnotherProcessHoldsStopsTheChangeBeforeAnythingChanges)
{
    Docs();
    const std::string before = Places();
    velmtest::LockHolder holder(0x200 | VLIB_FILE_LOCK_EX);
    ASSERT_TRUE(holder.Held());
    const std::pair<const char *, std::function<int()>> changes[] = {
        {"a rename", [this] { return Change("docs", "papers", "/volume1/papers"); }},
        {"a delete", [this] { return Delete("docs"); }},
    };
    for (const auto &[what, change] : changes) {
        SCOPED_TRACE(what);
        VLIBCErrSet(0);
        EXPECT_EQ(-1, change());
        EXPECT_EQ(VLIB_ERR_LOCK_BUSY, VLIBCErrGet());
        EXPECT_EQ(before, Places());
        EXPECT_TRUE(box.List("/volume1/@tmp").empty());
    }
}

/* A delete whose NFS table cannot let go of the share (here the export library cannot be
 * loaded) is put back whole: the share, its data and every place as before. */
TEST_F(SharePlaces, ADeleteTheNfsTableCannotFollowIsPutBack)
{
    Docs();
    const std::string before = Places();
    VELMNFSDlClose();
    ASSERT_EQ(0, unlink(box.Path(PLAT_EXPORTENT_LIB).c_str()));
    EXPECT_EQ(-1, Delete("docs"));
    EXPECT_EQ(before, Places());
    EXPECT_TRUE(box.List("/volume1/@tmp").empty());
}

bool RenameCutOff(velmtest::ShareSetBase &t, const std::function<int()> &change)
{
    pid_t pid = fork();
    if (pid == 0) {
        vlib::gChangeSetCalls.renameat2 = velmtest::EndAtSmbConfRename;
        change();
        _exit(1);
    }
    int status = 0;
    (void)t;
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

/* The next share change, even one that fails on its own account, puts every place back
 * before it reads anything, and the share database reads smb.conf again: the same rename
 * then runs on what the shares really are. */
TEST_F(SharePlaces, ARenameCutOffIsPutBackBeforeTheNextShareChangeReads)
{
    Docs();
    const std::string before = Places();
    /* Through the writer alone: the test reads nothing before it. */
    auto rename = [] {
        VELMSHARE t = velmtest::ShareTemplate("papers", "/volume1/papers");
        return VELMShareSet("docs", &t, nullptr);
    };
    ASSERT_TRUE(RenameCutOff(*this, rename));
    ASSERT_NE(std::string::npos, box.Read("/etc/exports").find("/volume1/papers")) << "the table was in place";
    VELMSHARE other = velmtest::ShareTemplate("x", "/volume1/x");
    EXPECT_EQ(-1, VELMShareSet("nosuch", &other, nullptr));
    EXPECT_EQ(before, Places());

    ASSERT_TRUE(RenameCutOff(*this, rename));
    ASSERT_EQ(0, rename()) << std::hex << VLIBCErrGet();
    EXPECT_EQ("\n/volume1/other\t*" + std::string(kRule) + "\n/volume1/papers\t10.0.0.5" + kRule,
              box.Read("/etc/exports"));
    EXPECT_EQ("data", box.Read("/volume1/papers/a.txt"));
    ASSERT_TRUE(RenameCutOff(*this, [this] { return Delete("papers"); }));
    EXPECT_EQ(0, Delete("papers")) << std::hex << Code();
    EXPECT_EQ("\n/volume1/other\t*" + std::string(kRule), box.Read("/etc/exports"));
}

/* Cut off once the share's data left its old place, before the change was recorded as made. */
std::string gMovedTo;
bool gGone = false;  /* the data left once gMovedTo is gone (rather than there) */
bool DataLeft()
{
    struct stat st;
    return !gMovedTo.empty() && (lstat(gMovedTo.c_str(), &st) == 0) != gGone;
}
ssize_t CutWrite(int fd, const void *pData, size_t cb)
{
    if (DataLeft())
        _exit(0);
    return write(fd, pData, cb);
}
int CutFsync(int fd)
{
    if (DataLeft())
        _exit(0);
    return fsync(fd);
}
int CutRename(int fromDir, const char *szFrom, int toDir, const char *szTo, unsigned int flags)
{
    if (DataLeft())
        _exit(0);
    return renameat2(fromDir, szFrom, toDir, szTo, flags);
}

bool DataCutOff(const std::string &movedTo, const std::function<int()> &change, bool gone = false)
{
    pid_t pid = fork();
    if (pid == 0) {
        gMovedTo = movedTo;
        gGone = gone;
        vlib::gChangeSetCalls.write = CutWrite;
        vlib::gChangeSetCalls.fsync = CutFsync;
        vlib::gChangeSetCalls.renameat2 = CutRename;
        change();
        _exit(1);
    }
    int status = 0;
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

/* A rename, or a move to another volume, cut off after the data reached its new place but
 * before the change was recorded as made: the next share change puts the places back and
 * the data with them, so the share finds its data where smb.conf names it. */
TEST_F(SharePlaces, ADataMoveCutOffBeforeTheChangeIsMadeTakesTheDataBack)
{
    for (const char *newPath : {"/volume1/papers", "/volume2/papers"}) {
        SCOPED_TRACE(newPath);
        Docs();
        const std::string before = Places();
        auto rename = [newPath] {
            VELMSHARE t = velmtest::ShareTemplate("papers", newPath);
            return VELMShareSet("docs", &t, nullptr);
        };
        /* The token of an earlier change made, left behind, is no token of this one. */
        box.Write("/etc/.share.moved", std::string(strcmp(newPath, "/volume1/papers") == 0 ? "rename" : "move") +
                                           "\t/volume1/docs\t" + newPath + "\n");
        ASSERT_TRUE(DataCutOff(box.Path(std::string(newPath) + "/a.txt"), rename));
        ASSERT_TRUE(box.Exists(std::string(newPath) + "/a.txt")) << "the data had left";
        VELMSHARE other = velmtest::ShareTemplate("x", "/volume1/x");
        EXPECT_EQ(-1, VELMShareSet("nosuch", &other, nullptr));
        EXPECT_EQ(before, Places());
        EXPECT_FALSE(box.Exists("/etc/.share.moving"));
        EXPECT_FALSE(box.Exists("/etc/.share.moved"));

        ASSERT_EQ(0, rename()) << std::hex << VLIBCErrGet();
        EXPECT_EQ("data", box.Read(std::string(newPath) + "/a.txt"));
        EXPECT_EQ(newPath, PathOf("papers"));
        EXPECT_FALSE(box.Exists("/etc/.share.moving"));
        EXPECT_FALSE(box.Exists("/etc/.share.moved"));
        ASSERT_EQ(0, Delete("papers")) << std::hex << Code();
        ASSERT_EQ(0, Delete("other")) << std::hex << Code();
    }
}

/* smb.conf's [global] edited by hand (sed -i) while a move copies the share's data: the
 * database read again from it keeps the change in progress, which ends with the share, its
 * record and smb.conf where the data went, and the hand edit kept. */
std::string gHandEdit;
void HandEdit(uint64_t, uint64_t)
{
    if (!gHandEdit.empty())
        EXPECT_EQ(0, system(("sed -i 's/^\\[global\\]$/&\\n\\tworkgroup = HAND/' '" + gHandEdit + "'").c_str()));
    gHandEdit.clear();
}

TEST_F(SharePlaces, AHandEditOfSmbConfDuringAMoveKeepsTheMove)
{
    Docs();
    gHandEdit = box.Path(VELM_SMB_CONF);
    VELMCOPYARGS args = {};
    args.pfnProgress = HandEdit;
    VELMSHARE t = velmtest::ShareTemplate("docs", "/volume2/docs");
    EXPECT_EQ(0, VELMShareSet("docs", &t, &args)) << std::hex << VLIBCErrGet();
    ASSERT_TRUE(gHandEdit.empty()) << "the copy went by without the edit";
    EXPECT_EQ("/volume2/docs", PathOf("docs"));
    EXPECT_EQ("data", box.Read("/volume2/docs/a.txt"));
    EXPECT_TRUE(ConfHas("path=/volume2/docs")) << ConfText();
    EXPECT_FALSE(ConfHas("path=/volume1/docs")) << ConfText();
    EXPECT_TRUE(ConfHas("workgroup = HAND")) << ConfText();
}

/* The move's data step fails after the data arrived and the old copy went (the companions of
 * the new folder cannot follow: a file stands where the volume's "@eaDir" goes): the share
 * stands where its data is, with the code of the failure. */
TEST_F(SharePlaces, AMoveWhoseDataStepFailsAfterTheDataArrivedKeepsTheShareWithItsData)
{
    Docs();
    box.Write("/volume2/@tmp/@eaDir/docs/SynoEAStream", "ea");
    box.Write("/volume2/@eaDir", "not a folder");
    VELMSHARE t = velmtest::ShareTemplate("docs", "/volume2/docs");
    EXPECT_EQ(-1, VELMShareSet("docs", &t, nullptr));
    EXPECT_NE(0, VLIBCErrGet());
    ASSERT_FALSE(box.Exists("/volume1/docs")) << "the old copy had gone";
    EXPECT_EQ("/volume2/docs", PathOf("docs"));
    EXPECT_EQ("data", box.Read("/volume2/docs/a.txt"));
    EXPECT_TRUE(ConfHas("path=/volume2/docs")) << ConfText();
    EXPECT_FALSE(box.Exists("/etc/.share.moving"));
    VELMSHARE other = velmtest::ShareTemplate("x", "/volume1/x");
    EXPECT_EQ(0, VELMShareSet(nullptr, &other, nullptr));
    EXPECT_EQ("/volume2/docs", PathOf("docs"));
}

/* A delete cut off once the data of its shares went aside (an inner share's, then the one
 * holding it), before the change was made: the shares come back with their data. */
TEST_F(SharePlaces, ADeleteCutOffAfterTheDataWentAsideBringsTheSharesBackWithTheirData)
{
    Docs();
    ASSERT_EQ(0, Create("inner", "/volume1/docs/inner"));
    box.Write("/volume1/docs/inner/b.txt", "inner data");
    const std::string before = Places();
    auto both = [this] {
        const char *names[] = {"inner", "docs"};
        return VELMShareDelete(names, 2, 1, &result_);
    };
    ASSERT_TRUE(DataCutOff(box.Path("/volume1/docs"), both, true));
    ASSERT_FALSE(box.Exists("/volume1/docs")) << "the data had gone aside";
    VELMSHARE other = velmtest::ShareTemplate("x", "/volume1/x");
    EXPECT_EQ(-1, VELMShareSet("nosuch", &other, nullptr));
    EXPECT_EQ(before, Places());
    EXPECT_EQ("inner data", box.Read("/volume1/docs/inner/b.txt"));
    EXPECT_EQ("/volume1/docs/inner", PathOf("inner"));
    EXPECT_FALSE(box.Exists("/etc/.share.moving"));

    EXPECT_EQ(0, both()) << std::hex << Code();
    EXPECT_FALSE(box.Exists("/volume1/docs"));
    EXPECT_FALSE(box.Exists("/etc/.share.moving"));
    EXPECT_FALSE(box.Exists("/etc/.share.moved"));
}

/* A move to another volume killed while it removes the old copy (the new one whole and
 * durable), before the change was made: the share comes back with its whole data, never with
 * the part of the old copy the removal had not reached. */
/* A write of the change set that ends the process once the change's commit record is
 * written and synced: the change is made, its acts not yet finished. */
bool committed = false;
ssize_t WriteThenMarkCommit(int fd, const void *pData, size_t cb)
{
    committed = committed || velmtest::IsCommitRecord(pData, cb);
    return write(fd, pData, cb);
}
int FsyncThenEndAfterCommit(int fd)
{
    int rc = fsync(fd);
    if (committed)
        _exit(0);
    return rc;
}

/* A move to another volume cut off once made, before its acts were finished: the next share
 * change finishes them (the old copy goes), never undoes them under records that name the
 * new place. */
TEST_F(SharePlaces, AMoveCutOffOnceMadeIsFinishedByTheNextChange)
{
    Docs();
    pid_t pid = fork();
    if (pid == 0) {
        vlib::gChangeSetCalls.write = WriteThenMarkCommit;
        vlib::gChangeSetCalls.fsync = FsyncThenEndAfterCommit;
        VELMSHARE t = velmtest::ShareTemplate("papers", "/volume2/papers");
        VELMShareSet("docs", &t, nullptr);
        _exit(1);
    }
    int status = 0;
    ASSERT_EQ(pid, waitpid(pid, &status, 0));
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "cut off once made";
    VELMSHARE other = velmtest::ShareTemplate("x", "/volume1/x");
    ASSERT_EQ(0, VELMShareSet(nullptr, &other, nullptr)) << std::hex << VLIBCErrGet();
    EXPECT_EQ("/volume2/papers", PathOf("papers"));
    EXPECT_EQ("data", box.Read("/volume2/papers/a.txt"));
    EXPECT_FALSE(box.Exists("/volume1/docs"));
}

TEST_F(SharePlaces, AMoveKilledWhileTheOldCopyGoesComesBackWithItsWholeData)
{
    Docs();
    box.Write("/volume1/docs/b.txt", "more");
    const std::string before = Places();
    box.Write("/bin/rm",
              "#!/bin/sh\n"
              "if [ -e \"$2/a.txt\" ] && [ -e \"" + box.Path("/volume2/papers/a.txt") + "\" ]; then\n"
              "  /bin/rm -f \"$2/a.txt\"; kill -9 $PPID; sleep 5\n"
              "fi\n"
              "exec /bin/rm \"$@\"\n",
              0755);
    pid_t pid = fork();
    if (pid == 0) {
        VELMSHARE t = velmtest::ShareTemplate("papers", "/volume2/papers");
        VELMShareSet("docs", &t, nullptr);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(pid, waitpid(pid, &status, 0));
    ASSERT_TRUE(WIFSIGNALED(status)) << "killed while the old copy went";
    box.LinkTool("/bin/rm", "rm");
    VELMSHARE other = velmtest::ShareTemplate("x", "/volume1/x");
    EXPECT_EQ(-1, VELMShareSet("nosuch", &other, nullptr));
    EXPECT_EQ(before, Places());
    EXPECT_EQ("more", box.Read("/volume1/docs/b.txt"));
}

}  // namespace
