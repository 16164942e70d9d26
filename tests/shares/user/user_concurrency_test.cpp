// Several processes rebuild the user cache (its sources touched again and again) while
// others look users up: every look-up answers, and the live set ends complete.
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <set>
#include <string>
#include <vector>

#include "accounts_fixture.hpp"
#include "bdb_verdict_int.hpp"
#include "files_fork.hpp"
#include "velm/user.h"

using velmtest::Accounts;

namespace {

// Sets up 200 generated accounts, then forks three processes that make the cache stale and reopen
// it, and three that look users up by name. A child counts its own failures and returns the count,
// so the parent needs only a zero from it. The processes share nothing but the files under the
// test's root. Once the children are done, the parent examines the resulting cache files, their
// leftovers and their records.
constexpr int kUsers = 200;
const char *const kSuffixes[] = {".name.3810", ".uid.3810", ".smb.3810", ".misc.3810", ".shadow.3810",
                                 ".appprivilege.3810"};

class UserCacheConcurrency : public Accounts {
protected:
    UserCacheConcurrency()
    {
        std::string passwd = "root:x:0:0:root:/root:/bin/sh\n", shadow = "root:*:1:0:9:7:::\n";
        for (int i = 0; i < kUsers; i++) {
            // The uid and the hash both carry the user's number, so a mixed-up record shows: user7
            // has uid 2007 here and hash $6$h7 in shadow.
            passwd += Name(i) + ":x:" + std::to_string(2000 + i) + ":100::/home/" + Name(i) + ":/bin/sh\n";
            shadow += Name(i) + ":$6$h" + std::to_string(i) + ":19000:0:99999:7:::\n";
        }
        box.Write("/etc/passwd", passwd);
        box.Write("/etc/shadow", shadow, 0600);
    }
    static std::string Name(int i) { return "user" + std::to_string(i); }
};

TEST_F(UserCacheConcurrency, LookUpsAnswerWhileOtherProcessesRebuild)
{
    // Opening once before the forks puts a set in place, so the children start from a live one.
    PVELMUSERDB first = VELMUserDBOpen();
    ASSERT_NE(first, nullptr);
    VELMUserDBClose(first);

    const std::string shadowPath = box.Path("/etc/shadow"), passwdPath = box.Path("/etc/passwd");
    std::vector<pid_t> children;
    for (int r = 0; r < 3; r++) {
        // r is captured by value because each child needs its own number for the times it sets.
        children.push_back(velmtest::ForkRun([&, r] {
            int failures = 0;
            for (int i = 0; i < 6; i++) {
                /* A new time for a source: the next open finds the set stale. */
                time_t t = velmtest::kAccountsNow + 1000 * (r + 1) + i;
                // Times never repeat between writers: r = 0 uses offsets 1000 to 1005, r = 2 uses
                // 3000 to 3005. Even turns touch passwd, odd ones shadow.
                struct utimbuf times = {t, t};
                utime(i % 2 ? shadowPath.c_str() : passwdPath.c_str(), &times);
                PVELMUSERDB db = VELMUserDBOpen();
                failures += db == nullptr;
                VELMUserDBClose(db);
            }
            return failures;
        }));
    }
    for (int r = 0; r < 3; r++) {
        children.push_back(velmtest::ForkRun([r] {
            int failures = 0;
            for (int i = 0; i < 60; i++) {
                // 37 shares no factor with 200, so a reader's 60 turns reach 60 different users; r
                // = 2, i = 59 gives 2205 % 200 = 5.
                int n = (i * 37 + r * 11) % kUsers;
                PVELMUSER u = nullptr;
                // The result is tested first, so u is not read after a failed look-up.
                if (VELMUserGet(Name(n).c_str(), &u) != 0 || u->uid != (uint32_t)(2000 + n) ||
                    strcmp(u->szPasswd, ("$6$h" + std::to_string(n)).c_str()) != 0)
                    failures++;
                VELMUserFree(u);
            }
            return failures;
        }));
    }
    // Waiting for all six first means no child is still rebuilding when the files are examined.
    for (pid_t pid : children)
        EXPECT_EQ(velmtest::WaitChild(pid), 0) << "process " << pid;

    /* The live set is complete: six files, each a whole cache. */
    for (const char *suffix : kSuffixes) {
        struct stat st;
        ASSERT_EQ(stat(UserDbFile(suffix).c_str(), &st), 0) << suffix;
        EXPECT_GE(st.st_size, 8192) << suffix;
    }
    for (int i = 0; i < kUsers; i += 17) {
        // Keys are the upper-cased names, while the stored line keeps its own letters.
        const std::string key = "USER" + std::to_string(i);
        EXPECT_EQ(DbText(UserDbFile(".name.3810"), key),
                  Name(i) + ":x:" + std::to_string(2000 + i) + ":100::/home/" + Name(i) + ":/bin/sh");
        EXPECT_EQ(DbText(UserDbFile(".shadow.3810"), key),
                  Name(i) + ":$6$h" + std::to_string(i) + ":19000:0:99999:7:::");
    }
    /* And current once a reader has looked at it. */
    PVELMUSERDB db = VELMUserDBOpen();
    ASSERT_NE(db, nullptr);
    // 0 means nothing was stale; a rebuild would return 1.
    EXPECT_EQ(VELMUserDBCheckAndRebuild(&db), 0);
    VELMUserDBClose(db);
    for (const std::string &name : box.List("/tmp"))
        EXPECT_EQ(name.find(".db.user.tmp."), std::string::npos) << name;
    /* A record names a live file: none stays of a file another rebuild replaced. */
    std::set<std::string> live;
    for (const char *suffix : kSuffixes) {
        struct stat st;
        ASSERT_EQ(stat(UserDbFile(suffix).c_str(), &st), 0);
        // A record's name is derived from the file's stat data, so the live files give the full
        // set of allowed names.
        live.insert(vlib::VerdictName(st));
    }
    for (const std::string &name : box.List("/tmp/.db.verdict"))
        EXPECT_EQ(live.count(name), 1u) << name;
}

}  // namespace
