// The share writer encrypting an existing folder and removing the encryption, over the
// real key wrapping tools and fake mount tools (the store is not really mounted: what is
// copied into the share's folder lands there in the clear).
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "../encrypt/enc_fixture.hpp"
#include "shareset_fixture.hpp"
#include "change_set_int.hpp"
#include "fakes.hpp"
#include "loop_device.hpp"
#include "volume_view.hpp"
#include "velm/share_set.h"
#include "vlib/error.h"

namespace {

using velmtest::DbHolder;
using velmtest::ShareHolder;

class ShareSetEnc : public velmtest::ShareEncTools {
protected:
    void SetUp() override
    {
        ShareEncTools::SetUp();
        if (IsSkipped())
            return;
        box.LinkTool("/bin/mv", "mv");
        fakes.Install("/usr/velm/bin/velmacltool");
    }
    /* The share's record, changed by edit, stored through the writer. */
    template <typename Edit>
    int Store(const char *name, Edit edit)
    {
        ShareHolder s;
        s.p = Get(name);
        if (!s.p)
            return -2;
        VELMSHARE t = *s.p;
        edit(t);
        return VELMShareSet(name, &t, nullptr);
    }
    int SetStatus(const char *name, unsigned status)
    {
        return Store(name, [&](VELMSHARE &t) { t.status = status; });
    }
    /* The share renamed, its path kept. */
    int Rename(const char *from, const char *to)
    {
        return Store(from, [&](VELMSHARE &t) { t.szName = const_cast<char *>(to); });
    }
    void KeyFor(const char *name, const char *pass)
    {
        VELMSHAREENC ctx = Ctx(name, VELM_ENC_KEYMODE_PLAIN, pass);
        ASSERT_EQ(0, Act(VELM_ENC_KEY_WRITE, ctx));
    }
    /* Runs fn while smb.conf's folder is read-only for this process alone (the key folder
     * still writable): fn's result, or 1 with why when such mounts cannot be made here. */
    int WithConfReadOnly(const std::function<int()> &fn, std::string &why)
    {
        const std::string etc = box.Path("/usr/velm/etc"), keys = box.Path(VELM_ENC_KEY_DIR);
        if (!velmtest::PrivateMounts(why) || mount(keys.c_str(), keys.c_str(), nullptr, MS_BIND, nullptr) != 0) {
            why = "no bind mounts here: " + why;
            return 1;
        }
        bool ro = mount(etc.c_str(), etc.c_str(), nullptr, MS_BIND | MS_REC, nullptr) == 0 &&
                  mount(nullptr, etc.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
        int rc = ro ? fn() : 1;
        umount2(etc.c_str(), MNT_DETACH);
        umount2(keys.c_str(), MNT_DETACH);
        if (!ro)
            why = "a read-only bind mount is refused here";
        return rc;
    }
    int DeleteWithConfReadOnly(const char *name, int cleanData, std::string &why)
    {
        return WithConfReadOnly(
            [&] {
                VLIB_MRESULT *result = VLIBCMResultAlloc();
                const char *names[] = {name};
                int rc = VELMShareDelete(names, 1, cleanData, &result);
                VLIBCMResultFree(result);
                return rc;
            },
            why);
    }
    bool Leftovers(const std::string &prefix) const
    {
        for (const std::string &e : box.List("/volume1"))
            if (e.rfind(prefix, 0) == 0)
                return true;
        return false;
    }
};

TEST_F(ShareSetEnc, EncryptingAFolderCopiesItsDataIntoTheMountedStore)
{
    Add("docs", 0);
    box.Write("/volume1/docs/sub/a.txt", "data");
    KeyFor("docs", "pw");
    ASSERT_EQ(0, SetStatus("docs", VELM_SHARE_ENC_MOUNTED)) << Traces();
    EXPECT_EQ(VELM_SHARE_ENC_MOUNTED, Status("docs") & 0xF);
    EXPECT_EQ("data", box.Read("/volume1/docs/sub/a.txt"));
    EXPECT_FALSE(Leftovers("docs_bkp"));
    auto mounts = fakes.Calls(velmtest::kEncMount);
    ASSERT_EQ(1u, mounts.size());
    EXPECT_EQ(box.Path("/volume1/@docs@"), mounts[0][0]);
    EXPECT_EQ(HashOf("pw", "docs"), Unwrap(KeyFile("docs"), WrapOf("docs")));
    EXPECT_EQ(std::string::npos, ConfText().find("@users"));
}

TEST_F(ShareSetEnc, AFailedMountPutsThePlainFolderAndRecordBack)
{
    Add("docs", 0);
    box.Write("/volume1/docs/a.txt", "data");
    KeyFor("docs", "pw");
    fakes.Prepend(velmtest::kEncMount, {"*", "", 1, ""});
    const std::vector<std::string> volume = box.List("/volume1");
    EXPECT_EQ(-1, SetStatus("docs", VELM_SHARE_ENC_MOUNTED));
    EXPECT_EQ(0u, Status("docs") & 0xF);
    EXPECT_EQ("data", box.Read("/volume1/docs/a.txt"));
    EXPECT_FALSE(Leftovers("docs_bkp"));
    EXPECT_EQ(box.List("/volume1"), volume) << "the store made for the change goes with it";
    EXPECT_EQ(std::string::npos, ConfText().find("@users"));

    /* A mount tool that fails after it wrote into the mount point: the folder cannot come
     * back over it, and the record of the acts stays until it can. */
    fakes.Prepend(velmtest::kEncMount, {"*", "", 1, "touch \"$2/left\""});
    EXPECT_EQ(-1, SetStatus("docs", VELM_SHARE_ENC_MOUNTED));
    EXPECT_TRUE(box.Exists("/etc/.share.moving"));
    EXPECT_TRUE(Leftovers("docs_bkp"));
    std::filesystem::remove(box.Path("/volume1/docs/left"));
    VELMSHARE other = velmtest::ShareTemplate("other", "/volume1/other");
    ASSERT_EQ(0, VELMShareSet(nullptr, &other, nullptr)) << std::hex << VLIBCErrGet();
    EXPECT_EQ(0u, Status("docs") & 0xF);
    EXPECT_EQ("data", box.Read("/volume1/docs/a.txt"));
    EXPECT_FALSE(Leftovers("docs_bkp"));
    EXPECT_FALSE(box.Exists("/etc/.share.moving"));
}

TEST_F(ShareSetEnc, RemovingTheEncryptionLeavesTheClearDataInPlace)
{
    Add("secret", VELM_SHARE_ENC_MOUNTED);
    box.Write("/volume1/secret/a.txt", "clear");
    box.Write("/volume1/@secret@/ciphertext", "ECRYPTFS");
    KeyFor("secret", "pw");
    velmtest::LogCapture log;
    ASSERT_EQ(0, SetStatus("secret", 0)) << Traces();
    EXPECT_EQ(0u, Status("secret") & 0xF) << log.All();
    EXPECT_EQ("clear", box.Read("/volume1/secret/a.txt"));
    EXPECT_FALSE(box.Exists("/volume1/secret/ciphertext"));
    EXPECT_FALSE(box.Exists("/volume1/@secret@"));
    EXPECT_FALSE(box.Exists("/volume1/@tmp/secret"));
}

/* The settings cannot be read (after the clear copy is made), or the store cannot be
 * unmounted: the share stays encrypted with its store and key, and the clear copy made for
 * the change goes. */
TEST_F(ShareSetEnc, AFailedRemovalKeepsTheEncryptedShareWhole)
{
    for (const std::string fault : {"settings unreadable", "umount failing"}) {
        std::filesystem::remove_all(box.Path("/volume1"));
        velmtest::VolumeViewAdd(box, 1, 2);
        Add("secret", VELM_SHARE_ENC_MOUNTED);
        box.Write("/volume1/secret/a.txt", "clear");
        box.Write("/volume1/@secret@/ciphertext", "ECRYPTFS");
        KeyFor("secret", "pw");
        if (fault == "umount failing") {
            fakes.Prepend(velmtest::kEncUmount, {"*", "", 1, ""});
        } else {
            std::filesystem::remove(box.Path("/etc/velminfo.conf"));
            box.Mkdir("/etc/velminfo.conf");
        }
        EXPECT_EQ(-1, SetStatus("secret", 0)) << fault;
        EXPECT_EQ(VELM_SHARE_ENC_MOUNTED, Status("secret") & 0xF) << fault;
        EXPECT_EQ("clear", box.Read("/volume1/secret/a.txt")) << fault;
        EXPECT_FALSE(box.Exists("/volume1/@tmp/secret")) << fault;
        EXPECT_EQ("ECRYPTFS", box.Read("/volume1/@secret@/ciphertext")) << fault;
        EXPECT_TRUE(std::filesystem::exists(KeyFile("secret"))) << fault;
        EXPECT_EQ(std::string::npos, ConfText().find("@users")) << fault;
        std::filesystem::remove_all(box.Path("/etc/velminfo.conf"));
        fakes.Install(velmtest::kEncUmount);
    }
}

/* Renamed with its path kept, an encrypted share takes its key file and its backup along
 * under the new name; an unlock with a wrong passphrase is refused and writes no key, and
 * a store that holds data is never given a key made from an unchecked passphrase. */
TEST_F(ShareSetEnc, ARenamedEncryptedShareKeepsItsKeyAndAWrongPassphraseOpensNothing)
{
    Add("docs", VELM_SHARE_ENC_LOCKED);
    box.Write("/volume1/@docs@/ciphertext", "ECRYPTFS");
    VELMSHAREENC write = Ctx("docs", VELM_ENC_KEYMODE_HASH, "right");
    ASSERT_EQ(0, Act(VELM_ENC_KEY_WRITE, write));
    ASSERT_EQ(1u, Backups("docs").size());
    ShareHolder rec;
    rec.p = Get("docs");
    ASSERT_NE(nullptr, rec.p);
    VELMSHARE t = *rec.p;
    t.szName = const_cast<char *>("papers");
    /* smb.conf cannot follow: the key goes back to the old name with the old record. */
    std::string why;
    const int undone = WithConfReadOnly([&] { return VELMShareSet("docs", &t, nullptr); }, why);
    if (undone == 1)
        GTEST_SKIP() << why;
    EXPECT_EQ(-1, undone);
    EXPECT_EQ(HashOf("right", "docs"), Unwrap(KeyFile("docs"), WrapOf("docs")));
    EXPECT_FALSE(box.Exists(std::string(VELM_ENC_KEY_DIR) + "/papers"));
    EXPECT_EQ(1u, Backups("docs").size());
    EXPECT_NE(0xFFFFFFFF, Status("docs"));
    ASSERT_EQ(0, VELMShareSet("docs", &t, nullptr)) << Traces();
    EXPECT_FALSE(box.Exists(std::string(VELM_ENC_KEY_DIR) + "/docs"));
    EXPECT_TRUE(Backups("docs").empty());
    ASSERT_EQ(1u, Backups("papers").size());
    EXPECT_EQ(HashOf("right", "papers"), Unwrap(KeyFile("papers"), WrapOf("papers")));
    EXPECT_EQ(HashOf("right", "papers"), Unwrap(Backups("papers")[0], WrapOf("papers")));
    EXPECT_EQ("ECRYPTFS", box.Read("/volume1/@docs@/ciphertext"));

    const std::string key = box.Read(std::string(VELM_ENC_KEY_DIR) + "/papers");
    VELMSHAREENC wrong = Ctx("papers", VELM_ENC_KEYMODE_SHARE, "wrong");
    EXPECT_EQ(-1, Act(VELM_ENC_UNLOCK, wrong));
    EXPECT_EQ(VELM_ERR_ENC_KEY_MISMATCH, VLIBCErrGet());
    EXPECT_TRUE(fakes.Calls(velmtest::kEncMount).empty());
    EXPECT_EQ(key, box.Read(std::string(VELM_ENC_KEY_DIR) + "/papers"));
    EXPECT_EQ(VELM_SHARE_ENC_LOCKED, Status("papers") & 0xF);

    VELMSHAREENC right = Ctx("papers", VELM_ENC_KEYMODE_SHARE, "right");
    ASSERT_EQ(0, Act(VELM_ENC_UNLOCK, right)) << Traces();
    EXPECT_EQ("passphrase_passwd=right\n", MountPass(0));

    /* Key and backup lost while the store holds data: no passphrase is taken on trust. */
    VELMSHAREENC lock = Ctx("papers");
    ASSERT_EQ(0, Act(VELM_ENC_LOCK, lock));
    std::filesystem::remove(KeyFile("papers"));
    for (const std::string &b : Backups("papers"))
        std::filesystem::remove(b);
    VELMSHAREENC guess = Ctx("papers", VELM_ENC_KEYMODE_SHARE, "guess");
    EXPECT_EQ(-1, Act(VELM_ENC_UNLOCK, guess));
    EXPECT_EQ(VELM_ERR_ENC_KEY_MISMATCH, VLIBCErrGet());
    EXPECT_FALSE(box.Exists(std::string(VELM_ENC_KEY_DIR) + "/papers"));
    EXPECT_TRUE(Backups("papers").empty());
    EXPECT_EQ(1u, fakes.Calls(velmtest::kEncMount).size());
}

/* An unlocked share whose folder moves is locked first and only its store follows (its clear
 * files copied would land at the new path unencrypted): it is recorded locked there, and
 * mounted there again when its key file holds the passphrase (automatic mounting). */
TEST_F(ShareSetEnc, AnUnlockedShareMovedIsLockedAndMountedAgainOnlyWithItsPassphraseKept)
{
    for (bool autoMount : {false, true}) {
        const std::string name = autoMount ? "auto" : "hand", moved = "/volume1/" + name + "-moved";
        Add(name.c_str(), VELM_SHARE_ENC_MOUNTED | (autoMount ? VELM_SHARE_STATUS_AUTODECRYPT : 0));
        box.Write("/volume1/@" + name + "@/ciphertext", "ECRYPTFS");
        VELMSHAREENC write = Ctx(name.c_str(), autoMount ? VELM_ENC_KEYMODE_PLAIN : VELM_ENC_KEYMODE_HASH, "pw");
        ASSERT_EQ(0, Act(VELM_ENC_KEY_WRITE, write));
        fakes.ClearCalls(velmtest::kEncMount);
        fakes.ClearCalls(velmtest::kEncUmount);
        ASSERT_EQ(0, Store(name.c_str(), [&](VELMSHARE &t) { t.szPath = const_cast<char *>(moved.c_str()); }))
            << std::hex << VLIBCErrGet() << Traces();
        EXPECT_EQ(1u, fakes.Calls(velmtest::kEncUmount).size()) << name;
        EXPECT_EQ("ECRYPTFS", box.Read("/volume1/@" + name + "-moved@/ciphertext")) << name;
        EXPECT_FALSE(box.Exists("/volume1/@" + name + "@")) << name;
        const auto mounts = fakes.Calls(velmtest::kEncMount);
        if (autoMount) {
            ASSERT_EQ(1u, mounts.size());
            EXPECT_EQ(box.Path("/volume1/@" + name + "-moved@"), mounts[0][0]);
            EXPECT_EQ("passphrase_passwd=pw\n", MountPass(0));
            EXPECT_EQ(VELM_SHARE_ENC_MOUNTED, Status(name.c_str()) & VELM_SHARE_ENC_MASK);
        } else {
            EXPECT_TRUE(mounts.empty());
            EXPECT_EQ(VELM_SHARE_ENC_LOCKED, Status(name.c_str()) & VELM_SHARE_ENC_MASK);
        }
    }
}

/* A share deleted with its data kept keeps its key under its name, so that the data can
 * be opened again: another encrypted share renamed to that name, in any letters, is
 * refused (0x1300) and never takes that key's place nor its backup's. */
/* A folder stands where the renamed share's store would go (one a user made, the share lying
 * in another share's folder): the rename is refused with its code, and every place stays as
 * it was: the record, smb.conf, the settings, the store and the key. */
TEST_F(ShareSetEnc, ARenameRefusedAtTheStoreLeavesEveryPlaceAsItWas)
{
    Add("docs", VELM_SHARE_ENC_LOCKED);
    box.Write("/volume1/@docs@/ciphertext", "ECRYPTFS");
    box.Write("/volume1/@papers@/mine", "a user's");
    KeyFor("docs", "pw");
    box.Write("/etc/velminfo.conf", "defshare=\"docs\"\nftpanonymousroot=\"docs\"\n");
    const std::string conf = ConfText(), key = velmtest::ReadHostFile(KeyFile("docs"));
    EXPECT_EQ(-1, Store("docs", [](VELMSHARE &t) {
        t.szName = const_cast<char *>("papers");
        t.szPath = const_cast<char *>("/volume1/papers");
    }));
    EXPECT_EQ(VELM_ERR_SHARE_EXISTS, VLIBCErrGet());
    EXPECT_EQ(conf, ConfText());
    EXPECT_EQ(VELM_SHARE_ENC_LOCKED, Status("docs") & 0xF);
    EXPECT_EQ("defshare=\"docs\"\nftpanonymousroot=\"docs\"\n", box.Read("/etc/velminfo.conf"));
    EXPECT_EQ("ECRYPTFS", box.Read("/volume1/@docs@/ciphertext"));
    EXPECT_EQ("a user's", box.Read("/volume1/@papers@/mine"));
    EXPECT_EQ(key, velmtest::ReadHostFile(KeyFile("docs")));
    EXPECT_FALSE(std::filesystem::exists(KeyFile("papers")));
    EXPECT_FALSE(box.Exists("/etc/.share.moving"));
}

/* The acts of a change cut off are undone by the next share change from their record: a
 * share the change had locked is recorded as locked (the state it is in), its mount point
 * goes; an act that cannot be undone yet keeps the record, and every share change fails
 * until it can, rather than go on over a share put back half-way. */
TEST_F(ShareSetEnc, TheNextChangeUndoesTheActsOfAChangeCutOff)
{
    Add("docs", VELM_SHARE_ENC_MOUNTED);
    box.Mkdir("/volume1/docs");
    box.Write("/volume1/papers/a.txt", "data");
    box.Write("/etc/.share.moving", "locked\tdocs\t/volume1/docs\nrename\t/volume1/gone/docs\t/volume1/papers\n");
    VELMSHARE other = velmtest::ShareTemplate("other", "/volume1/other");
    EXPECT_EQ(-1, VELMShareSet(nullptr, &other, nullptr));
    EXPECT_TRUE(box.Exists("/etc/.share.moving"));
    EXPECT_EQ(VELM_SHARE_ENC_MOUNTED, Status("docs") & 0xF);

    box.Mkdir("/volume1/gone");
    ASSERT_EQ(0, VELMShareSet(nullptr, &other, nullptr)) << std::hex << VLIBCErrGet();
    EXPECT_EQ("data", box.Read("/volume1/gone/docs/a.txt"));
    EXPECT_EQ(VELM_SHARE_ENC_LOCKED, Status("docs") & 0xF);
    EXPECT_FALSE(box.Exists("/volume1/docs"));
    EXPECT_FALSE(box.Exists("/etc/.share.moving"));
}

TEST_F(ShareSetEnc, ARenameNeverReplacesTheKeyOfKeptData)
{
    Add("papers", VELM_SHARE_ENC_MOUNTED);
    box.Write("/volume1/@papers@/ciphertext", "KEPT");
    VELMSHAREENC kept = Ctx("papers", VELM_ENC_KEYMODE_HASH, "old");
    ASSERT_EQ(0, Act(VELM_ENC_KEY_WRITE, kept));
    VLIB_MRESULT *result = VLIBCMResultAlloc();
    const char *names[] = {"papers"};
    ASSERT_EQ(0, VELMShareDelete(names, 1, 0, &result));
    VLIBCMResultFree(result);
    Add("docs", VELM_SHARE_ENC_LOCKED);
    VELMSHAREENC write = Ctx("docs", VELM_ENC_KEYMODE_HASH, "right");
    ASSERT_EQ(0, Act(VELM_ENC_KEY_WRITE, write));
    for (const char *name : {"papers", "PAPERS"}) {
        VLIBCErrSet(0);
        EXPECT_EQ(-1, Rename("docs", name)) << name;
        EXPECT_EQ(VELM_ERR_SHARE_EXISTS, VLIBCErrGet()) << name;
        EXPECT_EQ(HashOf("old", "papers"), Unwrap(KeyFile("papers"), WrapOf("papers"))) << name;
        ASSERT_EQ(1u, Backups("papers").size()) << name;
        EXPECT_EQ(HashOf("old", "papers"), Unwrap(Backups("papers")[0], WrapOf("papers"))) << name;
        EXPECT_EQ(HashOf("right", "docs"), Unwrap(KeyFile("docs"), WrapOf("docs"))) << name;
        EXPECT_NE(0xFFFFFFFF, Status("docs")) << name;
    }
}

/* Run a program of this machine; true when it exits with 0. */
bool Runs(const std::string &cmd)
{
    return system((cmd + " >/dev/null 2>&1").c_str()) == 0;
}

/* A rename's new key file and fresh backup are on the disk before the old ones go: cut
 * the power right after the rename (the journal holds what the rename did once anything
 * else on that disk is synced), and the key and its backup still open the data. */
TEST_F(ShareSetEnc, ARenamedKeyAndItsBackupAreOnTheDiskBeforeTheOldOnesGo)
{
    if (!Runs("command -v e2fsck") || !Runs("command -v debugfs"))
        GTEST_SKIP() << "e2fsck and debugfs (e2fsprogs) are not installed";
    const std::string dir = box.Path(VELM_ENC_KEY_DIR), image = box.Path("/keys.img");
    std::filesystem::create_directories(dir);
    velmtest::Loop loop;
    std::string why;
    if (!velmtest::MountExt4Image(image, 8 << 20, dir, loop, why))
        GTEST_SKIP() << why;
    Add("docs", VELM_SHARE_ENC_LOCKED);
    VELMSHAREENC write = Ctx("docs", VELM_ENC_KEYMODE_HASH, "right");
    ASSERT_EQ(0, Act(VELM_ENC_KEY_WRITE, write));
    ASSERT_EQ(0, Rename("docs", "papers")) << Traces();
    ASSERT_EQ(1u, Backups("papers").size());
    const std::string backup = std::filesystem::path(Backups("papers")[0]).filename();
    const std::string scratch = dir + "/scratch";
    int fd = open(scratch.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(0, fsync(fd));
    close(fd);
    const std::string cut = image + ".cut", out = box.Path("/cut");
    ASSERT_TRUE(Runs("cp '" + image + "' '" + cut + "'"));
    Runs("e2fsck -fy '" + cut + "'");
    std::filesystem::create_directories(out);
    for (const std::string &name : {std::string("papers"), backup})
        ASSERT_TRUE(Runs("debugfs -R 'dump /" + name + " " + out + "/" + name + "' '" + cut + "'")) << name;
    EXPECT_EQ(HashOf("right", "papers"), Unwrap(out + "/papers", WrapOf("papers")));
    EXPECT_EQ(HashOf("right", "papers"), Unwrap(out + "/" + backup, WrapOf("papers")));
}

/* A delete of a mounted encrypted share that smb.conf cannot follow, with its data or
 * without: the share is mounted again when its key file holds the passphrase, and is
 * otherwise recorded as locked with no folder at its path for clients to write into. */
TEST_F(ShareSetEnc, AFailedDeleteOfAMountedShareLeavesItInTheStateItIsIn)
{
    for (int cleanData : {1, 0}) {
        for (bool autoMount : {true, false}) {
            const std::string what = std::string(cleanData ? "with data" : "data kept") +
                                     (autoMount ? ", automatic mounting" : ", passphrase hashed");
            Add("secret", VELM_SHARE_ENC_MOUNTED | (autoMount ? VELM_SHARE_STATUS_AUTODECRYPT : 0));
            box.Write("/volume1/@secret@/ciphertext", "ECRYPTFS");
            box.Mkdir("/volume1/secret");
            VELMSHAREENC key = Ctx("secret", autoMount ? VELM_ENC_KEYMODE_PLAIN : VELM_ENC_KEYMODE_HASH, "pw");
            ASSERT_EQ(0, Act(VELM_ENC_KEY_WRITE, key)) << what;
            fakes.ClearCalls(velmtest::kEncMount);
            fakes.ClearCalls(velmtest::kEncUmount);
            std::string why;
            const int rc = DeleteWithConfReadOnly("secret", cleanData, why);
            if (rc == 1)
                GTEST_SKIP() << why;
            EXPECT_EQ(-1, rc) << what;
            const size_t umounts = fakes.Calls(velmtest::kEncUmount).size();
            const size_t mounts = fakes.Calls(velmtest::kEncMount).size();
            EXPECT_EQ("ECRYPTFS", box.Read("/volume1/@secret@/ciphertext")) << what;
            /* Kept data is locked only once the delete stands; data to go is retired first. */
            EXPECT_EQ(cleanData ? 1u : 0u, umounts) << what << Traces();
            const unsigned state = Status("secret") & VELM_SHARE_ENC_MASK;
            if (autoMount) {
                EXPECT_EQ(umounts, mounts) << what << Traces();
                EXPECT_EQ(VELM_SHARE_ENC_MOUNTED, state) << what;
                if (mounts > 0)
                    EXPECT_EQ("passphrase_passwd=pw\n", MountPass(mounts - 1)) << what;
            } else {
                EXPECT_EQ(0u, mounts) << what;
                EXPECT_EQ(umounts ? VELM_SHARE_ENC_LOCKED : VELM_SHARE_ENC_MOUNTED, state) << what << Traces();
                EXPECT_EQ(umounts == 0, box.Exists("/volume1/secret")) << what;
            }
            EXPECT_TRUE(box.Exists(std::string(VELM_ENC_KEY_DIR) + "/secret")) << what;
            /* Once smb.conf can be written, it follows the state the share is in. */
            VELMSHARE other = velmtest::ShareTemplate("other", "/volume1/other");
            ASSERT_EQ(0, SetAndDump(other)) << what;
            ShareHolder s;
            ASSERT_EQ(0, unlink(DbFile().c_str()));
            s.p = Get("secret");
            ASSERT_NE(nullptr, s.p) << what;
            EXPECT_EQ(state, s.p->status & VELM_SHARE_ENC_MASK) << what;
            DbHolder db;
            db.p = VELMShareDBOpenDefault();
            ASSERT_NE(nullptr, db.p);
            ASSERT_EQ(0, VELMShareDBDelete(db.p, "other"));
            ASSERT_EQ(0, VELMShareDBDelete(db.p, "secret"));
            ASSERT_EQ(0, VELMShareDBDump(db.p));
            std::filesystem::remove_all(box.Path("/volume1/secret"));
            std::filesystem::remove_all(box.Path("/volume1/@secret@"));
            std::filesystem::remove_all(box.Path("/volume1/@tmp"));
            std::filesystem::remove_all(box.Path(VELM_ENC_KEY_DIR));
        }
    }
}

/* Deleting an encrypted share without its data only locks it: the key and the store stay,
 * so the data can still be opened; with its data, key and store go. */
TEST_F(ShareSetEnc, DeletingAnEncryptedShareKeepsItsKeyUnlessTheDataGoes)
{
    for (int cleanData : {0, 1}) {
        Add("secret", VELM_SHARE_ENC_MOUNTED);
        box.Write("/volume1/@secret@/ciphertext", "ECRYPTFS");
        KeyFor("secret", "pw");
        fakes.ClearCalls(velmtest::kEncUmount);
        VLIB_MRESULT *result = VLIBCMResultAlloc();
        const char *names[] = {"secret"};
        EXPECT_EQ(0, VELMShareDelete(names, 1, cleanData, &result)) << cleanData;
        VLIBCMResultFree(result);
        EXPECT_EQ(1u, fakes.Calls(velmtest::kEncUmount).size()) << cleanData;
        EXPECT_EQ(cleanData == 0, box.Exists(std::string(VELM_ENC_KEY_DIR) + "/secret")) << cleanData;
        EXPECT_EQ(cleanData == 0, box.Exists("/volume1/@secret@/ciphertext")) << cleanData;
        EXPECT_EQ(nullptr, Get("secret")) << cleanData;
    }
}

/* smb.conf cannot follow the delete of an encrypted share with its data: the share comes
 * back whole, its key file with it, so the data can still be opened. */
/* The delete cut off once smb.conf was to follow, after the key went aside: the next share
 * change puts the delete back, the key with it. */
TEST_F(ShareSetEnc, ADeleteCutOffAfterItsKeyWentAsideGivesTheKeyBack)
{
    Add("secret", VELM_SHARE_ENC_MOUNTED);
    box.Write("/volume1/@secret@/ciphertext", "ECRYPTFS");
    KeyFor("secret", "pw");
    const std::string keyFile = std::string(VELM_ENC_KEY_DIR) + "/secret";
    const std::string key = box.Read(keyFile);
    pid_t pid = fork();
    if (pid == 0) {
        vlib::gChangeSetCalls.renameat2 = velmtest::EndAtSmbConfRename;
        VLIB_MRESULT *result = VLIBCMResultAlloc();
        const char *names[] = {"secret"};
        VELMShareDelete(names, 1, 1, &result);
        _exit(1);
    }
    int status = 0;
    ASSERT_EQ(pid, waitpid(pid, &status, 0));
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "cut off at smb.conf";
    VELMSHARE other = velmtest::ShareTemplate("other", "/volume1/other");
    ASSERT_EQ(0, VELMShareSet(nullptr, &other, nullptr)) << std::hex << VLIBCErrGet();
    ASSERT_TRUE(box.Exists(keyFile));
    EXPECT_EQ(key, box.Read(keyFile));
    EXPECT_EQ("ECRYPTFS", box.Read("/volume1/@secret@/ciphertext"));
    ShareHolder back;
    back.p = Get("secret");
    EXPECT_NE(nullptr, back.p);
}

TEST_F(ShareSetEnc, AnUndoneDeleteGivesTheKeyAndTheStoreBack)
{
    Add("secret", VELM_SHARE_ENC_MOUNTED);
    box.Write("/volume1/@secret@/ciphertext", "ECRYPTFS");
    KeyFor("secret", "pw");
    const std::string keyFile = std::string(VELM_ENC_KEY_DIR) + "/secret";
    const std::string key = box.Read(keyFile);
    std::string why;
    const int rc = DeleteWithConfReadOnly("secret", 1, why);
    if (rc == 1)
        GTEST_SKIP() << why;
    EXPECT_EQ(-1, rc);
    ASSERT_TRUE(box.Exists(keyFile));
    EXPECT_EQ(key, box.Read(keyFile));
    EXPECT_EQ("ECRYPTFS", box.Read("/volume1/@secret@/ciphertext"));
    /* Unmounted on the way and its key holding no passphrase: it stays locked, with no
     * folder at its path for clients to write into. */
    EXPECT_FALSE(box.Exists("/volume1/secret"));
    ShareHolder s;
    s.p = Get("secret");
    ASSERT_NE(nullptr, s.p);
    EXPECT_EQ(VELM_SHARE_ENC_LOCKED, s.p->status & VELM_SHARE_ENC_MASK);
    for (const std::string &name : box.List(VELM_ENC_KEY_DIR))
        EXPECT_EQ(std::string::npos, name.find(".deleting.")) << name;
}

}  // namespace
