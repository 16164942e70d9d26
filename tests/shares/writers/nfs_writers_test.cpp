// The export tables' writers beside each other (tests/support/two_writers.hpp): a folder's
// rules set, removed, moved to another folder and set in both tables, each held at its last
// read of /etc/exports; every change a call reported done still stands.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../nfs/nfs_fixture.hpp"
#include "two_writers.hpp"

namespace {

using velmtest::WriterCall;
using velmtest::WriterTable;

// Runs pairs of NFS export calls against a sandboxed export table and checks that neither undoes
// the other. Table lists the calls by name, each with its effect on the table, and the parameter
// of a test picks two of those names to make a row. Before a round the table is emptied and given
// rules for two folders, which the remove and the move then act on, while the sets work on folders
// without a rule.
constexpr int kRounds = 2;

class NfsWriters : public velmtest::NfsTest,
                   public ::testing::WithParamInterface<std::pair<std::string, std::string>> {
protected:
    void SetUp() override
    {
        NfsTest::SetUp();
        sb.Write("/proc/mounts", "/dev/vg1/volume_1 /volume1 ext4 rw 0 0\n");
        sb.Mkdir("/volume1");
    }
    /* The client of the folder's rule in /etc/exports, "" when the folder has none. */
    std::string ClientOf(const char *path)
    {
        // Only the first rule's client is read, and it is copied into the string before the list
        // is freed. A failed read also gives "", so an effect that expects "" cannot tell it from
        // a removed rule.
        VELMNFSRULELIST *l = nullptr;
        std::string client;
        if (VELMNFSRuleGet(Exports().c_str(), path, &l) == 1 && l->pRule)
            client = l->pRule->szClient;
        VELMNFSRuleListFree(l);
        return client;
    }
    static std::string Expect(const std::string &got, const std::string &want, const char *path)
    {
        return got == want ? "" : std::string(path) + " is exported to \"" + got + "\", not \"" + want + "\"; ";
    }
    /* A set of the folder's rule, the client named after the round. */
    WriterCall Set(const char *name, const char *path, bool all)
    {
        // The round is part of the client, so round 1 exports to h1 and a rule left from another
        // round does not match. The result is kept in rc so that the list can be freed before
        // returning.
        return {name,
                [this, path, all](int round) {
                    VELMNFSRULELIST *l = Basic(path, {{"h" + std::to_string(round), 1, 0, 1}});
                    int rc = all ? VELMNFSRuleSetAll(path, l) : VELMNFSRuleSet(Exports().c_str(), path, l);
                    VELMNFSRuleListFree(l);
                    return rc;
                },
                [this, path](int round, bool, bool) { return Expect(ClientOf(path), "h" + std::to_string(round), path); }};
    }
    WriterTable Table()
    {
        WriterTable t;
        t.file = VELM_NFS_EXPORTS;
        t.readDir = sb.Path("/etc");
        t.readName = "exports";
        t.delayMs = 80;
        t.staggerMs = 20;
        t.prepare = [this](int) {
            // Emptying the table drops what the last round added, such as the moved rule at
            // /volume1/f. The one list is then stored twice, its path rewritten in between, so
            // both folders start with the client "old".
            VELMNFSRULELIST *l = Basic("/volume1/c", {{"old", 1, 0, 1}});
            sb.Write("/etc/exports", "");
            ASSERT_EQ(VELMNFSRuleSet(Exports().c_str(), "/volume1/c", l), 0);
            snprintf(l->szPath, sizeof(l->szPath), "/volume1/d");
            ASSERT_EQ(VELMNFSRuleSet(Exports().c_str(), "/volume1/d", l), 0);
            VELMNFSRuleListFree(l);
        };
        // These names are also the lookup keys: the strings in the suite's instantiation must
        // match them exactly, so rename both together.
        t.calls = {
            Set("VELMNFSRuleSet of /volume1/a", "/volume1/a", false),
            Set("VELMNFSRuleSet of /volume1/b", "/volume1/b", false),
            Set("VELMNFSRuleSetAll of /volume1/e", "/volume1/e", true),
            {"VELMNFSRuleRemove of /volume1/c", [this](int) { return VELMNFSRuleRemove(Exports().c_str(), "/volume1/c"); },
             [this](int, bool, bool) { return Expect(ClientOf("/volume1/c"), "", "/volume1/c"); }},
            {"VELMNFSRuleChangePath of /volume1/d to /volume1/f",
             [this](int) { return VELMNFSRuleChangePath(Exports().c_str(), "/volume1/d", "/volume1/f"); },
             [this](int, bool, bool) {
                 // A move has two halves: the old folder must have no rule and the new one must
                 // carry the client "old". Either half missing adds its own message.
                 return Expect(ClientOf("/volume1/d"), "", "/volume1/d") + Expect(ClientOf("/volume1/f"), "old", "/volume1/f");
             }},
        };
        return t;
    }
};

TEST_P(NfsWriters, EveryReportedChangeStands)
{
    // The table is built inside the test because its calls capture the fixture, which does not
    // exist yet when the parameters are listed; those carry names only.
    auto res = velmtest::RunWriterRow(Table().Row(GetParam().first, GetParam().second), kRounds);
    EXPECT_TRUE(res.Sound()) << res.first;
    EXPECT_EQ(res.reportedOk, 2 * res.rounds);
}

// Test names may hold only letters, digits and underscores, while the call names contain spaces
// and slashes, so PairName supplies the suffix.
INSTANTIATE_TEST_SUITE_P(Pairs, NfsWriters,
                         ::testing::ValuesIn(velmtest::PairsOf({"VELMNFSRuleSet of /volume1/a", "VELMNFSRuleSet of /volume1/b",
                                                                "VELMNFSRuleSetAll of /volume1/e",
                                                                "VELMNFSRuleRemove of /volume1/c",
                                                                "VELMNFSRuleChangePath of /volume1/d to /volume1/f"})),
                         [](const auto &info) { return velmtest::PairName(info.param); });

}  // namespace
