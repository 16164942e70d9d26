// Locking and unlocking encrypted shares, and retiring the store when the encryption is
// removed or the share deleted.
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "enc_fixture.hpp"
#include "planted.hpp"
#include "two_writers.hpp"
#include "vlib/error.h"

namespace {

using namespace velmtest;

// The two lock states are bits of the status. The tests compare them after masking with
// VELM_SHARE_ENC_MASK, so that other bits, such as the one for automatic mounting, do not disturb
// the comparison.
constexpr unsigned kLocked = VELM_SHARE_ENC_LOCKED;
constexpr unsigned kMounted = VELM_SHARE_ENC_MOUNTED;

// Runs the lock, unlock and retire actions against a sandbox with fake mount, unmount and keyring
// tools. Unlock and Lock set no record in the context, so their effect is looked up in the stored
// share with Status. Tests that set ctx.pShare hand over a record of their own and look for the
// result there.
class EncMount : public ShareEncTools {
protected:
    // The context lives only for this call. A test that needs what the action writes back, such as
    // szPassword or szEncPath, has to build its own context and call Act itself.
    int Unlock(const char *name, int mode, const char *pass)
    {
        VELMSHAREENC ctx = Ctx(name, mode, pass);
        return Act(VELM_ENC_UNLOCK, ctx);
    }
    int Lock(const char *name)
    {
        VELMSHAREENC ctx = Ctx(name);
        return Act(VELM_ENC_LOCK, ctx);
    }
    /* A locked share with its key file of mode 3. */
    void Locked(const char *name, const char *pass, int lenKey = 32)
    {
        Add(name, kLocked, lenKey);
        VELMSHAREENC ctx = Ctx(name, VELM_ENC_KEYMODE_HASH, pass);
        // A failed ASSERT in a helper returns from the helper only: the test is marked failed but
        // runs on, so what follows may then work on a share without a key.
        ASSERT_EQ(0, Act(VELM_ENC_KEY_WRITE, ctx));
    }
    /* The stored share moved to the path, as the user's change of its folder does. */
    int SetPath(const char *name, const char *path)
    {
        ShareHolder s;
        s.p = Get(name);
        if (!s.p)
            return -1;
        // Only the fetched record changes here; the stored share moves when VELMShareSet writes
        // the whole record back. Everything else in that record, the status included, is as it was
        // when Get read it, which is what makes this a useful rival to an unlock.
        s.p->szPath = const_cast<char *>(path);
        return VELMShareSet(name, s.p, nullptr);
    }
    // Returns the whole st_mode, so one comparison such as S_IFDIR | 0777 checks type and
    // permissions together. A link is reported as a link, since lstat does not follow it, and a
    // path that does not exist gives 0 because the struct starts zeroed.
    static mode_t Mode(const std::string &host)
    {
        struct stat st = {};
        lstat(host.c_str(), &st);
        return st.st_mode;
    }
};

TEST_F(EncMount, UnlockMountsTheStoreWithThePassphraseOnADescriptor)
{
    Locked("secret", "letmein");
    ASSERT_EQ(0, Unlock("secret", VELM_ENC_KEYMODE_SHARE, "letmein"));
    auto calls = fakes.Calls(kEncMount);
    ASSERT_EQ(1u, calls.size());
    ASSERT_EQ(4u, calls[0].size());
    EXPECT_EQ(box.Path("/volume1/@secret@"), calls[0][0]);
    /* The mount point is handed over through its folder, walked with no link: a folder above
     * it swapped for a link after the check never puts the store elsewhere. */
    EXPECT_EQ(0u, calls[0][1].find("/proc/")) << calls[0][1];
    // "/secret" has seven characters, so finding it last at size() - 7 means that the path ends
    // with it.
    EXPECT_EQ(calls[0][1].size() - 7, calls[0][1].rfind("/secret")) << calls[0][1];
    EXPECT_EQ("-o", calls[0][2]);
    // The options name descriptor 3 as the source of the passphrase, which keeps it out of the
    // argument list. The 32 key bytes are the default length that Locked stored with the share.
    EXPECT_EQ("key=passphrase:passphrase_passwd_fd=3,ecryptfs_cipher=aes,ecryptfs_key_bytes=32,"
              "ecryptfs_passthrough=n,no_sig_cache,ecryptfs_enable_filename_crypto",
              calls[0][3]);
    EXPECT_EQ("passphrase_passwd=letmein\n", MountPass(0));
    EXPECT_EQ(S_IFDIR | 0777, Mode(box.Path("/volume1/@secret@")));
    EXPECT_EQ(S_IFDIR | 0777, Mode(box.Path("/volume1/secret")));
    EXPECT_EQ(kMounted, Status("secret") & VELM_SHARE_ENC_MASK);
    EXPECT_EQ(std::string::npos, Traces().find("letmein"));

    /* Unlocking what is not locked mounts nothing. */
    ASSERT_EQ(0, Unlock("secret", VELM_ENC_KEYMODE_SHARE, "letmein"));
    EXPECT_EQ(1u, fakes.Calls(kEncMount).size());
    EXPECT_TRUE(Logged("[secret] is not an encrypted share."));
}

/* An unlock whose mount fails leaves no folder it made: an empty store folder left at the
 * share's store name would refuse a later rename of a share onto that name (0x1300). A folder
 * that stood before stays. */
TEST_F(EncMount, AnUnlockThatFailsTakesBackTheFoldersItMade)
{
    Locked("secret", "letmein");
    // The fake drains descriptor 3 as a real mount would, then exits with 1. The rule stays in
    // force for the second unlock below.
    fakes.Prepend(kEncMount, {"*", "", 1, "cat <&3 >/dev/null"});
    EXPECT_EQ(-1, Unlock("secret", VELM_ENC_KEYMODE_SHARE, "letmein"));
    EXPECT_FALSE(box.Exists("/volume1/@secret@"));
    EXPECT_FALSE(box.Exists("/volume1/secret"));

    // Now the mount point exists before the unlock while the store folder does not, so the
    // clean-up has to tell the two apart: it removes the store folder and keeps this one.
    box.Mkdir("/volume1/secret");
    EXPECT_EQ(-1, Unlock("secret", VELM_ENC_KEYMODE_SHARE, "letmein"));
    EXPECT_FALSE(box.Exists("/volume1/@secret@"));
    EXPECT_TRUE(box.Exists("/volume1/secret"));
    EXPECT_EQ(kLocked, Status("secret") & VELM_SHARE_ENC_MASK);
}

/* An unlock cut off after it mounted, before it saved the record, leaves the store mounted
 * at a share recorded as locked: the next unlock unmounts it before it mounts, so that the
 * share's lock leaves nothing of it mounted; a mount that does not go fails the unlock. */
TEST_F(EncMount, AnUnlockUnmountsAStoreLeftMountedFirst)
{
    Locked("secret", "letmein");
    const std::string table = box.Read("/proc/mounts");
    box.Write("/proc/mounts", table + "/volume1/@secret@ /volume1/secret ecryptfs rw 0 0\n");
    // A real unmount takes its line out of the mount table, so the fake writes the saved table
    // back without the added line. Without that, the store would still look mounted after a
    // successful unmount.
    fakes.Prepend(kEncUmount, {"*", "", 0, "printf '%s' '" + table + "' > '" + box.Path("/proc/mounts") + "'"});
    ASSERT_EQ(0, Unlock("secret", VELM_ENC_KEYMODE_SHARE, "letmein"));
    EXPECT_EQ(1u, fakes.Calls(kEncUmount).size());
    EXPECT_EQ(1u, fakes.Calls(kEncMount).size());
    EXPECT_EQ(kMounted, Status("secret") & VELM_SHARE_ENC_MASK);

    ASSERT_EQ(0, Lock("secret"));
    box.Write("/proc/mounts", table + "/volume1/@secret@ /volume1/secret ecryptfs rw 0 0\n");
    // This rule goes in front of the one that restored the table, so the unmount now fails with 32
    // and the store stays listed as mounted. The Lock before it was needed to bring the share back
    // to the locked state, as an unlock of a mounted share does nothing.
    fakes.Prepend(kEncUmount, {"*", "", 32, ""});
    fakes.ClearCalls(kEncMount);
    EXPECT_EQ(-1, Unlock("secret", VELM_ENC_KEYMODE_SHARE, "letmein"));
    EXPECT_TRUE(fakes.Calls(kEncMount).empty());
    EXPECT_EQ(kLocked, Status("secret") & VELM_SHARE_ENC_MASK);
}

/* The lock and the unlock save only the lock bit of the share as it is stored when they
 * save: a change another caller made to the share meanwhile (here while the mount tool runs)
 * stands beside it, and an unlock of a share that moved meanwhile fails with nothing of it
 * left mounted. */
TEST_F(EncMount, TheLockAndTheUnlockKeepAChangeMadeMeanwhile)
{
    Locked("secret", "letmein");
    // Both tools are slowed to 0.3 seconds to open a window between the moment the action reads
    // the share and the moment it saves the lock bit.
    fakes.Prepend(kEncMount, {"*", "", 0, "cat <&3 >/dev/null; sleep 0.3"});
    fakes.Prepend(kEncUmount, {"*", "", 0, "sleep 0.3"});
    auto comment = [&] {
        ShareHolder s;
        s.p = Get("secret");
        return std::string(s.p && s.p->szComment ? s.p->szComment : "<none>");
    };
    auto commentSet = [&](const std::string &c) {
        ShareHolder s;
        s.p = Get("secret");
        if (!s.p)
            return -1;
        // The new comment goes into a shallow copy, so the record held by s keeps its own pointer.
        // The string c belongs to the caller and outlives the call to VELMShareSet.
        VELMSHARE t = *s.p;
        t.szComment = const_cast<char *>(c.c_str());
        return VELMShareSet("secret", &t, nullptr);
    };
    for (bool unlock : {true, false}) {
        WriterRow row;
        row.file = "smb.conf and the share database";
        // Each round starts from the state opposite to the one the action produces: locked before
        // an unlock, mounted before a lock. Otherwise the action would find nothing to do and
        // never reach the slowed tool.
        row.prepare = [&](int) { Add("secret", unlock ? kLocked : kMounted); };
        row.a = {unlock ? "unlock" : "lock",
                 [&](int) { return unlock ? Unlock("secret", VELM_ENC_KEYMODE_SHARE, "letmein") : Lock("secret"); },
                 [&](int, bool, bool) {
                     return (Status("secret") & VELM_SHARE_ENC_MASK) == (unlock ? kMounted : kLocked)
                                ? std::string()
                                : "the lock bit";
                 }};
        // The comment carries the number of the round, for example "c1", so a value left over from
        // an earlier round cannot pass for the one just written.
        row.b = {"comment change", [&](int round) { return commentSet("c" + std::to_string(round)); },
                 [&](int round, bool, bool) {
                     return comment() == "c" + std::to_string(round) ? std::string() : "the comment";
                 }};
        // 100 ms is well inside the 300 ms the fake tools sleep, so a writer that starts this much
        // later arrives while the tool is still running.
        row.staggerMs = 100;
        auto res = velmtest::RunWriterRow(row, 2);
        EXPECT_TRUE(res.Sound()) << row.a.name << ": " << res.first;
        // Neither writer may report a failure, since the two changes do not conflict. Over two
        // rounds that makes four successes.
        EXPECT_EQ(res.reportedOk, 2 * res.rounds) << row.a.name;
    }
}

/* An unlock whose share another caller unlocked, or moved to another path, meanwhile saves
 * nothing and unmounts what it mounted: the share is recorded mounted only where its store
 * is mounted, once. */
TEST_F(EncMount, AnUnlockOvertakenMeanwhileLeavesNothingMounted)
{
    Locked("secret", "letmein");
    fakes.Prepend(kEncMount, {"*", "", 0, "cat <&3 >/dev/null; sleep 0.3"});
    auto path = [&] {
        ShareHolder s;
        s.p = Get("secret");
        return std::string(s.p ? s.p->szPath : "<none>");
    };
    /* Mounts made and not undone this round. */
    auto mountsLeft = [&] { return (long)fakes.Calls(kEncMount).size() - (long)fakes.Calls(kEncUmount).size(); };
    auto unlock = [&](int) { return Unlock("secret", VELM_ENC_KEYMODE_SHARE, "letmein"); };
    auto prepare = [&](int) {
        ShareHolder s;
        s.p = Get("secret");
        ASSERT_NE(nullptr, s.p);
        s.p->status = kLocked;
        // A move in the previous round leaves the share at /volume1/moved, so path and status are
        // both put back. The call lists are emptied further down for the same reason: mountsLeft
        // must count one round only.
        s.p->szPath = const_cast<char *>("/volume1/secret");
        ASSERT_EQ(0, VELMShareSet("secret", s.p, nullptr)) << std::hex << VLIBCErrGet();
        box.Mkdir("/volume1/@secret@");
        fakes.ClearCalls(kEncMount);
        fakes.ClearCalls(kEncUmount);
    };
    {
        WriterRow row;
        row.file = "smb.conf and the share database";
        row.prepare = prepare;
        // Both writers share this check, as it does not matter which one wins. If both mount and
        // the loser undoes its own, the count is 2 - 1 = 1; if the second finds the share already
        // unlocked, it is 1 - 0 = 1.
        auto once = [&](int, bool, bool) {
            return (Status("secret") & VELM_SHARE_ENC_MASK) == kMounted && mountsLeft() == 1
                       ? std::string()
                       : "one mount of the unlocked share (" + std::to_string(mountsLeft()) + ")";
        };
        row.a = {"unlock", unlock, once};
        row.b = {"unlock again", unlock, once};
        row.staggerMs = 100;
        auto res = velmtest::RunWriterRow(row, 2);
        EXPECT_TRUE(res.Sound()) << res.first;
    }
    {
        WriterRow row;
        row.file = "smb.conf and the share database";
        row.prepare = prepare;
        row.a = {"unlock", unlock, [&](int, bool, bool) {
                     return path() == "/volume1/secret" && (Status("secret") & VELM_SHARE_ENC_MASK) == kMounted
                                ? std::string()
                                : "the unlock at " + path();
                 }};
        row.b = {"move", [&](int) { return SetPath("secret", "/volume1/moved"); },
                 [&](int, bool aOk, bool) {
                     const bool locked = (Status("secret") & VELM_SHARE_ENC_MASK) == kLocked;
                     // The move has to stand with the share locked in either case. The mount count
                     // matters only when the unlock failed: it must then have undone its mount, 1
                     // - 1 = 0. After an unlock that reported success the count is not looked at.
                     return path() == "/volume1/moved" && locked && (aOk || mountsLeft() == 0)
                                ? std::string()
                                : "the move, locked, with no mount left (" + std::to_string(mountsLeft()) + ")";
                 }};
        row.staggerMs = 100;
        auto res = velmtest::RunWriterRow(row, 2);
        EXPECT_TRUE(res.Sound()) << res.first;
    }
}

TEST_F(EncMount, AWrongPassphraseLeavesTheShareLocked)
{
    Locked("secret", "letmein");
    EXPECT_EQ(-1, Unlock("secret", VELM_ENC_KEYMODE_HASH, "guess"));
    EXPECT_EQ(VELM_ERR_ENC_KEY_MISMATCH, VLIBCErrGet());
    // The passphrase is checked against the key file before the mount tool is started, so a wrong
    // one never reaches the tool.
    EXPECT_TRUE(fakes.Calls(kEncMount).empty());
    EXPECT_EQ(kLocked, Status("secret") & VELM_SHARE_ENC_MASK);

    /* A mount that fails changes no status either. */
    fakes.Prepend(kEncMount, {"*", "", 32, ""});
    // The right passphrase gets past the key check, so this failure comes from the mount tool
    // itself, which exits with 32.
    EXPECT_EQ(-1, Unlock("secret", VELM_ENC_KEYMODE_HASH, "letmein"));
    EXPECT_TRUE(Logged("decrypt(secret) failed."));
    EXPECT_EQ(kLocked, Status("secret") & VELM_SHARE_ENC_MASK);
}

// A share's mount point may lie in a folder others can write (another share's): while
// another user swaps it for a link to root's private folder again and again, making it
// afresh never gives that folder a mode.
TEST_F(EncMount, AMountPointSwappedForALinkIsNeverFollowed)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "another user's swap loop needs the superuser";
    Locked("secret", "letmein");
    box.Write("/secretdir/key", "root's", 0600);
    // The private folder starts at 0700. An unlock gives the mount point it makes 0777, so a mode
    // that changed here would show that the link had been followed.
    ASSERT_EQ(0, chmod(box.Path("/secretdir").c_str(), 0700));
    ASSERT_EQ(0, chmod(box.Path("/volume1").c_str(), 0777));
    box.Mkdir("/volume1/secret");
    // The mount fails each time, which keeps the share locked, so that all 30 passes go through
    // making the mount point again.
    fakes.Prepend(kEncMount, {"*", "", 32, ""});
    {
        SwapLoop swap(box.Path("/volume1/secret"), box.Path("/secretdir"));
        for (int i = 0; i < 30; i++) {
            // Removes the mount point when it is an empty folder at that moment, so that the
            // unlock has to make it afresh. On a link rmdir fails and changes nothing.
            rmdir(box.Path("/volume1/secret").c_str());
            EXPECT_EQ(-1, Unlock("secret", VELM_ENC_KEYMODE_HASH, "letmein"));
        }
        // Guards against an empty pass: with hardly a swap during the loop, the checks below would
        // prove nothing.
        EXPECT_GT(swap.Swaps(), 2);
    }
    EXPECT_EQ(S_IFDIR | 0700, Mode(box.Path("/secretdir")));
    EXPECT_EQ(S_IFREG | 0600, Mode(box.Path("/secretdir/key")));
    EXPECT_EQ("root's", box.Read("/secretdir/key"));
    EXPECT_EQ(kLocked, Status("secret") & VELM_SHARE_ENC_MASK);
}

