// smb.conf and the share database beside their writers at once (tests/support/two_writers.hpp):
// the conversion step that drops "max protocol", the writers of [global] (the domain admin
// groups, the membership keys of a join or leave), the share writers (a recycle switch, a
// comment change, a create) and a read that rebuilds the database from a changed smb.conf,
// each beside each, held at its last read of smb.conf. Every change a call reported done
// still stands, read back as the file server and the share look-ups read it.
#include <gtest/gtest.h>
#include <string.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "../../shares/shareset/shareset_fixture.hpp"
#include "two_writers.hpp"
#include "updt/steps.h"
#include "velm/group.h"
#include "velm/share_recycle.h"
#include "velm/wins.h"
#include "vlib/smbconf.hpp"

namespace {

using velmtest::ShareHolder;
using velmtest::WriterCall;
using Pair = std::pair<std::string, std::string>;

constexpr int kRounds = 2;

const std::vector<std::string> &Names()
{
    static const std::vector<std::string> names = {
        "RemoveSmbMaxProtocol", "VELMGroupAddDomainAdminGrp", "ErrWINISmbConfModify1", "VELMShareRecycleStatusSet",
        "comment change",       "create",                     "a read that rebuilds the share database",
        "UpdateRecycleBinConf"};
    return names;
}

class SmbWriters : public velmtest::ShareSetBase, public ::testing::WithParamInterface<Pair> {
protected:
    SmbWriters()
    {
        Volumes();
        Conf("[global]\n\tsecurity = user\n\tworkgroup = WORKGROUP\n\tmax protocol = SMB2\n\tadmin users = old\n");
        EXPECT_EQ(0, Create("docs", "/volume1/docs"));
        EXPECT_EQ(0, Create("pub", "/volume1/pub"));
        base_ = ConfText();
        table.file = VELM_SMB_CONF " and the share database";
        table.readDir = box.Path("/usr/velm/etc");
        table.readName = "smb.conf";
        table.delayMs = 250;
        table.staggerMs = 20;
        table.prepare = [this](int) {
            Conf(base_);
            box.Write("/etc/velminfo.conf", "defshare=\"docs\"\ncifs_recycle_bin_enabled=\"yes\"\n");
            unlink(DbFile().c_str());
            std::filesystem::remove_all(box.Path("/volume1/new"));
        };
        table.calls = {
            {"RemoveSmbMaxProtocol",
             [this](int) { return RemoveSmbMaxProtocol(box.Path(VELM_SMB_CONF).c_str()); },
             [this](int, bool, bool) { return Global("max protocol") == kAbsent ? "" : "max protocol stands again"; }},
            {"VELMGroupAddDomainAdminGrp", [](int) { return VELMGroupAddDomainAdminGrp(); },
             [this](int, bool, bool) { return Global("admin users") == "" ? "" : "admin users is " + Global("admin users"); }},
            {"ErrWINISmbConfModify1",
             [](int round) {
                 std::string workgroup = "WG" + std::to_string(round);
                 VELMWINJOIN leave;
                 memset(&leave, 0, sizeof(leave));
                 leave.szDomain = workgroup.data();
                 return ErrWINISmbConfModify1(&leave, 0, 0);
             },
             [this](int round, bool, bool) {
                 const std::string want = "WG" + std::to_string(round);
                 return Global("workgroup") == want ? "" : "workgroup is " + Global("workgroup");
             }},
            {"VELMShareRecycleStatusSet", [](int) { return VELMShareRecycleStatusSet("docs", 1); },
             [this](int, bool, bool) {
                 ShareHolder s;
                 s.p = Get("docs");
                 return s.p && (s.p->status & VELM_SHARE_STATUS_RECYCLE) ? "" : "the recycle bit of docs is gone";
             }},
            {"comment change",
             [this](int round) {
                 ShareHolder s;
                 s.p = Get("pub");
                 if (!s.p)
                     return -1;
                 std::string comment = "c" + std::to_string(round);
                 VELMSHARE t = *s.p;
                 t.szComment = comment.data();
                 return VELMShareSet("pub", &t, nullptr);
             },
             [this](int round, bool, bool) {
                 ShareHolder s;
                 s.p = Get("pub");
                 return s.p && s.p->szComment && s.p->szComment == "c" + std::to_string(round)
                            ? ""
                            : "the comment of pub is gone";
             }},
            {"create", [this](int) { return Create("new", "/volume1/new"); },
             [this](int, bool, bool) { return PathOf("new") == "/volume1/new" ? "" : "the share new is gone"; }},
            {"a read that rebuilds the share database",
             [this](int) {
                 ShareHolder s;
                 s.p = Get("docs");
                 return s.p ? 0 : -1;
             },
             [this](int, bool, bool) { return PathOf("docs") == "/volume1/docs" ? "" : "docs is gone"; }},
            // Every share's bin on as one change; the comment change, which saves the record
            // of pub as it read it, may rightly come after it.
            {"UpdateRecycleBinConf", [](int) { return UpdateRecycleBinConf(); },
             [this](int, bool, bool) {
                 ShareHolder s;
                 s.p = Get("docs");
                 if (!s.p || !(s.p->status & VELM_SHARE_STATUS_RECYCLE))
                     return std::string("the recycle bit of docs is not on");
                 return box.Read("/etc/velminfo.conf").find("cifs_recycle_bin_enabled") == std::string::npos
                            ? std::string()
                            : std::string("the old switch stands");
             }},
        };
    }
    static constexpr const char *kAbsent = "<absent>";
    /* A [global] value as the file server reads it. */
    std::string Global(const char *key)
    {
        std::vector<vlib::SmbSetting> global;
        if (vlib::SmbSectionRead(box.Path(VELM_SMB_CONF).c_str(), "global", global) != 1)
            return "<no [global]>";
        const vlib::SmbSetting *s = vlib::SmbSettingFind(global, key);
        return s ? s->value : kAbsent;
    }
    std::string base_;
    velmtest::WriterTable table;
};

TEST_P(SmbWriters, EveryReportedChangeStands)
{
    auto res = velmtest::RunWriterRow(table.Row(GetParam().first, GetParam().second), kRounds);
    EXPECT_TRUE(res.Sound()) << res.first;
    EXPECT_EQ(res.reportedOk, 2 * res.rounds);
}

INSTANTIATE_TEST_SUITE_P(Pairs, SmbWriters, ::testing::ValuesIn(velmtest::PairsOf(Names())),
                         [](const auto &info) { return velmtest::PairName(info.param); });

}  // namespace
