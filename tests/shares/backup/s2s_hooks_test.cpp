// The share-to-share backup's watched shares follow share changes through its tools.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fakes.hpp"
#include "sandbox.hpp"
#include "velm/backup.h"
#include "velm/share_encrypt.h"
#include "vlib/error.h"

namespace {

using Lines = std::vector<std::string>;

// Checks which of three tools the share-to-share backup hooks run when a share is changed or
// deleted, and with which arguments. Each test describes the share before and after, calls the
// hook, and compares the calls recorded by fake tools. The fixture turns the feature on and
// installs all the tools, and single tests then take one away or make it unable to run. A last
// test covers the store path of an encrypted share, which the update cases rely on to tell whether
// a share has moved.
const std::string kRemove = "/usr/velm/bin/s2s_rmWatchedShare";
const std::string kAdd = "/usr/velm/bin/s2s_addWatchedShare";
const std::string kSync = "/usr/velm/bin/s2s_syncShareRealtimeTask";

// The struct keeps the given pointers and copies no text, so the strings must outlive it, as the
// literals used here do. The casts are needed because the fields are not const.
VELMSHARE Share(const char *name, const char *path, VELMSHARESTATUS status = 0)
{
    VELMSHARE s = {};
    s.szName = const_cast<char *>(name);
    s.szPath = const_cast<char *>(path);
    s.status = status;
    return s;
}

class S2s : public ::testing::Test {
protected:
    S2s() : fakes(box)
    {
        box.Mkdir("/dev");
        std::filesystem::create_symlink("/dev/null", box.Path("/dev/null"));
        box.Write("/etc.defaults/velminfo.conf", "support_s2s=\"yes\"\n");
        for (const std::string &t : {kRemove, kAdd, kSync})
            fakes.Install(t);
    }
    Lines Calls(const std::string &tool) const { return fakes.CallLines(tool); }
    // Lists calls grouped by tool in the order remove, add, sync, whatever order they ran in. A
    // matching list therefore shows what ran, not which tool came first.
    Lines AllCalls() const
    {
        Lines all;
        for (const std::string &t : {kRemove, kAdd, kSync})
            for (const std::string &line : Calls(t))
                all.push_back(std::filesystem::path(t).filename().string() + " " + line);
        return all;
    }