// A share nested in a folder another share's user owns: that user swaps a folder above the
// share for a link to a folder of root's once the store is unmounted. Retiring the store (the
// share deleted with its data, or its encryption removed) never removes or renames through
// the link.
TEST_F(EncMount, RetiringTheStoreOfANestedShareNeverActsThroughALinkAbove)
{
    const std::string sub = box.Path("/volume1/pub/sub"), outside = box.Path("/outside");
    // The fake unmount does the swap itself, so it falls exactly between the unmount and the
    // retiring of the store. From then on /volume1/pub/sub/ followed by the share's name leads
    // into /outside.
    fakes.Prepend(kEncUmount, {"*", "", 0, "mv " + sub + " " + sub + ".gone && ln -s " + outside + " " + sub});
    for (int action : {VELM_ENC_DELETE, VELM_ENC_REMOVE}) {
        const std::string name = "nested" + std::to_string(action), store = "/volume1/@" + name + "@/ciphertext";
        const std::string path = "/volume1/pub/sub/" + name;
        box.Mkdir(path);
        VELMSHARE t = ShareTemplate(name.c_str(), path.c_str());
        t.status = kMounted | VELM_SHARE_STATUS_AUTODECRYPT;
        ASSERT_EQ(0, SetAndDump(t)) << std::hex << VLIBCErrGet();
        box.Write(store, "ECRYPTFS");
        // A folder with the share's name is placed on the far side of the link, so an action that
        // followed the link would find something to remove or rename.
        box.Write("/outside/" + name + "/keep", "root's");
        fakes.ClearCalls(kEncUmount);
        ShareHolder rec;
        rec.p = Get(name.c_str());
        ASSERT_NE(nullptr, rec.p);
        VELMSHAREENC ctx = Ctx(name.c_str());
        ctx.pShare = rec.p;
        EXPECT_EQ(-1, Act(action, ctx)) << action;
        // One unmount shows that the action got as far as the swap, and did not fail earlier for
        // some other reason.
        EXPECT_EQ(1u, fakes.Calls(kEncUmount).size()) << action << Traces();
        EXPECT_EQ("root's", box.Read("/outside/" + name + "/keep")) << action;
        EXPECT_EQ("ECRYPTFS", box.Read(store)) << action;
        for (const std::string &e : box.List("/volume1"))
            EXPECT_EQ(std::string::npos, e.find(name + "_")) << e << ": moved aside from outside";
        // The link goes first, then both trees. A leftover sub.gone would make the mv of the next
        // pass move the folder into it instead of renaming it.
        unlink(sub.c_str());
        std::filesystem::remove_all(box.Path("/volume1/pub"));
        std::filesystem::remove_all(outside);
    }
}

