// Two writers of the share records at once (tests/support/two_writers.hpp): every change a
// call reported done still stands after the other call.
#include <gtest/gtest.h>

#include <filesystem>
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

TEST_F(ShareWriters, ADeleteActsOnTheShareMovedDuringItsPlugins)
{
    // The delete's plugins outlast the move's, which is made meanwhile.
    velmtest::PluginDelay(box, "share_delete", "2.0", 3 * kPluginMs);
    WriterRow row;
    row.file = "smb.conf, the share database and the share's data";
    row.prepare = [&](int) {
        ShareHolder stored;
        stored.p = Get("docs");
        if (stored.p) {
            const char *names[] = {"docs"};
            VLIB_MRESULT *pResult = VLIBCMResultAlloc();
            VELMShareDelete(names, 1, 1, &pResult);
            VLIBCMResultFree(pResult);
        }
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
