// Domain user and group lists: freshness, the detached builder and its pid file, the
// per-domain fetches, the SQLite databases and the name check, the share-list cache.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "domain_fixture.hpp"
#include "files_fork.hpp"
#include "planted.hpp"
#include "tool_failures.hpp"
#include "platform/clock.h"
#include "velm/wins.h"
#include "vlib/bdb.h"
#include "vlib/error.h"
#include "vlib/szlist.h"
#include "wins/wins_fetch.hpp"

using velmtest::Domain;
using velmtest::kNet;
using velmtest::kWbinfo;

namespace {

// Runs the domain list code end to end against a fake file tree and scripted net and wbinfo
// programs, then compares return values, error codes, log lines, recorded calls and the files left
// behind. Controllers() must come before the runs that fetch, since it writes the domain list and
// the tool's answers. The builder runs either in a forked child through RunBuilder(), which gives
// its exit code, or detached through an update call, where WaitDetached() must return before a
// file is read. Query() then reads the SQLite databases. DomainRefreshFails repeats the refresh
// once per tool failure and compares whole folder snapshots.
class DomainLists : public Domain {
protected:
    /* CORP is fetched from its second controller with the stored account, TRUSTED with
     * the machine account. */
    void Controllers()
    {
        TrustInfo();
        box.Write("/usr/velm/etc/private/domain_list", "CORP\nTRUSTED\n");
        box.Write("/usr/velm/etc/private/kdc_ip", "10.0.0.1:88\n10.0.0.2:88\n");
        // Specific rules stand before the "*" rule, which ends with 1: a call with an unexpected
        // server, account or verb fails instead of getting a list by accident.
        fakes.Install(kNet,
                      {{"getauthuser", "CORP\\admin%pw0rd\n", 0, ""},
                       {"ads user -S 10.0.0.2 -U admin", "CORP\\dave\nCORP\\Erin\n", 0, ""},
                       {"ads user -S trusted.example.com -P", "TRUSTED\\zoe\n", 0, ""},
                       {"ads group -S 10.0.0.1 -U admin", "CORP\\staff\n", 0, ""},
                       {"ads group -S trusted.example.com -P", "TRUSTED\\admins\n", 0, ""},
                       {"rpc group list global local -S 10.0.0.9 -P", "CORP\\staff\n", 0, ""},
                       {"*", "", 1, ""}},
                      true);
    }
    /* Runs the builder for the domains in a child of its own (it leads a process group). */
    int RunBuilder(const std::vector<std::string> &domains, int type)
    {
        // The child turns every failure into exit code 1, so callers learn that the build failed
        // but not why. Error codes set in the child do not reach the parent process.
        pid_t pid = velmtest::ForkRun([&] {
            PVLIB_SZLIST list = VLIBCSzListAlloc(512);
            for (const std::string &d : domains)
                VLIBCSzListPush(&list, d.c_str());
            return VELMWinGetDomainUGEx(&list, type) == 0 ? 0 : 1;
        });
        return velmtest::WaitChild(pid);
    }
    // Gives the first column of each row as text. A missing database or a bad statement yields an
    // empty vector, so comparing with a non-empty expectation also catches those. The column must
    // not be NULL, as a string cannot be built from a null pointer.
    std::vector<std::string> Query(const char *db, const char *sql)
    {
        sqlite3 *p = nullptr;
        std::vector<std::string> rows;
        // Opening read-only keeps the check from creating an empty database where the build made
        // none.
        if (sqlite3_open_v2(box.Path(db).c_str(), &p, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            sqlite3_stmt *st = nullptr;
            if (sqlite3_prepare_v2(p, sql, -1, &st, nullptr) == SQLITE_OK)
                while (sqlite3_step(st) == SQLITE_ROW)
                    rows.emplace_back((const char *)sqlite3_column_text(st, 0));
            // Finalizing a null statement does nothing, so this also holds after a failed prepare.
            // The handle is closed even after a failed open, because SQLite usually hands one out
            // then too.
            sqlite3_finalize(st);
        }
        sqlite3_close(p);
        return rows;
    }
    // Ages are counted back from this fixed time rather than the host's clock, so a limit can be
    // tested to the second. It is 32 bits wide because the cache stores its expiry time in four
    // bytes.
    int32_t Now() const { return (int32_t)velmtest::kAccountsNow; }
};

TEST_F(DomainLists, ListFilesAreStaleFrom301SecondsOnOrInTheFuture)
{
    // The limit lies between 300 and 301. An age of -10 gives a modification time ten seconds
    // ahead of now, which counts as stale, so a clock set back cannot keep a list fresh for long.
    const struct {
        long long age;
        int stale;
    } cases[] = {{0, 0}, {300, 0}, {301, 1}, {86400, 1}, {-10, 1}};
    for (const auto &c : cases) {
        box.Write("/usr/velm/etc/private/domain_user.CORP", "x\n");
        // The time is set after the write, since writing would replace it with the time of the
        // write.
        SetMtime("/usr/velm/etc/private/domain_user.CORP", (time_t)(Now() - c.age));
        EXPECT_EQ(WINIFileIsStale(box.Path("/usr/velm/etc/private/domain_user.CORP").c_str()), c.stale)
            << c.age;
    }
    // With no file to judge, the answer is stale, which leads a caller to build one.
    EXPECT_EQ(WINIFileIsStale(box.Path("/nothing").c_str()), 1);
    EXPECT_EQ(WINIFileIsStale(nullptr), 1);
}

TEST_F(DomainLists, CacheExpiryTimeDecidesWhetherDomainNamesAreChecked)
{
    const std::string file = box.Path("/tmp/expire.db");
    VLIB_BDB *db = VLIBCBdbOpen(file.c_str(), O_RDWR | O_CREAT, 0);
    ASSERT_NE(db, nullptr);
    // A freshly created database has no expiry key, and that alone asks for a rebuild.
    EXPECT_EQ(VELMWinBdbIsNeedToRebuild(db), 1) << "no expiry time";
    const struct {
        long long age;
        int old;
    } cases[] = {{0, 0}, {300, 0}, {301, 1}, {-5, 1}};
    for (const auto &c : cases) {
        int32_t t = (int32_t)(Now() - c.age);
        // The value is the four raw bytes of an int32_t. Each round overwrites the same key, so
        // the cases do not depend on each other.
        ASSERT_EQ(VLIBCBdbSet(db, VELM_WIN_KEY_EXPIRE_TIME, 17, &t, 4), 0);
        EXPECT_EQ(VELMWinBdbIsNeedToRebuild(db), c.old) << c.age;
        int32_t read = 0;
        EXPECT_EQ(VELMWinBdbExpireTimeGet(db, &read), 0);
        EXPECT_EQ(read, t);
    }
    // The key exists here but its value has eight bytes instead of four. Unlike a missing key,
    // this gives 0, so no rebuild is asked for.
    ASSERT_EQ(VLIBCBdbSet(db, VELM_WIN_KEY_EXPIRE_TIME, 17, "12345678", 8), 0);
    EXPECT_EQ(VELMWinBdbIsNeedToRebuild(db), 0) << "a value that cannot be read is no verdict";
    VLIBCBdbClose(db);
    // The error is cleared first, so the code read below can only come from the call with the null
    // handle. The return value 0 alone would look like "no rebuild needed".
    VLIBCErrSet(0);
    EXPECT_EQ(VELMWinBdbIsNeedToRebuild(nullptr), 0);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
}

TEST_F(DomainLists, DatabaseHoldsOneIndexedTableOfNamesPerDomain)
{
    // The quote in the second domain tests the name as an SQL identifier, and that domain's list
    // line tests a user name as an SQL value.
    box.Write("/usr/velm/etc/private/domain_list", "CORP\nO'BRIEN\n");
    // The length is given because the text holds a NUL byte: 11 bytes with the CRLF, 10 for Erin,
    // 1 for the blank line and 14 for the last line make 36. Three rows must result: the carriage
    // return is dropped, the blank line is skipped and the last name stops at the NUL.
    box.Write("/usr/velm/etc/private/domain_user.CORP",
              std::string("CORP\\dave\r\nCORP\\Erin\n\nCORP\\nul\0tail\n", 36));
    box.Write("/usr/velm/etc/private/domain_user.O'BRIEN", "O'BRIEN\\x'); DROP TABLE CORP;--\n");
    ASSERT_EQ(VELMWinBuildDomainDB(VELM_DOMAIN_UG_USER), 0);
    const char *db = "/usr/velm/etc/private/.db.domain_user";
    // Sorting by Id shows that rows were numbered in the order of the list file.
    EXPECT_EQ(Query(db, "SELECT Name FROM CORP ORDER BY Id"),
              (std::vector<std::string>{"CORP\\dave", "CORP\\Erin", "CORP\\nul"}));
    EXPECT_EQ(Query(db, "SELECT name FROM sqlite_master WHERE type='index' ORDER BY name"),
              (std::vector<std::string>{"CORP_Index", "O'BRIEN_Index"}));
    EXPECT_EQ(Query(db, "SELECT Name FROM \"O'BRIEN\""),
              std::vector<std::string>{"O'BRIEN\\x'); DROP TABLE CORP;--"});
    // No name with a further suffix after the database's own may remain, so a build leaves no
    // working copy behind.
    for (const std::string &name : box.List("/usr/velm/etc/private"))
        EXPECT_EQ(name.find(".db.domain_user."), std::string::npos) << name;

    sqlite3 *p = nullptr;
    ASSERT_EQ(sqlite3_open(box.Path(db).c_str(), &p), SQLITE_OK);
    char out[64];
    // The lookup ignores letter case in both the domain and the user, and out receives the
    // spelling stored in the table, not the one asked for.
    EXPECT_EQ(VELMWinDBCheckDomainUserExist(p, "corp\\ERIN", out, sizeof(out)), 1);
    EXPECT_STREQ(out, "CORP\\Erin");
    EXPECT_EQ(VELMWinDBCheckDomainUserExist(p, "CORP\\nul", out, sizeof(out)), 1)
        << "a NUL byte ends the name";
    EXPECT_EQ(VELMWinDBCheckDomainUserExist(p, "O'BRIEN\\x'); DROP TABLE CORP;--", out, sizeof(out)), 1);
    VLIBCErrSet(0);
    EXPECT_EQ(VELMWinDBCheckDomainUserExist(p, "CORP\\zed", out, sizeof(out)), 0);
    EXPECT_EQ(VLIBCErrGet(), VELM_ERR_USER_NOT_FOUND);
    // A name without a domain part selects no table, so it is not found even though CORP has a
    // dave.
    EXPECT_EQ(VELMWinDBCheckDomainUserExist(p, "dave", out, sizeof(out)), 0);
    VLIBCErrSet(0);
    EXPECT_EQ(VELMWinDBCheckDomainUserExist(p, "OTHER\\dave", out, sizeof(out)), 0);
    EXPECT_EQ(VLIBCErrGet(), VELM_ERR_USER_NOT_FOUND) << "no table of the domain: no such user";
    EXPECT_TRUE(Logged("get table error"));
    // The stored name has 9 characters and needs 10 bytes with its terminator, so a buffer of 5
    // gives 0 instead of a shortened name.
    EXPECT_EQ(VELMWinDBCheckDomainUserExist(p, "CORP\\Erin", out, 5), 0) << "does not fit";
    VLIBCErrSet(0);
    // A bad argument gives -1, which keeps it apart from the 0 of a user that was looked up and
    // not found.
    EXPECT_EQ(VELMWinDBCheckDomainUserExist(nullptr, "CORP\\Erin", out, sizeof(out)), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
    sqlite3_close(p);
}

/* The list builder makes no file for a domain it cannot reach: the other domains still get
 * their tables. */
TEST_F(DomainLists, ADomainWithoutAListFileIsSkipped)
{
    // The domain without a file comes first, so the test also shows that the loop goes on after
    // skipping it.
    box.Write("/usr/velm/etc/private/domain_list", "MISSING\nCORP\n");
    box.Write("/usr/velm/etc/private/domain_user.CORP", "CORP\\dave\n");
    ASSERT_EQ(VELMWinBuildDomainDB(VELM_DOMAIN_UG_USER), 0);
    EXPECT_EQ(Query("/usr/velm/etc/private/.db.domain_user", "SELECT Name FROM CORP"),
              std::vector<std::string>{"CORP\\dave"});
    // The skipped domain gets no empty table either. A later lookup in it therefore takes the path
    // of a domain without a table.
    EXPECT_EQ(Query("/usr/velm/etc/private/.db.domain_user", "SELECT name FROM sqlite_master WHERE type='table'"),
              std::vector<std::string>{"CORP"});
    EXPECT_TRUE(Logged("domain [MISSING] has no list file"));
}

TEST_F(DomainLists, AFailedDatabaseBuildKeepsThePreviousDatabase)
{
    box.Write("/usr/velm/etc/private/domain_list", "CORP\n");
    box.Write("/usr/velm/etc/private/domain_group.CORP", "CORP\\staff\n");
    ASSERT_EQ(VELMWinBuildDomainDB(VELM_DOMAIN_UG_GROUP), 0);
    box.Write("/usr/velm/etc/private/domain_list", "CORP\nLOOP\n");
    // The link points to itself, so opening it fails with a loop error even for root, whom file
    // permissions would not stop. Unlike a missing file, which is skipped, this must fail the
    // whole build.
    ASSERT_EQ(0, symlink("domain_group.LOOP", box.Path("/usr/velm/etc/private/domain_group.LOOP").c_str()));
    // CORP's list changes before the failing build. If the database were replaced or altered in
    // part, the query below would find nobody instead of staff.
    box.Write("/usr/velm/etc/private/domain_group.CORP", "CORP\\nobody\n");
    VLIBCErrSet(0);
    EXPECT_EQ(VELMWinBuildDomainDB(VELM_DOMAIN_UG_GROUP), -1) << "a list file that cannot be read is no empty list";
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_OPEN);
    EXPECT_EQ(Query("/usr/velm/etc/private/.db.domain_group", "SELECT Name FROM CORP"),
              std::vector<std::string>{"CORP\\staff"});
    for (const std::string &name : box.List("/usr/velm/etc/private"))
        EXPECT_EQ(name.find(".db.domain_group."), std::string::npos) << name;
    /* An empty domain list is no list of no domains. */
    box.Write("/usr/velm/etc/private/domain_list", "\n");
    // The list file is readable but holds just a blank line. Taking that as zero domains would
    // replace the database with one without tables, so the build fails and the old rows stay.
    EXPECT_EQ(VELMWinBuildDomainDB(VELM_DOMAIN_UG_GROUP), -1);
    EXPECT_TRUE(Logged("domain_list names no domain"));
    EXPECT_EQ(Query("/usr/velm/etc/private/.db.domain_group", "SELECT Name FROM CORP"),
              std::vector<std::string>{"CORP\\staff"});
    VLIBCErrSet(0);
    EXPECT_EQ(VELMWinBuildDomainDB(2), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
}

TEST_F(DomainLists, UpdateBuildsEveryDomainInADetachedProcess)
{
    Controllers();
    // OLD is not in the domain list, so its file is a leftover that a full update has to clear
    // away.
    box.Write("/usr/velm/etc/private/domain_user.OLD", "stale\n");
    box.Write("/usr/velm/etc/private/domain_group.CORP", "kept\n");
    // A null domain means all listed domains. The 0 says only that the builder was started; its
    // result shows in the files after the wait.
    ASSERT_EQ(VELMWinDomainUGUpdate(VELM_DOMAIN_UG_USER, nullptr), 0);
    EXPECT_TRUE(Logged("domain user starts building."));
    ASSERT_TRUE(WaitDetached());
    EXPECT_FALSE(box.Exists("/usr/velm/etc/private/domain_user.OLD")) << "removed once all are built";
    EXPECT_FALSE(box.Exists("/tmp/domain_user.pid"));
    EXPECT_EQ(Private("domain_user.CORP"), "CORP\\dave\nCORP\\Erin\n");
    EXPECT_EQ(Private("domain_user.TRUSTED"), "TRUSTED\\zoe\n");
    // A user update must leave the group lists alone, although both kinds share the folder and the
    // name prefix "domain_".
    EXPECT_EQ(Private("domain_group.CORP"), "kept\n");
    EXPECT_EQ(Query("/usr/velm/etc/private/.db.domain_user", "SELECT Name FROM TRUSTED"),
              std::vector<std::string>{"TRUSTED\\zoe"});
    for (const std::string &name : box.List("/usr/velm/etc/private"))
        EXPECT_EQ(name.find(".tmp."), std::string::npos) << name;
    // Command lines can be read by other processes, so the password must not appear in any
    // argument of any call.
    for (const auto &call : fakes.Calls(kNet))
        for (const std::string &arg : call)
            EXPECT_EQ(arg.find("pw0rd"), std::string::npos);
}

/* The other group list files go only once every domain's new list stands: a build that
 * fails removes nothing. */
TEST_F(DomainLists, GroupUpdateRemovesEveryOtherGroupListFileOnceAllAreBuilt)
{
    Controllers();
    box.Write("/usr/velm/etc/private/domain_group.OLD", "x\n");
    box.Write("/usr/velm/etc/private/domain_group_member.CORP", "x\n");
    box.Write("/usr/velm/etc/private/domain_user.CORP", "kept\n");
    // Naming one domain limits the clean-up as well: the builder has not renewed the rest, so it
    // cannot tell which other files are out of date.
    ASSERT_EQ(VELMWinDomainUGUpdate(VELM_DOMAIN_UG_GROUP, "CORP"), 0);
    ASSERT_TRUE(WaitDetached());
    EXPECT_TRUE(box.Exists("/usr/velm/etc/private/domain_group.OLD"))
        << "an update of one domain removes nothing";

    // The prepended rule wins over the good answer for TRUSTED, while CORP still succeeds. One
    // failed domain is enough to hold back the removal.
    fakes.Prepend(kNet, {"ads group -S trusted.example.com -P", "", 1, ""});
    ASSERT_EQ(VELMWinDomainUGUpdate(VELM_DOMAIN_UG_GROUP, nullptr), 0);
    ASSERT_TRUE(WaitDetached());
    EXPECT_TRUE(box.Exists("/usr/velm/etc/private/domain_group.OLD")) << "TRUSTED failed";
    EXPECT_TRUE(box.Exists("/usr/velm/etc/private/domain_group_member.CORP"));

    // Installing the answers again drops the failing rule, so the same update can now succeed.
    Controllers();
    ASSERT_EQ(VELMWinDomainUGUpdate(VELM_DOMAIN_UG_GROUP, nullptr), 0);
    ASSERT_TRUE(WaitDetached());
    EXPECT_FALSE(box.Exists("/usr/velm/etc/private/domain_group.OLD"));
    // This file goes although CORP is still listed: it shares the group prefix but is not the list
    // file of a domain.
    EXPECT_FALSE(box.Exists("/usr/velm/etc/private/domain_group_member.CORP"));
    EXPECT_EQ(Private("domain_group.CORP"), "CORP\\staff\n");
    EXPECT_EQ(Private("domain_group.TRUSTED"), "TRUSTED\\admins\n");
    EXPECT_EQ(Private("domain_user.CORP"), "kept\n");
}

TEST_F(DomainLists, ASecondUpdateWhileABuilderRunsStartsNothing)
{
    Controllers();
    box.Write("/usr/velm/etc/private/domain_user.CORP", "kept\n");
    // The test's own process id stands in for a running builder, because it is certain to name a
    // live process.
    box.Write("/tmp/domain_user.pid", std::to_string(getpid()) + "\n");
    // Children that earlier cases of this program left ended are reaped first: only a
    // child of this update may show below (one still running would answer 0, as none).
    int status;
    while (waitpid(-1, &status, WNOHANG) > 0) {
    }
    // Finding a builder at work counts as success for the caller, so 0 is returned though nothing
    // is started.
    ASSERT_EQ(VELMWinDomainUGUpdate(VELM_DOMAIN_UG_USER, nullptr), 0);
    EXPECT_EQ(Private("domain_user.CORP"), "kept\n");
    EXPECT_LE(waitpid(-1, &status, WNOHANG), 0) << "no process was started";
    EXPECT_TRUE(fakes.Calls(kNet).empty()) << "no builder ran";
    // The builder checks the pid file itself too, so a direct call fails where the update call
    // reports success. It must also leave the file, which belongs to the other run.
    EXPECT_EQ(RunBuilder({"CORP"}, VELM_DOMAIN_UG_USER), 1) << "the builder refuses to run twice";
    EXPECT_TRUE(box.Exists("/tmp/domain_user.pid"));

    /* The pid file of a builder that died is removed and the build runs. */
    pid_t dead = velmtest::ForkRun([] { return 0; });
    // The child must be reaped first: an ended process that nobody has waited for still occupies
    // its pid and could pass for a live one.
    velmtest::WaitChild(dead);
    box.Write("/tmp/domain_user.pid", std::to_string(dead) + "\n");
    ASSERT_EQ(VELMWinDomainUGUpdate(VELM_DOMAIN_UG_USER, nullptr), 0);
    ASSERT_TRUE(WaitDetached());
    EXPECT_EQ(Private("domain_user.CORP"), "CORP\\dave\nCORP\\Erin\n");
    EXPECT_FALSE(box.Exists("/tmp/domain_user.pid"));
}

/* Another user's pid file naming a live process (or a link or hard link to root's file
 * that does, or a FIFO) neither holds the update nor makes it skip the build. */
TEST_F(DomainLists, APlantedPidFileNeitherHangsTheUpdateNorStopsTheBuild)
{
    Controllers();
    box.Mkdir("/tmp");
    // A world-writable folder with the sticky bit lets another user create the pid file, which the
    // cases below depend on.
    ASSERT_EQ(chmod(box.Path("/tmp").c_str(), 01777), 0);
    const std::string live = std::to_string(getpid()) + "\n";
    // This file lies outside the temporary folder and names a live process. Believing it through a
    // link would wrongly stop the build, and writing or removing through the link would change its
    // recorded state.
    box.Write("/etc/builder.pid", live, 0600);
    const velmtest::HostFileState outside = velmtest::StateOf(box.Path("/etc/builder.pid"));
    const std::string pidFile = box.Path("/tmp/domain_user.pid");
    for (const velmtest::HostilePlant &p : velmtest::kHostilePlants) {
        SCOPED_TRACE(p.name);
        unlink(pidFile.c_str());
        // The list is removed in each round, so finding it afterwards proves that this round built
        // it and not an earlier one.
        unlink(box.Path("/usr/velm/etc/private/domain_user.CORP").c_str());
        p.plant(pidFile, box.Path("/etc/builder.pid"), live);
        double t0 = velmtest::MonotonicSeconds();
        ASSERT_EQ(VELMWinDomainUGUpdate(VELM_DOMAIN_UG_USER, nullptr), 0);
        // Opening a FIFO that has no peer can block forever. The time limit turns such a wait in
        // the update call into a failed check.
        EXPECT_LT(velmtest::MonotonicSeconds() - t0, 2.0);
        ASSERT_TRUE(WaitDetached());
        EXPECT_EQ(Private("domain_user.CORP"), "CORP\\dave\nCORP\\Erin\n") << "the build ran";
        EXPECT_EQ(velmtest::StateOf(box.Path("/etc/builder.pid")), outside);
    }
}

TEST_F(DomainLists, AFailedFetchKeepsTheEarlierListAndANewDomainGetsAnEmptyOne)
{
    Controllers();
    // No rule of the fake knows these two server names, so every query for them falls to the
    // catch-all and fails.
    box.Write("/usr/velm/etc/private/trust_domain_info",
              "[TRUSTED]\nFQDN=down.example.com\n[NEWDOM]\nFQDN=new.example.com\n");
    box.Write("/usr/velm/etc/private/domain_list", "TRUSTED\n");
    box.Write("/usr/velm/etc/private/domain_user.TRUSTED", "TRUSTED\\earlier\n");
    fakes.ClearCalls(kNet);
    EXPECT_EQ(RunBuilder({"TRUSTED"}, VELM_DOMAIN_UG_USER), 1) << "the build says it failed";
    // A failing trusted domain is asked five times with the same command before the builder gives
    // up.
    EXPECT_EQ(fakes.CallLines(kNet),
              std::vector<std::string>(5, "ads user -S down.example.com -P"));
    EXPECT_EQ(Private("domain_user.TRUSTED"), "TRUSTED\\earlier\n");
    EXPECT_FALSE(box.Exists("/tmp/domain_user.pid"));

    box.Write("/usr/velm/etc/private/domain_list", "TRUSTED\nNEWDOM\n");
    EXPECT_EQ(RunBuilder({"NEWDOM"}, VELM_DOMAIN_UG_USER), 1);
    // Checking for the file first tells an empty list from a missing one. The run still ends with
    // 1, so the empty file does not pass for a successful fetch.
    EXPECT_TRUE(box.Exists("/usr/velm/etc/private/domain_user.NEWDOM"));
    EXPECT_EQ(Private("domain_user.NEWDOM"), "");
    // Both runs reported failure, yet the database holds TRUSTED's earlier name: it is built from
    // the list files on disk, not from the fetch results.
    EXPECT_EQ(Query("/usr/velm/etc/private/.db.domain_user", "SELECT Name FROM TRUSTED"),
              std::vector<std::string>{"TRUSTED\\earlier"});
    for (const std::string &name : box.List("/usr/velm/etc/private"))
        EXPECT_EQ(name.find(".tmp."), std::string::npos) << name;
}

// The parameter is the way the tool fails. The starting state is complete, with lists and
// databases of both kinds, so a refresh that damages any of it shows up as a difference.
class DomainRefreshFails : public DomainLists,
                          public ::testing::WithParamInterface<velmtest::ToolFailure> {
protected:
    /* Earlier lists of both kinds and their databases, as a refresh finds them. */
    void Earlier()
    {
        Controllers();
        for (const char *kind : {"user", "group"})
            for (const char *domain : {"CORP", "TRUSTED"})
                box.Write(std::string("/usr/velm/etc/private/domain_") + kind + "." + domain,
                          std::string(domain) + "\\earlier_" + kind + "\n");
        // OLD is in no domain list, so a successful full update would remove it. Its survival
        // shows that a failed one skips the clean-up.
        box.Write("/usr/velm/etc/private/domain_user.OLD", "OLD\\kept\n");
        ASSERT_EQ(VELMWinBuildDomainDB(VELM_DOMAIN_UG_USER), 0);
        ASSERT_EQ(VELMWinBuildDomainDB(VELM_DOMAIN_UG_GROUP), 0);
    }
    void Fail(const char *tool, const std::string &pattern, const std::string &answer)
    {
        velmtest::FailTool(fakes, box, tool, GetParam(), pattern, answer);
    }
    /* Every file of the private folder with its bytes. */
    std::map<std::string, std::string> Snapshot() const
    {
        std::map<std::string, std::string> files;
        for (const std::string &name : box.List("/usr/velm/etc/private"))
            files[name] = Private(name);
        return files;
    }
};

TEST_P(DomainRefreshFails, KeepsTheListsAndDatabasesAndSaysSo)
{
    // This must come before the Fail() calls, because it installs the tool's rules anew and would
    // drop the failing ones.
    Earlier();
    Fail(kNet, "ads *", "CORP\\dave\nCORP\\Erin\nCORP\\Frank\n");
    Fail(kNet, "rpc *", "CORP\\dave\nCORP\\Erin\nCORP\\Frank\n");
    const auto before = Snapshot();
    EXPECT_EQ(RunBuilder({"CORP", "TRUSTED"}, VELM_DOMAIN_UG_USER), 1);
    EXPECT_EQ(Snapshot(), before);
    EXPECT_EQ(RunBuilder({"CORP", "TRUSTED"}, VELM_DOMAIN_UG_GROUP), 1);
    EXPECT_EQ(Snapshot(), before);
    for (int type : {VELM_DOMAIN_UG_USER, VELM_DOMAIN_UG_GROUP}) {
        // Starting succeeds although the build will fail, so the failure can be judged only from
        // the unchanged snapshot.
        ASSERT_EQ(VELMWinDomainUGUpdate(type, nullptr), 0) << "started";
        ASSERT_TRUE(WaitDetached());
        EXPECT_EQ(Snapshot(), before) << "the detached refresh of kind " << type;
    }
    sqlite3 *p = nullptr;
    ASSERT_EQ(sqlite3_open(box.Path("/usr/velm/etc/private/.db.domain_user").c_str(), &p), SQLITE_OK);
    char out[64];
    // Equal bytes are not the only aim: the kept database must still open and answer lookups.
    EXPECT_EQ(VELMWinDBCheckDomainUserExist(p, "corp\\EARLIER_USER", out, sizeof(out)), 1);
    sqlite3_close(p);
}

/* The trusted-domain list: either answer of the tool failing keeps both files. */
TEST_P(DomainRefreshFails, KeepsTheTrustedDomainList)
{
    Earlier();
    for (const char *pattern : {"-e", "-e --verbose"}) {
        SCOPED_TRACE(pattern);
        const std::string verbose = "CORP.EXAMPLE.COM=CORP\nNEW.EXAMPLE.COM=NEW\n"
                                    "[CORP]\nFQDN=corp.example.com\n[NEW]\nFQDN=new.example.com\n";
        const std::string list = "CORP\nNEW\nOTHER\n";
        // Each round installs both good answers again, then breaks one of them. This also brings
        // back a program that the previous round removed.
        fakes.Install(kWbinfo, {{"-e --verbose", verbose, 0, ""}, {"-e", list, 0, ""}});
        // The failure is shaped around the answer that belongs to the broken call. The plain list
        // has 15 bytes, so its cut form is CORP and NE, where the second line could pass for a
        // domain name.
        Fail(kWbinfo, pattern, std::string(pattern) == "-e" ? list : verbose);
        const auto before = Snapshot();
        VLIBCErrSet(0);
        EXPECT_EQ(VELMWinTrustDomainListBuild(), -1);
        // The code may differ between the kinds of failure, so the check asks only that one is
        // set.
        EXPECT_NE(VLIBCErrGet(), 0);
        EXPECT_EQ(Snapshot(), before);
    }
}

// Each failure runs both parameterized tests. The names become parts of test names, so they must
// be unique and use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Wins, DomainRefreshFails, ::testing::ValuesIn(velmtest::kToolFailures),
                         [](const auto &info) { return std::string(info.param.name); });

/* One domain in two letter cases is one domain: one fetch, one list file, one table. */
TEST_F(DomainLists, ADomainListedInTwoLetterCasesIsOneDomain)
{
    Controllers();
    box.Write("/usr/velm/etc/private/trust_domain_info",
              "[TRUSTED]\nFQDN=trusted.example.com\n[CORP]\nFQDN=corp.example.com\n");
    // Four lines name two domains. SQLite compares table names without regard to case, so a second
    // table for the other spelling could not be created.
    box.Write("/usr/velm/etc/private/domain_list", "CORP\nTRUSTED\nTrusted\ncorp\n");
    /* The fetches run at once: each notes itself in one write of its own. */
    fakes.Prepend(kNet, {"ads user -S trusted.example.com -P", "TRUSTED\\zoe\n", 0,
                         "echo x >> \"$FAKE_STATE/trusted.fetches\""});
    EXPECT_EQ(RunBuilder({"CORP", "TRUSTED", "Trusted"}, VELM_DOMAIN_UG_USER), 0);
    // Each fetch appends one line, so a second fetch of the same domain would leave two.
    EXPECT_EQ(box.Read(fakes.StateDir(kNet) + "/trusted.fetches"), "x\n") << "fetched once";
    EXPECT_EQ(Private("domain_user.TRUSTED"), "TRUSTED\\zoe\n");
    const char *db = "/usr/velm/etc/private/.db.domain_user";
    EXPECT_EQ(Query(db, "SELECT name FROM sqlite_master WHERE type='table' ORDER BY name"),
              (std::vector<std::string>{"CORP", "TRUSTED"}));
    for (const std::string &name : box.List("/usr/velm/etc/private"))
        EXPECT_EQ(name.find(".tmp."), std::string::npos) << name;
}

TEST_F(DomainLists, OwnDomainTriesEachControllerWithTheStoredThenTheMachineAccount)
{
    Controllers();
    velm::FetchSetup setup;
    ASSERT_EQ(velm::FetchSetupRead(VELM_DOMAIN_UG_USER, setup), 0);
    const std::string tmp = box.Path("/usr/velm/etc/private/domain_user.tmp.CORP.1");
    // Clearing the record after the setup is read makes the call numbers below start with the
    // fetch itself, where call 0 is getauthuser.
    fakes.ClearCalls(kNet);
    ASSERT_EQ(velm::FetchOwnDomain(setup, tmp), 0);
    EXPECT_EQ(fakes.CallLines(kNet),
              (std::vector<std::string>{"getauthuser", "ads user -S 10.0.0.1 -U admin",
                                        "ads user -S 10.0.0.1 -P", "ads user -S 10.0.0.2 -U admin"}));
    // The answer CORP\admin%pw0rd is split: admin goes into the -U argument, and the password
    // follows on standard input with a line end.
    EXPECT_EQ(fakes.Stdin(kNet, 1), "pw0rd\n");
    EXPECT_EQ(fakes.Stdin(kNet, 3), "pw0rd\n");
    EXPECT_EQ(fakes.Stdin(kNet, 2), "") << "the machine account needs no password";
    EXPECT_EQ(velmtest::ReadHostFile(tmp), "CORP\\dave\nCORP\\Erin\n");
    EXPECT_TRUE(Logged("Failed to get ads user from DC ip 10.0.0.1 with domain admin account."));
    EXPECT_TRUE(Logged("Failed to get ads user from DC ip 10.0.0.1 with machine account."));
    EXPECT_EQ(log.All().find("pw0rd"), std::string::npos);
}

TEST_F(DomainLists, OwnDomainOfAnNt4MemberUsesThePdcAndTheGroupListWords)
{
    Controllers();
    SmbConf("\tsecurity=domain\n\tworkgroup=CORP\n\tpassword server=*\n");
    box.Write("/usr/velm/etc/private/pdc_ip", "10.0.0.9:445\n");
    // Without a stored account the -U attempt is left out, so the first query already uses the
    // machine account.
    fakes.Prepend(kNet, {"getauthuser", "", 1, ""});
    velm::FetchSetup setup;
    ASSERT_EQ(velm::FetchSetupRead(VELM_DOMAIN_UG_GROUP, setup), 0);
    EXPECT_EQ(setup.trustedMethod, "rpc");
    const std::string tmp = box.Path("/usr/velm/etc/private/domain_group.tmp.CORP.1");
    fakes.ClearCalls(kNet);
    ASSERT_EQ(velm::FetchOwnDomain(setup, tmp), 0);
    EXPECT_EQ(fakes.CallLines(kNet),
              (std::vector<std::string>{"getauthuser", "rpc group list global local -S 10.0.0.9 -P"}));

    /* With no controller answering, the last tries go without -S. */
    fakes.Install(kNet, {{"*", "", 1, ""}});
    // When no attempt succeeds the function returns 1, not -1.
    EXPECT_EQ(velm::FetchOwnDomain(setup, tmp), 1);
    EXPECT_EQ(fakes.CallLines(kNet).back(), "rpc group list global local -P");
    EXPECT_TRUE(Logged("Failed to get rpc group with machine account."));
}

TEST_F(DomainLists, ValidShareCacheFilesAreRemovedUnlessTheirPathIsTooLong)
{
    // The name has 69 characters, 45 of them from the x run. It carries the matching ending, so
    // only its length can keep it from being removed.
    const std::string longName = std::string(45, 'x') + ".webfm.domain.validshare";
    box.Write("/tmp/webfm/admin.webfm.domain.validshare", "1");
    box.Write("/tmp/webfm/" + longName, "1");
    box.Write("/tmp/webfm/admin.webfm.local", "1");
    ASSERT_EQ(VELMWinValidShareCacheRemove(), 0);
    EXPECT_FALSE(box.Exists("/tmp/webfm/admin.webfm.domain.validshare"));
    EXPECT_TRUE(box.Exists("/tmp/webfm/" + longName)) << "a cut path could name another file";
    EXPECT_TRUE(box.Exists("/tmp/webfm/admin.webfm.local"));
    // Without the folder the removal fails, which differs from an existing folder with nothing to
    // remove.
    std::filesystem::remove_all(box.Path("/tmp/webfm"));
    EXPECT_EQ(VELMWinValidShareCacheRemove(), -1);
}

/* The cache folder is reached without a link, whoever swaps one in: nothing outside it goes. */
TEST_F(DomainLists, ValidShareCacheRemovalNeverFollowsALinkToTheFolder)
{
    box.Mkdir("/tmp");
    ASSERT_EQ(chmod(box.Path("/tmp").c_str(), 01777), 0);
    // The name matches what the removal looks for, so it would be deleted if the link to its
    // folder were followed.
    box.Write("/etc/kept/admin.webfm.domain.validshare", "1");
    const std::string webfm = box.Path("/tmp/webfm");
    velmtest::PlantAsOther([&] { return symlink(box.Path("/etc/kept").c_str(), webfm.c_str()) == 0; });
    EXPECT_EQ(VELMWinValidShareCacheRemove(), -1);
    ASSERT_EQ(unlink(webfm.c_str()), 0);
    velmtest::PlantAsOther([&] {
        return mkdir(webfm.c_str(), 0777) == 0 &&
               velmtest::WriteNew(webfm + "/bob.webfm.domain.validshare", "1");
    });
    {
        // The path changes between the real folder and the link while the removal runs, so
        // checking the path first and opening it afterwards would be caught out. The return values
        // are ignored because either state may be met.
        velmtest::SwapLoop swap(webfm, box.Path("/etc/kept"));
        for (int i = 0; i < 50; ++i)
            VELMWinValidShareCacheRemove();
        // At least one swap must have happened, or the loop would have proved nothing about the
        // race.
        EXPECT_GT(swap.Swaps(), 0);
    }
    EXPECT_TRUE(box.Exists("/etc/kept/admin.webfm.domain.validshare"));
    // The swapping ended with the block above, so this call meets a settled path and has to
    // succeed.
    EXPECT_EQ(VELMWinValidShareCacheRemove(), 0);
    EXPECT_FALSE(box.Exists("/tmp/webfm/bob.webfm.domain.validshare"));
}

TEST_F(DomainLists, RefreshStartsOnlyWhenForcedOrStale)
{
    // The model setting refuses every update, so -1 from a refresh shows that it tried to start
    // one, and 0 that it did not.
    box.Write("/etc.defaults/velminfo.conf", "supporttrustdomain=\"no\"\n");
    box.Write("/usr/velm/etc/private/domain_user", "");
    SetMtime("/usr/velm/etc/private/domain_user", (time_t)Now());
    EXPECT_EQ(VELMUserDomainListRefresh(0), 0);
    VLIBCErrSet(0);
    EXPECT_EQ(VELMUserDomainListRefresh(1), -1) << "the update is refused by the model";
    EXPECT_EQ(VLIBCErrGet(), VELM_ERR_NO_TRUST_SUPPORT);
    // One second past the limit of 300 makes the list stale, so even an unforced refresh now tries
    // an update.
    SetMtime("/usr/velm/etc/private/domain_user", (time_t)Now() - 301);
    EXPECT_EQ(VELMUserDomainListRefresh(0), -1);
    VLIBCErrSet(0);
    EXPECT_EQ(VELMWinDomainUGUpdate(VELM_DOMAIN_UG_USER, nullptr), -1);
    EXPECT_EQ(VLIBCErrGet(), VELM_ERR_NO_TRUST_SUPPORT);
    // Support is switched on first, because otherwise the model check could answer before the bad
    // type is noticed.
    box.Write("/etc.defaults/velminfo.conf", "supporttrustdomain=\"yes\"\n");
    VLIBCErrSet(0);
    EXPECT_EQ(VELMWinDomainUGUpdate(3, nullptr), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
    // A null list is refused in the calling process, before any build can take place.
    PVLIB_SZLIST none = nullptr;
    EXPECT_EQ(VELMWinGetDomainUGEx(&none, 0), -1);
}

}  // namespace
