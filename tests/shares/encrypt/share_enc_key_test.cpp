// Key files of encrypted shares: writing in each key mode, verifying, the backups beside
// them, export and import, the key following a rename, and the checks of the context.
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "enc_fixture.hpp"
#include "planted.hpp"
#include "vlib/error.h"
#include "vlib/root.h"

namespace {

using namespace velmtest;

using velmtest::CaptureStdout;

class EncKey : public velmtest::ShareEncTools {
protected:
    int Write(const char *name, int mode, const char *pass)
    {
        VELMSHAREENC ctx = Ctx(name, mode, pass);
        return Act(VELM_ENC_KEY_WRITE, ctx);
    }
    int Verify(const char *name, int mode, const char *pass)
    {
        VELMSHAREENC ctx = Ctx(name, mode, pass);
        return Act(VELM_ENC_KEY_VERIFY, ctx);
    }
    /* A locked share "old" with its key, and its record for a rename. */
    void OldShare(ShareHolder &rec)
    {
        ASSERT_EQ(0, Write("old", VELM_ENC_KEYMODE_HASH, "pw"));
        Add("old", VELM_SHARE_ENC_LOCKED);
        rec.p = Get("old");
        ASSERT_NE(nullptr, rec.p);
    }
    static mode_t Mode(const std::string &host)
    {
        struct stat st = {};
        lstat(host.c_str(), &st);
        return st.st_mode & 07777;
    }
};

TEST_F(EncKey, ModesTwoAndThreeHoldThePassphraseOrItsHashUnderTheNamesWrapping)
{
    ASSERT_EQ(0, Write("plain", VELM_ENC_KEYMODE_PLAIN, "open sesame"));
    EXPECT_EQ("open sesame", Unwrap(KeyFile("plain"), WrapOf("plain")));
    EXPECT_EQ("<failed>", Unwrap(KeyFile("plain"), WrapOf("other")));
    EXPECT_EQ(0700u, Mode(box.Path(VELM_ENC_KEY_DIR)));

    ASSERT_EQ(0, Write("hashed", VELM_ENC_KEYMODE_HASH, "open sesame"));
    std::string hash = Unwrap(KeyFile("hashed"), WrapOf("hashed"));
    EXPECT_EQ(HashOf("open sesame", "hashed"), hash);
    EXPECT_EQ(0u, hash.rfind(ExportText() + "$", 0)) << hash;

    /* The first key of a share gets its backup. */
    ASSERT_EQ(1u, Backups("hashed").size());
    EXPECT_EQ(hash, Unwrap(Backups("hashed")[0], WrapOf("hashed")));

    EXPECT_EQ(-1, Write("hashed", 7, "x"));
    EXPECT_EQ(VLIB_ERR_BAD_PARAM, VLIBCErrGet());
    EXPECT_EQ(std::string::npos, Traces().find("open sesame"));
}

TEST_F(EncKey, VerifyComparesAndModeFourReadsBack)
{
    ASSERT_EQ(0, Write("docs", VELM_ENC_KEYMODE_HASH, "right"));
    EXPECT_EQ(0, Verify("docs", VELM_ENC_KEYMODE_HASH, "right"));
    EXPECT_EQ(-1, Verify("docs", VELM_ENC_KEYMODE_HASH, "wrong"));
    EXPECT_EQ(VELM_ERR_ENC_KEY_MISMATCH, VLIBCErrGet());
    /* A key of mode 3 does not open with the plain passphrase. */
    EXPECT_EQ(-1, Verify("docs", VELM_ENC_KEYMODE_PLAIN, "right"));

    ASSERT_EQ(0, Write("auto", VELM_ENC_KEYMODE_PLAIN, "p4ss"));
    VELMSHAREENC ctx = Ctx("auto", VELM_ENC_KEYMODE_READ);
    ASSERT_EQ(0, Act(VELM_ENC_KEY_VERIFY, ctx));
    EXPECT_STREQ("p4ss", ctx.szPassword);
    EXPECT_STREQ(KeyFile("auto").c_str(), ctx.szKeyPath);

    /* Mode 1 follows the share's automatic mounting bit. */
    Add("auto", VELM_SHARE_ENC_LOCKED | VELM_SHARE_STATUS_AUTODECRYPT);
    Add("docs", VELM_SHARE_ENC_LOCKED);
    EXPECT_EQ(0, Verify("auto", VELM_ENC_KEYMODE_SHARE, "p4ss"));
    EXPECT_EQ(0, Verify("docs", VELM_ENC_KEYMODE_SHARE, "right"));
    EXPECT_EQ(-1, Verify("docs", VELM_ENC_KEYMODE_SHARE, "p4ss"));
    EXPECT_EQ(-1, Verify("nosuch", VELM_ENC_KEYMODE_SHARE, "p4ss"));
}

TEST_F(EncKey, AMissingKeyFileIsWrittenOnlyForAShareWithoutBackup)
{
    /* Neither key nor backup: the first passphrase makes the key. */
    EXPECT_EQ(0, Verify("fresh", VELM_ENC_KEYMODE_HASH, "first"));
    EXPECT_EQ(HashOf("first", "fresh"), Unwrap(KeyFile("fresh"), WrapOf("fresh")));
    ASSERT_EQ(1u, Backups("fresh").size());

    /* Key gone, backup kept: the backup comes back and the passphrase is checked on it. */
    unlink(KeyFile("fresh").c_str());
    EXPECT_EQ(-1, Verify("fresh", VELM_ENC_KEYMODE_HASH, "intruder"));
    EXPECT_EQ(VELM_ERR_ENC_KEY_MISMATCH, VLIBCErrGet());
    EXPECT_EQ(HashOf("first", "fresh"), Unwrap(KeyFile("fresh"), WrapOf("fresh")));
    EXPECT_EQ(HashOf("first", "fresh"), Unwrap(Backups("fresh")[0], WrapOf("fresh")));
    unlink(KeyFile("fresh").c_str());
    EXPECT_EQ(0, Verify("fresh", VELM_ENC_KEYMODE_HASH, "first"));

    /* Mode 4 has nothing to read without a key or a backup. */
    EXPECT_EQ(-1, Verify("none", VELM_ENC_KEYMODE_READ, ""));
    EXPECT_EQ(VELM_ERR_ENC_KEY_MISSING, VLIBCErrGet());
    EXPECT_FALSE(box.Exists(std::string(VELM_ENC_KEY_DIR) + "/none"));
}

TEST_F(EncKey, BackupNamesMatchTheWholeShareNameIgnoringCase)
{
    WrapInto(KeyFile("SECRET@1700000000"), HashOf("old", "secret"), WrapOf("secret"));
    WrapInto(KeyFile("secretx@1800000000"), HashOf("other", "secret"), WrapOf("secret"));
    WrapInto(KeyFile("secret"), HashOf("unrelated", "secretx"), WrapOf("secret"));
    unlink(KeyFile("secret").c_str());
    /* The share's own backup, not the one of "secretx", is restored. */
    EXPECT_EQ(0, Verify("secret", VELM_ENC_KEYMODE_HASH, "old"));
    EXPECT_EQ(HashOf("old", "secret"), Unwrap(KeyFile("secret"), WrapOf("secret")));
}

TEST_F(EncKey, ABackupIsNeverReplacedByTheKeyOfAnUnverifiedPassphrase)
{
    ASSERT_EQ(0, Write("vault", VELM_ENC_KEYMODE_PLAIN, "genuine"));
    ASSERT_EQ(1u, Backups("vault").size());
    const std::string backup = Backups("vault")[0];

    /* A wrong passphrase: the key file is written as asked, the backup keeps the key. */
    ASSERT_EQ(0, Write("vault", VELM_ENC_KEYMODE_PLAIN, "forged"));
    EXPECT_EQ("forged", Unwrap(KeyFile("vault"), WrapOf("vault")));
    ASSERT_EQ(1u, Backups("vault").size());
    EXPECT_EQ("genuine", Unwrap(Backups("vault")[0], WrapOf("vault")));

    /* The genuine passphrase verifies against the backup's key and refreshes it. */
    unlink(KeyFile("vault").c_str());
    ASSERT_EQ(0, Write("vault", VELM_ENC_KEYMODE_PLAIN, "genuine"));
    ASSERT_EQ(1u, Backups("vault").size());
    EXPECT_EQ("genuine", Unwrap(Backups("vault")[0], WrapOf("vault")));
}

TEST_F(EncKey, TheOnlyKeyBecomesTheBackupBeforeAnUnverifiedWrite)
{
    WrapInto(KeyFile("solo"), HashOf("genuine", "solo"), WrapOf("solo"));
    ASSERT_EQ(0, Write("solo", VELM_ENC_KEYMODE_HASH, "forged"));
    ASSERT_EQ(1u, Backups("solo").size());
    EXPECT_EQ(HashOf("genuine", "solo"), Unwrap(Backups("solo")[0], WrapOf("solo")));
    EXPECT_EQ(HashOf("forged", "solo"), Unwrap(KeyFile("solo"), WrapOf("solo")));
}

TEST_F(EncKey, ModeFourTurnsThePlainKeyIntoItsHashAndRefreshesTheBackup)
{
    ASSERT_EQ(0, Write("enc", VELM_ENC_KEYMODE_PLAIN, "s3cret"));
    ASSERT_EQ("s3cret", Unwrap(Backups("enc")[0], WrapOf("enc")));
    VELMSHAREENC ctx = Ctx("enc", VELM_ENC_KEYMODE_READ);
    ASSERT_EQ(0, Act(VELM_ENC_KEY_WRITE, ctx));
    EXPECT_EQ(HashOf("s3cret", "enc"), Unwrap(KeyFile("enc"), WrapOf("enc")));
    ASSERT_EQ(1u, Backups("enc").size());
    EXPECT_EQ(HashOf("s3cret", "enc"), Unwrap(Backups("enc")[0], WrapOf("enc")));
    EXPECT_EQ(0, Verify("enc", VELM_ENC_KEYMODE_HASH, "s3cret"));
}

TEST_F(EncKey, ExportFileIsTheLibrarysOwnAndIsSentOnce)
{
    const std::string exportAbs = std::string(VELM_ENC_EXPORT_FILE) + "docs";
    /* A link planted at the export name is replaced, never written through. */
    box.Write("/victim", "untouched");
    symlink(box.Path("/victim").c_str(), box.Path(exportAbs).c_str());
    ASSERT_EQ(0, Write("docs", VELM_ENC_KEYMODE_EXPORT, "carry me"));
    EXPECT_EQ("untouched", box.Read("/victim"));
    struct stat st;
    ASSERT_EQ(0, lstat(box.Path(exportAbs).c_str(), &st));
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(0600u, st.st_mode & 07777);
    EXPECT_EQ("carry me", Unwrap(box.Path(exportAbs), ExportText()));
    const std::string bytes = box.Read(exportAbs);

    VELMSHAREENC ctx = Ctx("docs");
    int ret = 0;
    std::string out = CaptureStdout([&] { ret = Act(VELM_ENC_KEY_EXPORT, ctx); });
    EXPECT_EQ(0, ret);
    EXPECT_EQ("Content-Type:application/octet-stream\n"
              "Content-Disposition:inline; filename=\"docs.key\"\n\n" + bytes,
              out);
    EXPECT_FALSE(box.Exists(exportAbs));

    out = CaptureStdout([&] { ret = Act(VELM_ENC_KEY_EXPORT, ctx); });
    EXPECT_EQ(-1, ret);
    EXPECT_EQ(VLIB_ERR_NO_FILE, VLIBCErrGet());
    EXPECT_EQ("", out);
}

/* Whatever another user left at the export name beforehand is set aside or replaced, never
 * written through: the export is written, and what was planted keeps its bytes, owner and
 * mode. */
TEST_F(EncKey, ExportIsWrittenWhateverWasPlantedAtItsName)
{
    box.Mkdir("/tmp");
    ASSERT_EQ(0, chmod(box.Path("/tmp").c_str(), 01777));
    const std::string exportAbs = std::string(VELM_ENC_EXPORT_FILE) + "docs";
    box.Write("/etc/shadow", "root:secret-hash", 0600);
    velmtest::ExpectEveryPlantKept({box.Path(exportAbs)}, box.Path("/etc/shadow"), [&] {
        ASSERT_EQ(0, Write("docs", VELM_ENC_KEYMODE_EXPORT, "carry me"));
        struct stat st;
        ASSERT_EQ(0, lstat(box.Path(exportAbs).c_str(), &st));
        EXPECT_TRUE(S_ISREG(st.st_mode) && st.st_uid == 0 && st.st_nlink == 1);
        EXPECT_EQ(0600u, st.st_mode & 07777);
        EXPECT_EQ("carry me", Unwrap(box.Path(exportAbs), ExportText()));
    });
}

/* Only the library's own export file is sent: a link or a hard link to root's file, a
 * FIFO, another user's file or root's file others can write is refused without blocking,
 * and the file elsewhere keeps its bytes, mode and owner. */
TEST_F(EncKey, ExportSendsOnlyAFileOfThisSystem)
{
    box.Mkdir("/tmp");
    ASSERT_EQ(0, chmod(box.Path("/tmp").c_str(), 01777));
    const std::string exportPath = box.Path(std::string(VELM_ENC_EXPORT_FILE) + "docs");
    box.Write("/etc/shadow", "root:secret-hash", 0600);
    const velmtest::HostFileState outside = velmtest::StateOf(box.Path("/etc/shadow"));
    for (const velmtest::HostilePlant &p : velmtest::kHostilePlants) {
        SCOPED_TRACE(p.name);
        unlink(exportPath.c_str());
        p.plant(exportPath, box.Path("/etc/shadow"), "planted by a user");
        VELMSHAREENC ctx = Ctx("docs");
        int ret = 0;
        double t0 = velmtest::MonotonicSeconds();
        std::string out = CaptureStdout([&] { ret = Act(VELM_ENC_KEY_EXPORT, ctx); });
        EXPECT_LT(velmtest::MonotonicSeconds() - t0, 2.0);
        EXPECT_EQ(-1, ret);
        EXPECT_EQ(VLIB_ERR_ACCESS, VLIBCErrGet());
        EXPECT_EQ("", out);
        EXPECT_EQ(velmtest::StateOf(box.Path("/etc/shadow")), outside);
    }
}

TEST_F(EncKey, ImportGivesAShareWithoutKeyItsKeyAndChecksAnExistingOne)
{
    Add("docs", VELM_SHARE_ENC_LOCKED);
    const std::string imported = box.Path("/tmp/upload.key");
    WrapInto(imported, "moved here", ExportText());
    VELMSHAREENC ctx = Ctx("docs", VELM_ENC_KEYMODE_EXPORT);
    snprintf(ctx.szKeyPath, sizeof(ctx.szKeyPath), "%s", imported.c_str());
    ASSERT_EQ(0, Act(VELM_ENC_KEY_VERIFY, ctx));
    EXPECT_FALSE(box.Exists("/tmp/upload.key"));
    EXPECT_STREQ("moved here", ctx.szPassword);
    EXPECT_EQ(HashOf("moved here", "docs"), Unwrap(KeyFile("docs"), WrapOf("docs")));

    WrapInto(imported, "another one", ExportText());
    ctx = Ctx("docs", VELM_ENC_KEYMODE_EXPORT);
    snprintf(ctx.szKeyPath, sizeof(ctx.szKeyPath), "%s", imported.c_str());
    EXPECT_EQ(-1, Act(VELM_ENC_KEY_VERIFY, ctx));
    EXPECT_EQ(VELM_ERR_ENC_KEY_MISMATCH, VLIBCErrGet());
    EXPECT_EQ(HashOf("moved here", "docs"), Unwrap(KeyFile("docs"), WrapOf("docs")));

    /* A file not wrapped with the export text is no import. */
    WrapInto(imported, "x", WrapOf("docs"));
    ctx = Ctx("docs", VELM_ENC_KEYMODE_EXPORT);
    snprintf(ctx.szKeyPath, sizeof(ctx.szKeyPath), "%s", imported.c_str());
    EXPECT_EQ(-1, Act(VELM_ENC_KEY_VERIFY, ctx));
    EXPECT_TRUE(box.Exists("/tmp/upload.key"));
}

TEST_F(EncKey, RenameRewrapsTheKeyForTheNewName)
{
    ShareHolder rec;
    OldShare(rec);
    VELMSHAREENC ctx = Ctx("new");
    ctx.pShare = rec.p;
    ASSERT_EQ(0, Act(VELM_ENC_KEY_RENAME, ctx));
    EXPECT_FALSE(box.Exists(std::string(VELM_ENC_KEY_DIR) + "/old"));
    EXPECT_EQ(HashOf("pw", "old"), Unwrap(KeyFile("new"), WrapOf("new")));
    ASSERT_EQ(1u, fakes.Calls(kEncRewrap).size());
    EXPECT_EQ(WrapOf("old") + "\n" + WrapOf("new") + "\n", fakes.Stdin(kEncRewrap, 0));
    /* The backup follows: a fresh copy of the new key under the new name. */
    EXPECT_TRUE(Backups("old").empty());
    ASSERT_EQ(1u, Backups("new").size());
    EXPECT_EQ(HashOf("pw", "old"), Unwrap(Backups("new")[0], WrapOf("new")));
}

/* A name changed only in its letters finds the same backups: one fresh backup of the
 * rewrapped key stays, under the new spelling. */
TEST_F(EncKey, ARenameInOtherLettersKeepsOneBackupOfTheNewKey)
{
    ShareHolder rec;
    OldShare(rec);
    VELMSHAREENC ctx = Ctx("OLD");
    ctx.pShare = rec.p;
    ASSERT_EQ(0, Act(VELM_ENC_KEY_RENAME, ctx));
    EXPECT_FALSE(box.Exists(std::string(VELM_ENC_KEY_DIR) + "/old"));
    EXPECT_EQ(HashOf("pw", "old"), Unwrap(KeyFile("OLD"), WrapOf("OLD")));
    const std::vector<std::string> backups = Backups("OLD");
    ASSERT_EQ(1u, backups.size());
    EXPECT_TRUE(Backups("old").empty());
    EXPECT_EQ(HashOf("pw", "old"), Unwrap(backups[0], WrapOf("OLD")));
}

/* A backup replaced within the same second by a copy that fails half-way (the copy tool
 * cut short after it wrote a byte) still opens the data. */
TEST_F(EncKey, AFailedBackupCopyLeavesTheBackupOfTheSameSecondWhole)
{
    VELMSHAREENC first = Ctx("docs", VELM_ENC_KEYMODE_HASH, "pw");
    ASSERT_EQ(0, Act(VELM_ENC_KEY_WRITE, first));
    ASSERT_EQ(1u, Backups("docs").size());
    fakes.Install("/bin/cp", {{"*", "", 1, "printf x > \"$3\""}});
    VELMSHAREENC plain = Ctx("docs", VELM_ENC_KEYMODE_PLAIN, "pw");
    EXPECT_EQ(-1, Act(VELM_ENC_KEY_WRITE, plain));
    ASSERT_EQ(1u, fakes.Calls("/bin/cp").size());
    ASSERT_EQ(1u, Backups("docs").size());
    EXPECT_EQ(HashOf("pw", "docs"), Unwrap(Backups("docs")[0], WrapOf("docs")));
    EXPECT_EQ(2u, box.List(VELM_ENC_KEY_DIR).size()) << "the key file and its backup, no work folder";
}

TEST_F(EncKey, AFailedRewrapKeepsTheOldKey)
{
    ShareHolder rec;
    OldShare(rec);
    fakes.Prepend(kEncRewrap, {"*", "", 1, ""});
    VELMSHAREENC ctx = Ctx("new");
    ctx.pShare = rec.p;
    EXPECT_EQ(-1, Act(VELM_ENC_KEY_RENAME, ctx));
    EXPECT_EQ(HashOf("pw", "old"), Unwrap(KeyFile("old"), WrapOf("old")));
    EXPECT_FALSE(box.Exists(std::string(VELM_ENC_KEY_DIR) + "/new"));

    /* Equal names leave everything alone. */
    ctx = Ctx("old");
    ctx.pShare = rec.p;
    EXPECT_EQ(0, Act(VELM_ENC_KEY_RENAME, ctx));
    EXPECT_EQ(1u, fakes.Calls(kEncRewrap).size());
}

/* Every file under the folders an action may write, with its bytes. */
std::string Files(const Sandbox &box)
{
    std::string all;
    for (const char *dir : {"/usr/velm/etc", "/tmp", "/volume1"})
        for (const auto &e : std::filesystem::recursive_directory_iterator(box.Path(dir)))
            all += e.path().string() + (e.is_regular_file() ? "=" + ReadHostFile(e.path()) : "/") + "\n";
    return all;
}

/* The tools read passphrases and keys one a line: a line end in one would wrap a part of
 * it under the rest, or end what the mount tool reads. Refused before anything is written
 * or run, on every road. */
TEST_F(EncKey, LineEndsInPassphrasesAndStoredKeysAreRefusedBeforeAnythingIsWritten)
{
    ASSERT_EQ(0, Write("docs", VELM_ENC_KEYMODE_PLAIN, "right"));
    Add("docs", VELM_SHARE_ENC_LOCKED | VELM_SHARE_STATUS_AUTODECRYPT);
    Add("fresh", VELM_SHARE_ENC_LOCKED);
    WrapInto(KeyFile("odd"), "abc\rX", WrapOf("odd"));
    const std::string upload = box.Path("/tmp/upload.key");
    WrapInto(upload, "abc\rX", ExportText());
    struct Case {
        const char *what;
        int action;
        const char *name;
        int mode;
        const char *pass;
        bool import = false;
    } cases[] = {
        {"key of mode 2", VELM_ENC_KEY_WRITE, "fresh", VELM_ENC_KEYMODE_PLAIN, "abc\nX"},
        {"key of mode 3", VELM_ENC_KEY_WRITE, "fresh", VELM_ENC_KEYMODE_HASH, "abc\rX"},
        {"export", VELM_ENC_KEY_WRITE, "docs", VELM_ENC_KEYMODE_EXPORT, "abc\nX"},
        {"verify", VELM_ENC_KEY_VERIFY, "docs", VELM_ENC_KEYMODE_PLAIN, "right\n"},
        {"first key of an unlock", VELM_ENC_UNLOCK, "fresh", VELM_ENC_KEYMODE_HASH, "abc\nX"},
        {"unlock", VELM_ENC_UNLOCK, "docs", VELM_ENC_KEYMODE_SHARE, "right\nX"},
        {"stored key read back", VELM_ENC_KEY_VERIFY, "odd", VELM_ENC_KEYMODE_READ, ""},
        {"imported key", VELM_ENC_KEY_VERIFY, "fresh", VELM_ENC_KEYMODE_EXPORT, "", true},
    };
    const std::string before = Files(box);
    for (const Case &c : cases) {
        VELMSHAREENC ctx = Ctx(c.name, c.mode, c.pass);
        if (c.import)
            snprintf(ctx.szKeyPath, sizeof(ctx.szKeyPath), "%s", upload.c_str());
        EXPECT_EQ(-1, Act(c.action, ctx)) << c.what;
        EXPECT_EQ(VLIB_ERR_BAD_PARAM, VLIBCErrGet()) << c.what;
        EXPECT_STREQ(c.pass, ctx.szPassword) << c.what;
        EXPECT_EQ(before, Files(box)) << c.what;
    }
    EXPECT_TRUE(fakes.Calls(kEncMount).empty());
    EXPECT_EQ(std::string::npos, Traces().find("abc")) << Traces();
}

}  // namespace
