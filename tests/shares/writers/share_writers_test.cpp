// Two writers of the share records at once (tests/support/two_writers.hpp): every change a
// call reported done still stands after the other call.
#include <gtest/gtest.h>

#include <string.h>
#include <strings.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>

#include "../shareset/shareset_fixture.hpp"
#include "two_writers.hpp"
#include "velm/nfs.h"
#include "velm/share_recycle.h"
#include "vlib/kvfile.h"
#include "vlib/mresult.h"
#include "vlib/sectfile.h"
#include "vlib/velminfo.h"

namespace {

using velmtest::ShareHolder;
using velmtest::WriterRow;

constexpr int kRounds = 3;
constexpr int kPluginMs = 100;

class ShareWriters : public velmtest::ShareSetBase {
protected:
    ShareWriters()
    {
        Volumes();
        velmtest::PluginDelay(box, "share_set", "2.0", kPluginMs);
        velmtest::PluginDelay(box, "share_delete", "2.0", kPluginMs);
    }
    unsigned Status(const char *name)
    {
        ShareHolder s;
        s.p = Get(name);
        return s.p ? s.p->status : 0;
    }
    std::string Comment(const char *name)
    {
        ShareHolder s;
        s.p = Get(name);
        return s.p && s.p->szComment ? s.p->szComment : "";
    }
    /* The share "docs" at /volume1/docs, no bit set, as each round starts. */
    void Docs()
    {
        VELMSHARE t = velmtest::ShareTemplate("docs", "/volume1/docs");
        t.status = 0;
        ShareHolder stored;
        stored.p = Get("docs");
        ASSERT_EQ(0, VELMShareSet(stored.p ? "docs" : nullptr, &t, nullptr)) << std::hex << VLIBCErrGet();
    }
    /* The comment change a user makes: the share as stored, its comment changed, saved whole. */
    int CommentSet(const char *name, const std::string &comment)
    {
        ShareHolder s;
        s.p = Get(name);
        if (!s.p)
            return -1;
        VELMSHARE t = *s.p;
        t.szComment = const_cast<char *>(comment.c_str());
        return VELMShareSet(name, &t, nullptr);
    }
    static std::string Expect(bool holds, const std::string &what) { return holds ? "" : what + " is gone"; }
    /* The share deleted with its data, when it is stored. */
    void DeleteIfStored(const char *name)
    {
        ShareHolder stored;
        stored.p = Get(name);
        if (!stored.p)
            return;
        const char *names[] = {name};
        VLIB_MRESULT *pResult = VLIBCMResultAlloc();
        VELMShareDelete(names, 1, 1, &pResult);
        VLIBCMResultFree(pResult);
    }
};

TEST_F(ShareWriters, TheTwoRecycleSwitchesKeepEachOthersBit)
{
    WriterRow row;
    row.file = "smb.conf and the share database";
    row.prepare = [&](int) { Docs(); };
    row.a = {"VELMShareRecycleStatusSet", [](int) { return VELMShareRecycleStatusSet("docs", 1); },
             [&](int, bool, bool) { return Expect(Status("docs") & VELM_SHARE_STATUS_RECYCLE, "the recycle bit"); }};
    row.b = {"VELMShareRecycleAdminOnlySet", [](int) { return VELMShareRecycleAdminOnlySet("docs", 1); },
             [&](int, bool, bool) {
                 return Expect(Status("docs") & VELM_SHARE_STATUS_RECYCLE_ADMIN, "the admin-only bit");
             }};
    auto res = velmtest::RunWriterRow(row, kRounds);
    EXPECT_TRUE(res.Sound()) << res.first;
    EXPECT_EQ(res.reportedOk, 2 * res.rounds);
}

TEST_F(ShareWriters, ARecycleSwitchKeepsACommentChangedMeanwhile)
{
    WriterRow row;
    row.file = "smb.conf and the share database";
    row.prepare = [&](int) { Docs(); };
    // The comment change reads first and saves first; the switch, which read before that
    // save, saves after it.
    row.a = {"comment change", [&](int round) { return CommentSet("docs", "c" + std::to_string(round)); },
             [&](int round, bool, bool) { return Expect(Comment("docs") == "c" + std::to_string(round), "the comment"); }};
    row.b = {"VELMShareRecycleStatusSet", [](int) { return VELMShareRecycleStatusSet("docs", 1); },
             [&](int round, bool aOk, bool) {
                 // The comment change saves the whole record it read: saved last, it
                 // rightly holds the bit as it read it.
                 bool aLast = aOk && Comment("docs") == "c" + std::to_string(round) &&
                              !(Status("docs") & VELM_SHARE_STATUS_RECYCLE);
                 return Expect(aLast || (Status("docs") & VELM_SHARE_STATUS_RECYCLE), "the recycle bit");
             }};
    row.staggerMs = 20;
    auto res = velmtest::RunWriterRow(row, kRounds);
    EXPECT_TRUE(res.Sound()) << res.first;
}

/* The recycle upgrade switches every share's bin on as one change (its plugins told of each
 * share before it takes the locks) beside a user's change of a share made meanwhile. */
class ShareSetAllWriters : public ShareWriters {
protected:
    static constexpr const char *kOldSwitch = "maxdisks=\"2\"\ncifs_recycle_bin_enabled=\"yes\"\n";
    /* "docs" with its bin off and the old system-wide switch on, as each round starts. */
    void Prepare()
    {
        if (PathOf("papers") != "<none>")
            ASSERT_EQ(0, Change("papers", "docs", "/volume1/docs"));
        Docs();
        if (adminOnly_)
            ASSERT_EQ(0, VELMShareRecycleAdminOnlySet("docs", 1));
        box.Write("/etc/velminfo.conf", kOldSwitch);
    }
    bool adminOnly_ = false;
    /* The upgrade (its effect as given), held at its holdAt-th read of the shares (1: its
     * listing of them, 2: its read of the records it changes), beside the other call made
     * meanwhile: both report success and their effects stand. */
    void BothStand(std::function<std::string(int, bool, bool)> upgradeEffect, velmtest::WriterCall other,
                   int holdAt)
    {
        WriterRow row;
        row.file = "smb.conf and the share database";
        row.prepare = [&](int) { Prepare(); };
        row.a = {"VELMShareRecycleBinConfUpgrade", [](int) { return VELMShareRecycleBinConfUpgrade(); },
                 std::move(upgradeEffect)};
        row.b = std::move(other);
        row.readDir = box.Path("/tmp");
        row.readName = std::string(VELM_SHAREDB_PATH).substr(strlen("/tmp/"));
        row.delayMs = 300;
        row.staggerMs = 20;
        row.a.holdAt = holdAt;
        auto res = velmtest::RunWriterRow(row, 2);
        EXPECT_TRUE(res.Sound()) << res.first;
        EXPECT_EQ(res.reportedOk, 2 * res.rounds);
    }
    /* The share's bit as the record says, and smb.conf's section saying the same. */
    std::string BinAgrees(const char *name)
    {
        const bool on = Status(name) & VELM_SHARE_STATUS_RECYCLE;
        char value[16] = "";
        VLIBCFileGetSectionValue(box.Path(VELM_SMB_CONF).c_str(), name, "enable recycle bin", value, sizeof(value));
        const bool conf = strcasecmp(value, "yes") == 0;
        return on == conf ? "" : std::string("the record and smb.conf differ on the bin of ") + name;
    }
};

TEST_F(ShareSetAllWriters, TheUpgradeKeepsACommentChangedMeanwhile)
{
    BothStand(
        [&](int round, bool, bool bOk) {
            // The comment change saves the whole record it read: saved last, it rightly
            // holds the bit as it read it.
            bool bLast = bOk && Comment("docs") == "c" + std::to_string(round) &&
                         !(Status("docs") & VELM_SHARE_STATUS_RECYCLE);
            return BinAgrees("docs") + Expect(bLast || (Status("docs") & VELM_SHARE_STATUS_RECYCLE), "the bin");
        },
        {"comment change", [&](int round) { return CommentSet("docs", "c" + std::to_string(round)); },
         [&](int round, bool, bool) { return Expect(Comment("docs") == "c" + std::to_string(round), "the comment"); }},
        2);
}

TEST_F(ShareSetAllWriters, TheUpgradeAndARenameMadeMeanwhileBothStand)
{
    BothStand(
        [&](int, bool, bool bOk) {
            const char *now = PathOf("papers") != "<none>" ? "papers" : "docs";
            // The rename saves the whole record it read: saved last, it rightly holds the
            // bit as it read it.
            bool bLast = bOk && !(Status(now) & VELM_SHARE_STATUS_RECYCLE) && !box.Exists("/volume1/docs");
            return BinAgrees(now) + Expect(bLast || (Status(now) & VELM_SHARE_STATUS_RECYCLE), "the bin");
        },
        {"rename to papers", [&](int) { return Change("docs", "papers", "/volume1/papers"); },
         [&](int, bool, bool) { return Expect(PathOf("papers") == "/volume1/papers", "the rename"); }},
        1);
}

TEST_F(ShareSetAllWriters, TheUpgradeBesideASwitchOffKeepsTheOtherBit)
{
    // Each switch changes only its bit of the share as it stands: the admin-only bit, set
    // each round before, stays whichever ends last, and smb.conf says what the record says.
    adminOnly_ = true;
    BothStand(
        [&](int, bool, bool) {
            return BinAgrees("docs") + Expect(Status("docs") & VELM_SHARE_STATUS_RECYCLE_ADMIN, "the admin-only bit");
        },
        {"VELMShareRecycleStatusSet off", [](int) { return VELMShareRecycleStatusSet("docs", 0); },
         [&](int, bool, bool) { return BinAgrees("docs"); }},
        2);
}

TEST_F(ShareWriters, ADeleteActsOnTheShareMovedDuringItsPlugins)
{
    // The delete's plugins outlast the move's, which is made meanwhile.
    velmtest::PluginDelay(box, "share_delete", "2.0", 3 * kPluginMs);
    WriterRow row;
    row.file = "smb.conf, the share database and the share's data";
    row.prepare = [&](int) {
        DeleteIfStored("docs");
        ASSERT_EQ(0, Create("docs", "/volume1/docs"));
        box.Write("/volume1/docs/a.txt", "data");
    };
    row.a = {"VELMShareDelete",
             [](int) {
                 const char *names[] = {"docs"};
                 VLIB_MRESULT *pResult = VLIBCMResultAlloc();
                 int rc = VELMShareDelete(names, 1, 1, &pResult);
                 VLIBCMResultFree(pResult);
                 return rc;
             },
             [&](int, bool, bool) {
                 ShareHolder s;
                 s.p = Get("docs");
                 if (s.p)
                     return std::string("the share still stands at ") + s.p->szPath;
                 for (const char *path : {"/volume1/docs", "/volume2/docs"})
                     if (box.Exists(path))
                         return std::string("the share is gone, its data left at ") + path;
                 return std::string();
             }};
    row.b = {"move to /volume2", [&](int) { return Change("docs", "docs", "/volume2/docs"); },
             [&](int, bool aOk, bool) {
                 // The delete that came after it rightly took the moved share.
                 return Expect(aOk || PathOf("docs") == "/volume2/docs", "the move");
             }};
    row.staggerMs = 20;
    auto res = velmtest::RunWriterRow(row, 2);
    EXPECT_TRUE(res.Sound()) << res.first;
}

/* A share move killed mid-way (its data copied to the other volume, its ACL copy never
 * returning), beside changes of another share that finish it. */
class ShareFinishWriters : public ShareWriters {
protected:
    ShareFinishWriters() { box.Script("/usr/velm/bin/velmacltool", "[ \"$1\" = -copy ] && kill -9 $PPID\nexit 0\n"); }
    /* "docs" at /volume1/docs holding a.txt, and "pics", as each round starts. */
    void Prepare()
    {
        if (PathOf("docs") != "/volume1/docs") {
            DeleteIfStored("docs");
            ASSERT_EQ(0, Create("docs", "/volume1/docs"));
        }
        std::filesystem::remove_all(box.Path("/volume2/docs"));
        box.Write("/volume1/docs/a.txt", "data");
        if (PathOf("pics") == "<none>")
            ASSERT_EQ(0, Create("pics", "/volume1/pics"));
    }
    /* The move, in a process of its own: the caller ends, the kill is the move's. */
    int KilledMove()
    {
        pid_t pid = fork();
        if (pid == 0)
            _exit(Change("docs", "docs", "/volume2/docs") == 0 ? 0 : 1);
        int status = 0;
        return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : -1;
    }
    /* What the user finds after the next share change: docs where its record says, its data
     * there, nothing of the move left behind. */
    std::string MoveEnded()
    {
        std::string missing;
        if (CommentSet("pics", "next") != 0)
            missing += "; the next change failed";
        const std::string path = PathOf("docs");
        char conf[256] = "";
        VLIBCFileGetSectionValue(box.Path(VELM_SMB_CONF).c_str(), "docs", "path", conf, sizeof(conf));
        if (path != conf)
            missing += "; the record says " + path + ", smb.conf " + conf;
        if (!box.Exists(path + "/a.txt") || box.Read(path + "/a.txt") != "data")
            missing += "; the data is not at " + path;
        if (box.Exists("/etc/.share.moving") || box.Exists("/etc/.share.journal"))
            missing += "; the move cut off is left unfinished";
        for (const char *other : {"/volume1/docs", "/volume2/docs"})
            if (path != other && box.Exists(other))
                missing += std::string("; a copy of the data is left at ") + other;
        for (const char *tmp : {"/volume1/@tmp", "/volume2/@tmp"})
            if (box.Exists(tmp) && !box.List(tmp).empty())
                missing += std::string("; a copy of the move is left in ") + tmp;
        return missing;
    }
    velmtest::WriterCall PicsComment(const std::string &prefix)
    {
        return {"comment change of pics " + prefix,
                [this, prefix](int round) { return CommentSet("pics", prefix + std::to_string(round)); },
                [this, prefix](int round, bool, bool) {
                    return Expect(Comment("pics") == prefix + std::to_string(round), "the comment");
                }};
    }
};

/* A change that found no change cut off and then waits for the change's locks, while the move
 * runs and is killed: once it holds the locks it finishes the move as the next change would. */
TEST_F(ShareFinishWriters, AChangeWaitingForTheLocksFinishesAMoveKilledMeanwhile)
{
    WriterRow row;
    row.file = "smb.conf, the share database and the share's data";
    row.prepare = [&](int) { Prepare(); };
    row.a = {"comment change of pics", [&](int round) { return CommentSet("pics", "c" + std::to_string(round)); },
             [&](int round, bool, bool) {
                 return Expect(Comment("pics") == "c" + std::to_string(round), "the comment") + MoveEnded();
             }};
    row.b = {"move of docs to /volume2, killed at its ACL copy", [&](int) { return KilledMove(); },
             [](int, bool, bool) { return std::string(); }};
    // Held at its first open of the settings lock, the first of the change's locks.
    row.readDir = box.Path("/tmp/lock");
    row.readName = "lock_velminfo";
    row.atOpen = true;
    row.a.holdAt = 1;
    row.delayMs = 600;
    row.staggerMs = 20;
    auto res = velmtest::RunWriterRow(row, 2);
    EXPECT_TRUE(res.Sound()) << res.first;
    EXPECT_EQ(res.reportedOk, res.rounds);
}

/* Two changes that each find the move cut off: one finishes it, the other's change follows,
 * and both changes stand. */
TEST_F(ShareFinishWriters, TwoChangesFindingAMoveCutOffBothStand)
{
    WriterRow row;
    row.file = "smb.conf, the share database and the share's data";
    row.prepare = [&](int) {
        Prepare();
        ASSERT_EQ(-1, KilledMove());
        ASSERT_TRUE(box.Exists("/etc/.share.moving"));
    };
    row.a = PicsComment("a");
    row.b = {"recycle switch of docs", [](int) { return VELMShareRecycleStatusSet("docs", 1); },
             [&](int, bool, bool) {
                 return Expect(Status("docs") & VELM_SHARE_STATUS_RECYCLE, "the recycle bit") + MoveEnded();
             }};
    row.alternate = true;
    row.staggerMs = 20;
    auto res = velmtest::RunWriterRow(row, 2);
    EXPECT_TRUE(res.Sound()) << res.first;
    EXPECT_EQ(res.reportedOk, 2 * res.rounds);
}

/* The share map of shares on external disks: each caller that gives a disk's GUID edits
 * its share's sections, the map's other sections stay. Each is held at its read of the map
 * it copies for its change. */
class ShareMapWriters : public velmtest::Shares {
protected:
    ShareMapWriters()
    {
        box.Mkdir("/tmp");
        box.Write("/etc/velminfo.conf", "maxdisks=\"2\"\n");
        velmtest::VolumeViewAdd(box, 1, 2);
        Conf("[global]\n");
        for (const char *name : {"usbshare1", "usbshare2"}) {
            const std::string path = std::string("/volumeUSB1/") + name;
            VELMSHARE t = velmtest::ShareTemplate(name, path.c_str());
            EXPECT_EQ(0, SetAndDump(t));
        }
    }
    velmtest::WriterCall MapSet(const char *name, const char *guid)
    {
        return {std::string("VELMShareMapSet ") + name,
                [this, name, guid](int) {
                    ShareHolder s;
                    s.p = Get(name);
                    return s.p ? VELMShareMapSet(name, s.p, guid) : -1;
                },
                [this, name, guid](int, bool, bool) {
                    char value[64] = "";
                    return VLIBCFileGetSectionValue(box.Path(VELM_SHARE_MAP).c_str(), guid, "display name", value,
                                                    sizeof(value)) == 0 &&
                                   std::string(value) == name
                               ? ""
                               : std::string("the section of ") + guid + " is gone: " + box.Read(VELM_SHARE_MAP);
                }};
    }
};

TEST_F(ShareMapWriters, TwoDisksSectionsBothStand)
{
    WriterRow row;
    row.file = VELM_SHARE_MAP;
    row.readDir = box.Path("/usr/velm/etc");
    row.readName = "share_right.map";
    row.delayMs = 80;
    row.staggerMs = 20;
    row.alternate = true;
    row.prepare = [this](int) { unlink(box.Path(VELM_SHARE_MAP).c_str()); };
    row.a = MapSet("usbshare1", "G-ONE");
    row.b = MapSet("usbshare2", "G-TWO");
    auto res = velmtest::RunWriterRow(row, kRounds);
    EXPECT_TRUE(res.Sound()) << res.first;
    EXPECT_EQ(res.reportedOk, 2 * res.rounds);
}

/* A rename of a share, which the settings that name it and its NFS rules follow, beside a
 * writer of the settings file and a writer of the export table: each is held at its last
 * read of the file the other writes. */
class ShareFollowWriters : public velmtest::ShareSetBase {
protected:
    ShareFollowWriters()
    {
        Volumes();
        box.Mkdir("/lib");
        std::filesystem::copy_file(VELM_EXPORTENT_STANDIN, box.Path(PLAT_EXPORTENT_LIB));
        box.Write("/etc.defaults/velminfo.conf", "maxdisks=\"2\"\nsupportNFS=\"yes\"\n");
        VLIBCConfSupportReset();
        EXPECT_EQ(0, Create("docs", "/volume1/docs"));
    }
    ~ShareFollowWriters() override { VELMNFSDlClose(); }
    std::string Info(const char *key)
    {
        char value[64] = "";
        return VLIBCFileGetKeyValue(box.Path("/etc/velminfo.conf").c_str(), key, value, sizeof(value), 0) > 0 ? value
                                                                                                                : "";
    }
    std::string ClientOf(const char *path)
    {
        VELMNFSRULELIST *l = nullptr;
        std::string client;
        if (VELMNFSRuleGet(box.Path("/etc/exports").c_str(), path, &l) == 1 && l->pRule)
            client = l->pRule->szClient;
        VELMNFSRuleListFree(l);
        return client;
    }
    WriterRow Row(velmtest::WriterCall other, const char *readDir, const char *readName)
    {
        WriterRow row;
        row.file = "the settings file and the export table";
        row.readDir = box.Path(readDir);
        row.readName = readName;
        row.delayMs = 250;
        row.staggerMs = 20;
        row.alternate = true;
        row.prepare = [this](int) {
            if (PathOf("papers") != "<none>")
                ASSERT_EQ(0, Change("papers", "docs", "/volume1/docs"));
            box.Write("/etc/exports", "\n/volume1/docs\t10.0.0.5" + std::string(kRule));
            box.Write("/etc/velminfo.conf", "defshare=\"docs\"\nhostname=\"nas\"\n");
        };
        row.a = {"rename of the default share",
                 [this](int) { return Change("docs", "papers", "/volume1/papers"); },
                 [this](int, bool, bool) {
                     std::string missing;
                     if (Info("defshare") != "papers")
                         missing += "defshare is " + Info("defshare") + "; ";
                     if (ClientOf("/volume1/papers") != "10.0.0.5" || !ClientOf("/volume1/docs").empty())
                         missing += "the NFS rule is not at the new path; ";
                     return missing;
                 }};
        row.b = std::move(other);
        return row;
    }
    static constexpr const char *kRule = "(rw,sync,no_wdelay,no_root_squash,insecure_locks,sec=sys,anonuid=1025,anongid=100)";
};

TEST_F(ShareFollowWriters, ARenameAndAHostNameSetBothStand)
{
    auto res = velmtest::RunWriterRow(
        Row({"VLIBCINFOSetKeyValue of the host name",
             [](int round) { return VLIBCINFOSetKeyValue("hostname", ("nas" + std::to_string(round)).c_str()); },
             [this](int round, bool, bool) {
                 return Info("hostname") == "nas" + std::to_string(round) ? "" : "the host name is " + Info("hostname");
             }},
            "/etc", "velminfo.conf"),
        kRounds);
    EXPECT_TRUE(res.Sound()) << res.first;
    EXPECT_EQ(res.reportedOk, 2 * res.rounds);
}

TEST_F(ShareFollowWriters, ARenameAndAnNfsRuleSetBothStand)
{
    auto res = velmtest::RunWriterRow(
        Row({"VELMNFSRuleSet of another folder",
             [this](int round) {
                 VELMNFSRULELIST l{};
                 VELMNFSRULE rule{};
                 snprintf(l.szPath, sizeof(l.szPath), "/volume1/other");
                 snprintf(rule.szClient, sizeof(rule.szClient), "h%d", round);
                 rule.privilege = 1;
                 l.pRule = &rule;
                 return VELMNFSRuleSet(box.Path("/etc/exports").c_str(), "/volume1/other", &l);
             },
             [this](int round, bool, bool) {
                 return ClientOf("/volume1/other") == "h" + std::to_string(round) ? "" : "the rule of /volume1/other is gone";
             }},
            "/etc", "exports"),
        kRounds);
    EXPECT_TRUE(res.Sound()) << res.first;
    EXPECT_EQ(res.reportedOk, 2 * res.rounds);
}

}  // namespace