TEST_F(EncMount, AShareWithoutKeyGetsOneFromTheGivenPassphraseAndMounts)
{
    Add("fresh", kLocked);
    ASSERT_EQ(0, Unlock("fresh", VELM_ENC_KEYMODE_HASH, "brand new"));
    EXPECT_EQ(HashOf("brand new", "fresh"), Unwrap(KeyFile("fresh"), WrapOf("fresh")));
    EXPECT_EQ(1u, fakes.Calls(kEncMount).size());
    EXPECT_EQ(kMounted, Status("fresh") & VELM_SHARE_ENC_MASK);
}

TEST_F(EncMount, KeyLengthIsSixteenOrThirtyTwo)
{
    struct Case {
        int stored, mounted;
    };
    // A stored length of 20 is mounted with 32 key bytes and the stored share is corrected to 32
    // as well, while 16 and 32 pass unchanged.
    for (Case c : {Case{16, 16}, Case{20, 32}, Case{32, 32}}) {
        std::string name = "len" + std::to_string(c.stored);
        Locked(name.c_str(), "pw", c.stored);
        fakes.ClearCalls(kEncMount);
        ASSERT_EQ(0, Unlock(name.c_str(), VELM_ENC_KEYMODE_HASH, "pw")) << c.stored;
        auto calls = fakes.Calls(kEncMount);
        ASSERT_EQ(1u, calls.size());
        EXPECT_NE(std::string::npos,
                  calls[0][3].find("ecryptfs_key_bytes=" + std::to_string(c.mounted) + ","))
            << c.stored;
        EXPECT_EQ(c.mounted, LenKey(name.c_str())) << c.stored;
    }
}

