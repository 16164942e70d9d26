// The user and group caches beside the writers of the account files and beside each other
// (tests/support/two_writers.hpp): an account added (as the account tool writes the files:
// a new file renamed over the old, under lock_pw), a rebuild of the cache and a look-up that
// rebuilds a stale cache, each beside each, held at the read of the account file it builds
// from. A user or group added is found by the next look-up whatever the rebuilds read.
#include <gtest/gtest.h>
#include <stdio.h>
#include <unistd.h>

#include <string>
#include <utility>
#include <vector>

#include "../user/accounts_fixture.hpp"
#include "two_writers.hpp"
#include "velm/group.h"
#include "velm/user.h"
#include "vlib/error.h"
#include "vlib/filelock.h"

namespace {

using velmtest::WriterCall;
using velmtest::WriterTable;
using Pair = std::pair<std::string, std::string>;

constexpr int kRounds = 2;
constexpr unsigned kLockPw = 0x10, kLockGr = 0x20;

/* The table of one cache: its account file and the lock its writers take. */
struct CacheKind {
    const char *name, *file, *line;
    unsigned lock;
    const char *shadow, *shadowLine;
};
const CacheKind kUsers = {"user", "/etc/passwd", ":x:2000:100::/home/new:/bin/sh\n", kLockPw, "/etc/shadow",
                          ":*:19000:0:99999:7:::\n"};
const CacheKind kGroups = {"group", "/etc/group", ":x:2000:\n", kLockGr, nullptr, nullptr};

class AccountWriters : public velmtest::Accounts, public ::testing::WithParamInterface<std::tuple<int, Pair>> {
protected:
    const CacheKind &Kind() const { return std::get<0>(GetParam()) == 0 ? kUsers : kGroups; }
    bool Found(const std::string &name)
    {
        if (&Kind() == &kUsers) {
            velmtest::UserHolder u;
            return VELMUserGet(name.c_str(), &u.p) == 0;
        }
        PVELMGROUPDB db = VELMGroupDBOpen();
        if (!db || VELMGroupDBCheckAndRebuild(&db) < 0) {
            if (db)
                VELMGroupDBClose(db);
            return false;
        }
        std::string upper;
        for (char c : name)
            upper += (char)toupper((unsigned char)c);
        bool found = VELMGroupDBCheckExists(db, upper.c_str(), upper.size(), nullptr, 0) == 1;
        VELMGroupDBClose(db);
        return found;
    }
    static std::string NewName(int round) { return "new" + std::to_string(round); }
    /* A line added to an account file as the account tool adds it: the file with one more
     * line, written beside it and renamed over it. */
    int AddLine(const char *file, const std::string &line)
    {
        const std::string text = box.Read(file) + line;
        box.Write(std::string(file) + ".new", text, 0600);
        return rename(box.Path(std::string(file) + ".new").c_str(), box.Path(file).c_str());
    }
    /* An account added (its password entry after its shadow entry) under the files' lock. */
    int Add(int round)
    {
        const CacheKind &k = Kind();
        if (VLIBCFileLock(k.lock | VLIB_FILE_LOCK_EX, 5) != 0)
            return -1;
        int rc = k.shadow ? AddLine(k.shadow, NewName(round) + k.shadowLine) : 0;
        if (rc == 0)
            rc = AddLine(k.file, NewName(round) + k.line);
        VLIBCFileUnlock(k.lock);
        return rc;
    }
    WriterTable Table()
    {
        const CacheKind &k = Kind();
        WriterTable t;
        t.file = std::string(k.file) + " and the " + k.name + " cache";
        t.readDir = box.Path("/etc");
        t.readName = k.file + 5;
        t.delayMs = 120;
        t.staggerMs = 20;
        t.prepare = [this](int) { WriteAccounts(); };
        const std::string known = &k == &kUsers ? "ann" : "users";
        auto knownFound = [this, known](int, bool, bool) { return Found(known) ? "" : known + " is not found"; };
        t.calls = {
            {"account add", [this](int round) { return Add(round); },
             [this](int round, bool, bool) { return Found(NewName(round)) ? "" : NewName(round) + " is not found"; }},
            {"rebuild", [this](int) { return &Kind() == &kUsers ? VELMUserDBRebuild() : VELMGroupDBRebuild(); },
             knownFound},
            {"look-up", [this, known](int) { return Found(known) ? 0 : -1; }, knownFound},
        };
        // A build reads its file again for the number tag: held at its first read, the one
        // it builds from.
        t.calls[1].holdAt = t.calls[2].holdAt = 1;
        return t;
    }
};

TEST_P(AccountWriters, EveryAccountAddedIsFound)
{
    const Pair &pair = std::get<1>(GetParam());
    auto res = velmtest::RunWriterRow(Table().Row(pair.first, pair.second), kRounds);
    EXPECT_TRUE(res.Sound()) << res.first;
    EXPECT_EQ(res.reportedOk, 2 * res.rounds);
}

INSTANTIATE_TEST_SUITE_P(Pairs, AccountWriters,
                         ::testing::Combine(::testing::Values(0, 1),
                                            ::testing::Values(Pair{"account add", "rebuild"},
                                                              Pair{"account add", "look-up"},
                                                              Pair{"rebuild", "rebuild"},
                                                              Pair{"rebuild", "look-up"})),
                         [](const auto &info) {
                             return std::string(std::get<0>(info.param) == 0 ? "Users" : "Groups") + "_" +
                                    velmtest::PairName(std::get<1>(info.param));
                         });

}  // namespace