    velmtest::Sandbox box;
    velmtest::FakePrograms fakes;
};

TEST_F(S2s, UpdateRunsTheToolsTheChangeCallsFor)
{
    const VELMSHARESTATUS enc = VELM_SHARE_STATUS_ENCRYPTED | VELM_SHARE_STATUS_LOCKED;
    // The removal gets the old name, the old path, 1 if the share was encrypted, and a last 0 that
    // a deletion turns into 1. The add gets the old name, the new name, the new path and 1 if the
    // share is now encrypted. An unchanged path calls for neither, even under a new name.
    // Encrypted shares go by their store path, so "/volume1/docs" turning into "/volume1/@docs@"
    // counts as a move.
    struct Case {
        const char *name;
        VELMSHARE before, after;
        Lines calls;
    } cases[] = {
        {"rename in place", Share("docs", "/volume1/docs"), Share("papers", "/volume1/docs"), {}},
        {"move",
         Share("docs", "/volume1/docs"),
         Share("papers", "/volume2/papers"),
         {"s2s_rmWatchedShare docs /volume1/docs 0 0",
          "s2s_addWatchedShare docs papers /volume2/papers 0"}},
        {"encrypted share moved",
         Share("vault", "/volume1/vault", enc),
         Share("vault", "/volume2/vault", enc),
         {"s2s_rmWatchedShare vault /volume1/vault 1 0",
          "s2s_addWatchedShare vault vault /volume2/vault 1"}},
        {"auto-mount turned on, same store",
         Share("vault", "/volume1/vault", enc),
         Share("vault", "/volume1/vault", enc | VELM_SHARE_STATUS_AUTODECRYPT),
         {"s2s_syncShareRealtimeTask vault"}},
        {"share becomes encrypted: the store path differs",
         Share("docs", "/volume1/docs"),
         Share("docs", "/volume1/docs", enc),
         {"s2s_rmWatchedShare docs /volume1/docs 0 0",
          "s2s_addWatchedShare docs docs /volume1/docs 1"}},
        {"an encrypted path without a folder name counts as changed",
         Share("odd", "/volume1/odd/", enc),
         Share("odd", "/volume1/odd/", enc),
         {"s2s_rmWatchedShare odd /volume1/odd/ 1 0",
          "s2s_addWatchedShare odd odd /volume1/odd/ 1"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (const std::string &t : {kRemove, kAdd, kSync})
            fakes.ClearCalls(t);
        EXPECT_EQ(VELMBackupS2sWatchedShareUpdate(&c.before, &c.after), 0);
        EXPECT_EQ(AllCalls(), c.calls);
    }
}

TEST_F(S2s, NothingRunsWithoutTheFeatureOrOneOfTheTools)
{
    VELMSHARE before = Share("docs", "/volume1/docs"), after = Share("docs", "/volume2/docs");
    box.Write("/etc.defaults/velminfo.conf", "support_s2s=\"no\"\n");
    EXPECT_EQ(VELMBackupS2sWatchedShareUpdate(&before, &after), 0);
    EXPECT_EQ(VELMBackupS2sWatchedShareDelete(&before), 0);
    box.Write("/etc.defaults/velminfo.conf", "support_s2s=\"yes\"\n");
    // This change would need only the remove and add tools, yet with the sync tool gone nothing
    // runs at all.
    std::filesystem::remove(box.Path(kSync));
    EXPECT_EQ(VELMBackupS2sWatchedShareUpdate(&before, &after), 0);
    VELMSHARE unnamed = Share("", "/volume1/x");
    // Put back so that the empty share name alone can be what stops the next call.
    fakes.Install(kSync);
    EXPECT_EQ(VELMBackupS2sWatchedShareUpdate(&unnamed, &after), 0);
    EXPECT_EQ(AllCalls(), Lines{});
    EXPECT_EQ(VELMBackupS2sWatchedShareUpdate(nullptr, &after), -1);
    EXPECT_EQ(VLIBCErrGet(), 0x0D00);
    EXPECT_EQ(VELMBackupS2sWatchedShareDelete(nullptr), -1);
}

TEST_F(S2s, OnlyAToolThatCannotRunFailsTheHook)
{
    VELMSHARE before = Share("docs", "/volume1/docs"), after = Share("docs", "/volume2/docs");
    fakes.Install(kRemove, {{"*", "", 3, ""}});
    EXPECT_EQ(VELMBackupS2sWatchedShareUpdate(&before, &after), 0) << "exit 3 is logged only";
    EXPECT_EQ(Calls(kAdd).size(), 1u);
    // Without its execute bit the tool exists but cannot run, which fails the hook. A tool that is
    // absent, as in the test above, makes the update do nothing and return 0.
    std::filesystem::permissions(box.Path(kAdd), std::filesystem::perms::owner_read);
    fakes.ClearCalls(kAdd);
    EXPECT_EQ(VELMBackupS2sWatchedShareUpdate(&before, &after), -1) << "add cannot run";
    // Makes the add tool usable again, so its empty record below is due to the failed removal and
    // not to the tool itself.
    fakes.Install(kAdd);
    std::filesystem::permissions(box.Path(kRemove), std::filesystem::perms::owner_read);
    EXPECT_EQ(VELMBackupS2sWatchedShareUpdate(&before, &after), -1);
    EXPECT_EQ(Calls(kAdd), Lines{}) << "no add after a failed removal";
    EXPECT_EQ(VELMBackupS2sWatchedShareDelete(&before), -1);
}

TEST_F(S2s, DeleteRemovesTheWatchedShare)
{
    VELMSHARE vault = Share("vault", "/volume1/vault", VELM_SHARE_STATUS_ENCRYPTED);
    // A deletion does without the add tool, unlike an update, which wants the full set. In the
    // expected call the first 1 marks the share as encrypted and the second marks the deletion.
    std::filesystem::remove(box.Path(kAdd));
    EXPECT_EQ(VELMBackupS2sWatchedShareDelete(&vault), 0);
    EXPECT_EQ(AllCalls(), Lines{"s2s_rmWatchedShare vault /volume1/vault 1 1"});
}

TEST(ShareEncStorePath, ParentAtNameAt)
{
    char buf[32];
    ASSERT_EQ(VELMShareEncStorePathGet("/volume1/secret", buf, sizeof(buf)), 0);
    EXPECT_STREQ(buf, "/volume1/@secret@");
    ASSERT_EQ(VELMShareEncStorePathGet("/top", buf, sizeof(buf)), 0);
    EXPECT_STREQ(buf, "/@top@");
    EXPECT_EQ(VELMShareEncStorePathGet("relative", buf, sizeof(buf)), -1);
    EXPECT_EQ(VLIBCErrGet(), 0x0D00);
    // A path ending in a slash has no last name to wrap, which is why the "odd" share above can
    // never compare as unchanged.
    EXPECT_EQ(VELMShareEncStorePathGet("/volume1/", buf, sizeof(buf)), -1);
    // "/volume1/@secret@" has 17 characters and needs 18 bytes with its terminator. With 17 the
    // call fails and leaves an empty string rather than a cut path, and with exactly 18 it
    // succeeds.
    char small[17];
    EXPECT_EQ(VELMShareEncStorePathGet("/volume1/secret", small, sizeof(small)), -1);
    EXPECT_EQ(VLIBCErrGet(), 0xBF00);
    EXPECT_STREQ(small, "");
    char exact[18];
    EXPECT_EQ(VELMShareEncStorePathGet("/volume1/secret", exact, sizeof(exact)), 0);
}

}  // namespace