TEST_F(EncMount, UnlockWithTheCallersRecordChangesOnlyTheRecord)
{
    Locked("secret", "pw");
    ShareHolder rec;
    rec.p = Get("secret");
    ASSERT_NE(nullptr, rec.p);
    // A plain file stands where the store folder belongs. The unlock has to put a folder in its
    // place, which the last check of this test confirms.
    box.Write("/volume1/@secret@", "not a folder");
    VELMSHAREENC ctx = Ctx("secret", VELM_ENC_KEYMODE_READ);
    ctx.pShare = rec.p;
    // The length in the context counts, not the 32 stored with the share: the caller's record ends
    // up with 16.
    ctx.lenKey = 16;
    /* Mode 4 reads the passphrase of a plain key file back. */
    VELMSHAREENC plain = Ctx("secret", VELM_ENC_KEYMODE_PLAIN, "pw");
    // Locked left a key of mode 3, which holds only a hash, and mode 4 needs the passphrase
    // itself. Key and backup are both removed so that the plain key is written as the share's
    // first.
    unlink(KeyFile("secret").c_str());
    for (const std::string &b : Backups("secret"))
        unlink(b.c_str());
    ASSERT_EQ(0, Act(VELM_ENC_KEY_WRITE, plain));
    ASSERT_EQ(0, Act(VELM_ENC_UNLOCK, ctx));
    EXPECT_STREQ("pw", ctx.szPassword);
    EXPECT_STREQ("/volume1/@secret@", ctx.szEncPath);
    EXPECT_EQ(kMounted, rec.p->status & VELM_SHARE_ENC_MASK);
    EXPECT_EQ(16, rec.p->lenEncKey);
    EXPECT_EQ(kLocked, Status("secret") & VELM_SHARE_ENC_MASK);
    EXPECT_EQ(S_IFDIR | 0777, Mode(box.Path("/volume1/@secret@")));
}

TEST_F(EncMount, LockUnmountsAndClearsTheKeyringWhenNoOtherShareIsMounted)
{
    Add("secret", kMounted);
    box.Mkdir("/volume1/secret");
    ASSERT_EQ(0, Lock("secret"));
    /* The mount point is handed over through its folder, walked with no link. */
    const std::vector<std::string> umounts = fakes.CallLines(kEncUmount);
    ASSERT_EQ(1u, umounts.size());
    EXPECT_EQ(0u, umounts[0].find("-fk /proc/")) << umounts[0];
    EXPECT_EQ(umounts[0].size() - 7, umounts[0].rfind("/secret")) << umounts[0];
    // With no other share mounted, the user's keyring is cleared once the store is unmounted.
    EXPECT_EQ(std::vector<std::string>{"clear @u"}, fakes.CallLines(kEncKeyctl));
    EXPECT_FALSE(box.Exists("/volume1/secret"));
    EXPECT_EQ(kLocked, Status("secret") & VELM_SHARE_ENC_MASK);

    /* Locked already: nothing to unmount. */
    ASSERT_EQ(0, Lock("secret"));
    EXPECT_EQ(1u, fakes.Calls(kEncUmount).size());
    EXPECT_TRUE(Logged("[secret] is not a decrypted share."));
}

TEST_F(EncMount, TheKeyringStaysWhileAnotherShareIsMounted)
{
    Add("secret", kMounted);
    Add("other", kMounted);
    ASSERT_EQ(0, Lock("secret"));
    EXPECT_EQ(1u, fakes.Calls(kEncUmount).size());
    // "other" still counts as mounted, so clearing the keyring has to wait. The lock of "other" is
    // the last one and clears it, hence a single call in total.
    EXPECT_TRUE(fakes.Calls(kEncKeyctl).empty());
    ASSERT_EQ(0, Lock("other"));
    EXPECT_EQ(1u, fakes.Calls(kEncKeyctl).size());
}

TEST_F(EncMount, LockWithTheCallersRecordLeavesTheStoredShare)
{
    Add("secret", kMounted);
    ShareHolder rec;
    rec.p = Get("secret");
    ASSERT_NE(nullptr, rec.p);
    /* A keyring that cannot be cleared is reported and does not stop the lock. */
    fakes.Prepend(kEncKeyctl, {"*", "", 1, ""});
    VELMSHAREENC ctx = Ctx("secret");
    ctx.pShare = rec.p;
    ASSERT_EQ(0, Act(VELM_ENC_LOCK, ctx));
    EXPECT_TRUE(Logged("encrypt(secret) failed."));
    EXPECT_EQ(kLocked, rec.p->status & VELM_SHARE_ENC_MASK);
    // The lock bit changes in the caller's record alone; the stored share still says mounted, and
    // saving the record is left to the caller.
    EXPECT_EQ(kMounted, Status("secret") & VELM_SHARE_ENC_MASK);
}

TEST_F(EncMount, AFailedUnmountFailsTheLockAndKeepsTheStatus)
{
    Add("secret", kMounted);
    box.Mkdir("/volume1/secret");
    // Stands for the user's data seen through the mount. After a failed unmount the mount point
    // must be neither emptied nor moved aside, since that would act on the live data.
    box.Write("/volume1/secret/clear.txt", "visible while mounted");
    fakes.Prepend(kEncUmount, {"*", "", 32, ""});
    EXPECT_EQ(-1, Lock("secret"));
    EXPECT_TRUE(Logged("umount(/volume1/secret) failed."));
    EXPECT_EQ(kMounted, Status("secret") & VELM_SHARE_ENC_MASK);
    EXPECT_TRUE(fakes.Calls(kEncKeyctl).empty());
    EXPECT_EQ("visible while mounted", box.Read("/volume1/secret/clear.txt"));
}

TEST_F(EncMount, FilesLeftInTheMountPointAreMovedAsideAndReported)
{
    Add("secret", kMounted);
    box.Write("/volume1/secret/stray.txt", "written while unmounted");
    ASSERT_EQ(0, Lock("secret"));
    EXPECT_FALSE(box.Exists("/volume1/secret"));
    std::vector<std::string> aside;
    for (const std::string &e : box.List("/volume1"))
        if (e.rfind("secret_", 0) == 0)
            aside.push_back(e);
    ASSERT_EQ(1u, aside.size());
    // The folder is renamed to "secret_" and a suffix of six characters: 7 + 6 = 13.
    EXPECT_EQ(13u, aside[0].size());
    EXPECT_EQ("written while unmounted", box.Read("/volume1/" + aside[0] + "/stray.txt"));
    EXPECT_EQ(std::vector<std::string>{"@administrators syschecker:title "
                                       "syschecker:service_link_invalid secret"},
              fakes.CallLines(kEncNotify));
    EXPECT_EQ(kLocked, Status("secret") & VELM_SHARE_ENC_MASK);
}

TEST_F(EncMount, RemovingTheEncryptionPutsTheStoreInTheSharesPlace)
{
    Locked("secret", "pw");
    // Has to come after Locked, which adds the share as locked. This second Add only turns the
    // state to mounted and leaves the key in place.
    Add("secret", kMounted);
    box.Write("/volume1/@secret@/ciphertext", "ECRYPTFS");
    box.Mkdir("/volume1/secret");
    ShareHolder rec;
    rec.p = Get("secret");
    VELMSHAREENC ctx = Ctx("secret");
    ctx.pShare = rec.p;
    ASSERT_EQ(0, Act(VELM_ENC_REMOVE, ctx));
    EXPECT_EQ(1u, fakes.Calls(kEncUmount).size());
    // The ciphertext now lies at the share's own path: the store folder was renamed there after
    // the empty mount point had gone. The key and its backup are dropped as well.
    EXPECT_EQ("ECRYPTFS", box.Read("/volume1/secret/ciphertext"));
    EXPECT_FALSE(box.Exists("/volume1/@secret@"));
    EXPECT_FALSE(box.Exists(std::string(VELM_ENC_KEY_DIR) + "/secret"));
    EXPECT_TRUE(Backups("secret").empty());
    EXPECT_EQ(kLocked, rec.p->status & VELM_SHARE_ENC_MASK);
}

TEST_F(EncMount, DeletingRemovesTheClearFolderThenMovesTheStore)
{
    Locked("secret", "pw");
    box.Write("/volume1/@secret@/ciphertext", "ECRYPTFS");
    box.Write("/volume1/secret/stray.txt", "left behind");
    ShareHolder rec;
    rec.p = Get("secret");
    VELMSHAREENC ctx = Ctx("secret");
    ctx.pShare = rec.p;
    ASSERT_EQ(0, Act(VELM_ENC_DELETE, ctx));
    EXPECT_TRUE(fakes.Calls(kEncUmount).empty());
    // The stray file is deleted with the clear folder, not moved aside as a lock would do, so only
    // the content of the store is left. The share was locked already, so nothing had to be
    // unmounted.
    EXPECT_EQ(std::vector<std::string>{"ciphertext"}, box.List("/volume1/secret"));
    EXPECT_FALSE(box.Exists(std::string(VELM_ENC_KEY_DIR) + "/secret"));
    EXPECT_TRUE(Backups("secret").empty());
}

TEST_F(EncMount, AFailedMoveOfTheStoreKeepsTheKey)
{
    for (int action : {VELM_ENC_REMOVE, VELM_ENC_DELETE}) {
        Locked("secret", "pw");
        ShareHolder rec;
        rec.p = Get("secret");
        VELMSHAREENC ctx = Ctx("secret");
        ctx.pShare = rec.p;
        EXPECT_EQ(-1, Act(action, ctx)) << action;  // no store folder to move
        EXPECT_EQ(VLIB_ERR_RENAME, VLIBCErrGet()) << action;
        // The key and its backup may go only after the store has been moved. While the ciphertext
        // is still in its old place they are what opens it, so a failed rename must leave both.
        EXPECT_EQ(HashOf("pw", "secret"), Unwrap(KeyFile("secret"), WrapOf("secret"))) << action;
        EXPECT_EQ(1u, Backups("secret").size()) << action;
    }
}

TEST_F(EncMount, RemovalStopsWhenTheShareCannotBeLocked)
{
    Locked("secret", "pw");
    Add("secret", kMounted);
    box.Write("/volume1/@secret@/ciphertext", "ECRYPTFS");
    box.Write("/volume1/secret/clear.txt", "mounted view");
    fakes.Prepend(kEncUmount, {"*", "", 32, ""});
    ShareHolder rec;
    rec.p = Get("secret");
    VELMSHAREENC ctx = Ctx("secret");
    ctx.pShare = rec.p;
    // Deleting locks a mounted share first. Going on after the failed unmount would remove the
    // clear folder while it still shows the user's files, so clear view, store and key must all be
    // untouched.
    EXPECT_EQ(-1, Act(VELM_ENC_DELETE, ctx));
    EXPECT_EQ("mounted view", box.Read("/volume1/secret/clear.txt"));
    EXPECT_EQ("ECRYPTFS", box.Read("/volume1/@secret@/ciphertext"));
    EXPECT_TRUE(box.Exists(std::string(VELM_ENC_KEY_DIR) + "/secret"));
}

/* Plugin programs of the "share_encryption_action" event that record their environment. */
class EncPlugins : public EncMount {
protected:
    void SetUp() override
    {
        if (geteuid() != 0)
            GTEST_SKIP() << "plugins run only when the superuser owns them";
        EncMount::SetUp();
        // A skip raised in the base SetUp returns from that function only, so it has to be asked
        // for here before the sandbox is used.
        if (IsSkipped())
            return;
        box.Mkdir("/out");
        // The version query is answered and ends before anything is recorded, so it leaves no
        // file. Otherwise n is the number of files already there, which numbers the runs in order:
        // the first is "0.--pre", the next "1.--post".
        box.Script("/usr/libexec/share_encryption_action/record",
                   "if [ \"$1\" = --sdk-mod-ver ]; then echo 2.0; exit 0; fi\n"
                   "n=$(ls " + box.Path("/out") + " | wc -l)\n"
                   "env | sort > " + box.Path("/out") + "/$n.$1\n");
    }
    std::vector<std::string> Runs()
    {
        std::vector<std::string> names = box.List("/out");
        // Sorting by name gives the order of the runs as long as the number has one digit; the
        // test makes four.
        std::sort(names.begin(), names.end());
        return names;
    }
    std::string Env(const std::string &run) { return box.Read("/out/" + run); }
};

TEST_F(EncPlugins, UnlockAndLockRunBothStagesWithTheResult)
{
    Locked("secret", "pw");
    ASSERT_EQ(0, Unlock("secret", VELM_ENC_KEYMODE_HASH, "pw"));
    ASSERT_EQ((std::vector<std::string>{"0.--pre", "1.--post"}), Runs());
    std::string pre = Env("0.--pre"), post = Env("1.--post");
    EXPECT_NE(std::string::npos, pre.find("SHARE_NAME=secret\n"));
    EXPECT_NE(std::string::npos, pre.find("SHARE_PATH=/volume1/secret\n"));
    EXPECT_NE(std::string::npos, pre.find("ENC_ACTION=decrypt\n"));
    EXPECT_NE(std::string::npos, post.find("RESULT=0\n"));
    EXPECT_EQ(std::string::npos, pre.find("pw\n"));

    fakes.Prepend(kEncUmount, {"*", "", 1, ""});
    EXPECT_EQ(-1, Lock("secret"));
    // The error of the failed unmount is still the one reported after the post stage has run.
    EXPECT_EQ(VLIB_ERR_CHILD, VLIBCErrGet());
    ASSERT_EQ(4u, Runs().size());
    // Entries 2 and 3 are the two stages of the lock, following the two of the unlock. The post
    // stage runs although the lock failed, and is told so by RESULT=-1.
    EXPECT_NE(std::string::npos, Env(Runs()[2]).find("ENC_ACTION=encrypt\n"));
    EXPECT_NE(std::string::npos, Env(Runs()[3]).find("RESULT=-1\n"));
}

}  // namespace
