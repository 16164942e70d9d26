// User look-ups by name and number, names as stored, hashes, the event-log name and the
// resolution of user lists.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "accounts_fixture.hpp"
#include "platform/clock.h"
#include "velm/group.h"
#include "velm/user.h"
#include "velm/wins.h"
#include "vlib/bdb.h"
#include "vlib/error.h"

using velmtest::Accounts;
using velmtest::UserHolder;

namespace {

// Sets up accounts in a sandboxed file tree and checks what user look-ups and list resolution
// return for them. Accounts supplies the sandbox and the local account files; the constructor adds
// name-service users, and a test that needs a domain calls JoinDomain first. Tests edit files
// between look-ups, so the results also show which source was read and how a damaged one is told
// from a missing one. Resolve runs a comma-separated list through the cache databases and turns a
// failure into a string, so both outcomes compare alike.
class UserLookup : public Accounts {
protected:
    UserLookup()
    {
        // Each name-service user covers one case: dave has shadow data, erin has none, long has a
        // line far bigger than a first read buffer, and frank has the name@domain form.
        box.Write("/.nss/passwd",
                  "CORP\\dave:x:200001:200000:Dave:/home/CORP/dave:/bin/sh\n"
                  "CORP\\erin:x:200002:200000:Erin:/home/CORP/erin:/bin/sh\n"
                  "CORP\\long:x:200003:200000:" + std::string(10000, 'g') + ":/:/bin/sh\n"
                  "frank@corp:x:300001:300000:Frank:/home/frank:/bin/sh\n");
        box.Write("/.nss/shadow",
                  "CORP\\dave:$6$d$davehash:19780:3:90:7::19900:\n"
                  "frank@corp:$6$f$frankhash:19782:3:90:7:::\n",
                  0600);
    }
    /* The appliance is an ADS member with the file service on. */
    void JoinDomain()
    {
        // The membership settings, the domain list and the per-domain user file must be in place
        // before the database is built from them. The user file mixes a CRLF and an LF line end on
        // purpose, and spells Erin differently from the name service, so a test can tell which
        // source a name came from.
        box.Write("/usr/velm/etc/smb.conf",
                  "[global]\n\tsecurity=ads\n\trealm=CORP.EXAMPLE.COM\n\tworkgroup=CORP\n");
        box.Write("/usr/velm/etc/private/domain_list", "CORP\n");
        box.Write("/usr/velm/etc/private/domain_user.CORP", "CORP\\dave\r\nCORP\\Erin\n");
        ASSERT_EQ(VELMWinBuildDomainDB(VELM_DOMAIN_UG_USER), 0);
    }
    /* The domain lists of the user cache count as fresh from now on. */
    void FreshDomainLists()
    {
        // Opened without O_CREAT, so the user cache has to exist already; a test resolves a list
        // before calling this. The time comes from the platform clock, which tests can set, and is
        // stored as four raw bytes.
        VLIB_BDB *db = VLIBCBdbOpen(UserDbFile(".name.3810").c_str(), O_RDWR, 0);
        ASSERT_NE(db, nullptr);
        int32_t now = (int32_t)PLATTimeNow();
        ASSERT_EQ(VLIBCBdbSet(db, VELM_WIN_KEY_EXPIRE_TIME, 17, &now, 4), 0);
        VLIBCBdbClose(db);
    }
    std::string Resolve(const char *szList, bool withGroups = true)
    {
        // Both databases are opened anew for each call, so edits a test made since the last call
        // can take effect. With withGroups false the group handle stays null, which makes a list
        // with a group entry fail.
        PVELMUSERDB udb = VELMUserDBOpen();
        PVELMGROUPDB gdb = withGroups ? VELMGroupDBOpen() : nullptr;
        // Null and zero ask the resolver to allocate. The buffer belongs to the caller, and free
        // accepts the null that may remain after a failure.
        char *buf = nullptr;
        size_t cb = 0;
        int ret = VELMUserGetValidUserList2(szList, &buf, &cb, gdb, udb);
        std::string out = ret == 0 ? std::string(buf) : "<failed>";
        free(buf);
        VELMGroupDBClose(gdb);
        VELMUserDBClose(udb);
        return out;
    }
};

TEST_F(UserLookup, LocalUserComesFromTheCacheWithShadowAndMiscFields)
{
    UserHolder u;
    // The upper-case spelling has to find the account, while the returned name keeps the stored
    // letters.
    ASSERT_EQ(VELMUserGet("ANN", &u.p), 0);
    EXPECT_STREQ(u.p->szName, "ann");
    EXPECT_STREQ(u.p->szPasswd, "$6$salt$annhash");
    EXPECT_EQ(u.p->uid, 1026u);
    EXPECT_EQ(u.p->gid, 100u);
    // A colon separates passwd fields, so returning a raw field could not give this value.
    EXPECT_STREQ(u.p->szGecos, "Ann:Smith;jr");
    EXPECT_STREQ(u.p->szHome, "/var/services/homes/ann");
    EXPECT_STREQ(u.p->szShell, "/bin/sh");
    EXPECT_EQ(u.p->expire, 19800);
    EXPECT_EQ(u.p->cannotChgPasswd, 0) << "empty minimum and maximum set nothing";
    EXPECT_EQ(u.p->miscNum, 5);
    // Only the first two colons of a name:number:note line separate fields; the note keeps its own
    // colon.
    EXPECT_STREQ(u.p->szMisc, "note one:more");
    EXPECT_EQ(u.p->type, VELM_USER_TYPE_LOCAL);

    const struct {
        const char *name;
        const char *stored;
        int cannot;
        int miscNum;
        const char *misc;
    } cases[] = {{"bob", "Bob", 1, 0, ""}, {"Admin", "admin", 0, 0, ""}, {"root", "root", 0, 0, ""}};
    for (const auto &c : cases) {
        // A fresh holder per round keeps a result of the round before from passing for this one.
        UserHolder v;
        ASSERT_EQ(VELMUserGet(c.name, &v.p), 0) << c.name;
        EXPECT_STREQ(v.p->szName, c.stored);
        EXPECT_EQ(v.p->cannotChgPasswd, c.cannot) << c.name;
        EXPECT_EQ(v.p->miscNum, c.miscNum) << c.name;
        EXPECT_STREQ(v.p->szMisc, c.misc) << c.name;
    }
}

/* Two accounts whose names upper-case alike share the cache's keys: each look-up, by name or
 * by number, gives the lines of exactly its account (its own password hashes and notes), and a
 * name asked in other letters than any account's gives the account the cache keeps, with that
 * account's own lines. */
TEST_F(UserLookup, NamesThatUpperCaseAlikeEachGetTheirOwnLines)
{
    // ann and Ann share the key ANN, and straße shares STRASSE because ß upper-cases to SS.
    // STRASSE stands before straße here, and ann before Ann, which decides the account a third
    // spelling gets. No rebuild is called: the look-ups themselves must take in the changed files.
    box.Write("/etc/passwd", box.Read("/etc/passwd") + "Ann:x:1031:100::/var/services/homes/Ann:/bin/sh\n" +
                                 "STRASSE:x:1041:100::/:/bin/sh\nstraße:x:1040:100::/:/bin/sh\n");
    // The twin's lines come first where the cache keeps the first line of a key.
    box.Write("/etc/shadow",
              "Ann:$6$twin$twinhash:19000:::::19900:\nstraße:$6$s$small:19000:::::19901:\n" + box.Read("/etc/shadow") +
                  "STRASSE:$6$S$big:19000:::::19902:\n",
              0600);
    box.Write("/etc/velmuser.conf", "Ann:7:twin\nstraße:2:small\n" + box.Read("/etc/velmuser.conf") + "STRASSE:1:big\n");
    // Both hash fields hold exactly 32 characters, the length that fills a 33-byte buffer with its
    // terminator.
    box.Write("/usr/velm/etc/private/smbpasswd",
              "Ann:1031:TTTTTTTTTTTTTTTTTTTTTTTTTTTTTTTT:TWINTWINTWINTWINTWINTWINTWINTWIN:[U          ]:LCT-0:\n"
              "straße:1040:SSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSS:SMALLSMALLSMALLSMALLSMALLSMALLSM:[U          ]:LCT-0:\n" +
                  box.Read("/usr/velm/etc/private/smbpasswd") +
                  "STRASSE:1041:BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB:BIGBIGBIGBIGBIGBIGBIGBIGBIGBIGBI:[U          ]:LCT-0:\n",
              0600);
    // "ANN" and "Straße" match no account letter for letter, so they fall to the first passwd line
    // of their key: ann with 1026 and STRASSE with 1041. The other four match exactly and must get
    // their own data although a twin shares the key.
    const struct {
        const char *asked, *name, *passwd, *misc, *nt;
        uint32_t uid;
        int32_t miscNum, expire;
    } cases[] = {
        {"ann", "ann", "$6$salt$annhash", "note one:more", "0123456789ABCDEF0123456789ABCDEF", 1026, 5, 19800},
        {"Ann", "Ann", "$6$twin$twinhash", "twin", "TWINTWINTWINTWINTWINTWINTWINTWIN", 1031, 7, 19900},
        {"ANN", "ann", "$6$salt$annhash", "note one:more", "0123456789ABCDEF0123456789ABCDEF", 1026, 5, 19800},
        {"straße", "straße", "$6$s$small", "small", "SMALLSMALLSMALLSMALLSMALLSMALLSM", 1040, 2, 19901},
        {"STRASSE", "STRASSE", "$6$S$big", "big", "BIGBIGBIGBIGBIGBIGBIGBIGBIGBIGBI", 1041, 1, 19902},
        {"Straße", "STRASSE", "$6$S$big", "big", "BIGBIGBIGBIGBIGBIGBIGBIGBIGBIGBI", 1041, 1, 19902},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.asked);
        UserHolder byName, byUid;
        ASSERT_EQ(0, VELMUserGet(c.asked, &byName.p));
        // The number is that of the expected account, so both ways must lead to the same record,
        // including the secrets and notes joined in from the other files.
        ASSERT_EQ(0, VELMUserGetByUid(c.uid, &byUid.p));
        for (const VELMUSER *u : {byName.p, byUid.p}) {
            EXPECT_STREQ(c.name, u->szName);
            EXPECT_EQ(c.uid, u->uid);
            EXPECT_STREQ(c.passwd, u->szPasswd);
            EXPECT_EQ(c.expire, u->expire);
            EXPECT_EQ(c.miscNum, u->miscNum);
            EXPECT_STREQ(c.misc, u->szMisc);
        }
        char lm[33], nt[33];
        ASSERT_EQ(0, VELMUserSmbHashGet(c.asked, lm, sizeof(lm), nt, sizeof(nt)));
        EXPECT_STREQ(c.nt, nt);
    }
    // An account with no line of its own is not given the other's.
    box.Write("/etc/shadow", "Ann:$6$twin$twinhash:19000:::::19900:\n", 0600);
    UserHolder u;
    EXPECT_EQ(-1, VELMUserGet("ann", &u.p));
}

TEST_F(UserLookup, UnknownOrIncompleteLocalUsersFail)
{
    UserHolder u;
    // The error is cleared before a failing call, so that the check after it cannot pass on a code
    // left by an earlier one.
    VLIBCErrSet(0);
    EXPECT_EQ(VELMUserGet("ghost", &u.p), -1);
    EXPECT_EQ(VLIBCErrGet(), VELM_ERR_USER_NOT_FOUND);
    box.Write("/etc/passwd", box.Read("/etc/passwd") + "eve:x:1040:100::/:/bin/sh\n");
    VLIBCErrSet(0);
    // A local account without shadow data fails with a different code from an unknown name, so a
    // caller can tell the two apart.
    EXPECT_EQ(VELMUserGet("eve", &u.p), -1) << "no shadow line";
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_NOT_FOUND);
    EXPECT_EQ(u.p, nullptr);
}

TEST_F(UserLookup, NamesLongerThanTheUpperCasingBufferAreRefusedNeverCut)
{
    /* 491 bytes fit the 492-byte buffer; upper-casing may lengthen a name: each
     * two-byte U+0390 becomes six bytes. */
    const std::string fits(491, 'a'), tooLong(492, 'a');
    // 200 bytes as given would fit, but upper-casing makes them 600, so checking only the length
    // of the input would miss this case.
    std::string growing;
    for (int i = 0; i < 100; i++)
        growing += "\xce\x90";
    box.Write("/etc/passwd", box.Read("/etc/passwd") + fits + ":x:1050:100::/:/bin/sh\n");
    // The shadow line is needed as well: without it the look-up would fail for a reason other than
    // length.
    box.Write("/etc/shadow", box.Read("/etc/shadow") + fits + ":*:1:0:9:7:::\n");
    UserHolder u;
    EXPECT_EQ(VELMUserGet(fits.c_str(), &u.p), 0);
    for (const std::string &name : {tooLong, growing}) {
        VLIBCErrSet(0);
        EXPECT_EQ(VELMUserGet(name.c_str(), &u.p), -1);
        // Neither name is an account, so the code also shows that the length is refused as such
        // and not reported as an unknown user.
        EXPECT_EQ(VLIBCErrGet(), VELM_ERR_NAME_TOO_LONG);
        EXPECT_TRUE(Logged("VLIBCUnicodeUTF8StrUpper failed, str="));
    }
}

TEST_F(UserLookup, NullArgumentsAreRefused)
{
    UserHolder u;
    VLIBCErrSet(0);
    EXPECT_EQ(VELMUserGet(nullptr, &u.p), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
    // Log texts are compared as the library writes them, including how the null constant is
    // spelled out, so a change to those checks or messages must be made here too.
    EXPECT_TRUE(Logged("Invaild Argument (((void *)0) != szUserName)=[0]"));
    EXPECT_EQ(VELMUserGet("ann", nullptr), -1);
    EXPECT_TRUE(Logged("Invaild Argument (NULL != ppUser)=[0]"));
    EXPECT_EQ(VELMUserGetByUid(1, nullptr), -1);
    EXPECT_TRUE(Logged("Invaild Argument (((void *)0) != ppUser)=[0]"));
    EXPECT_EQ(VELMUserDBGet(nullptr, "ANN", &u.p), -1);
    EXPECT_EQ(VELMUserIsExpired(nullptr), -1);
}

TEST_F(UserLookup, DomainAndDirectoryUsersComeFromTheNameService)
{
    // The form of the name decides the type: a backslash gives a domain user, name@domain a
    // directory user. erin has no shadow line, yet succeeds with an empty password and expiry -1,
    // unlike a local user. For frank, 19783 - 19782 = 1 day is below the minimum of 3, so he may
    // not change his password.
    const struct {
        const char *name;
        const char *passwd;
        uint32_t uid;
        int32_t expire;
        int cannot;
        int type;
    } cases[] = {
        /* 19783 - 19780 = 3 days since the change, not below the minimum of 3. */
        {"CORP\\dave", "$6$d$davehash", 200001, 19900, 0, VELM_USER_TYPE_DOMAIN},
        {"CORP\\erin", "", 200002, -1, 0, VELM_USER_TYPE_DOMAIN},
        {"frank@corp", "$6$f$frankhash", 300001, -1, 1, VELM_USER_TYPE_LDAP},
    };
    for (const auto &c : cases) {
        UserHolder u;
        ASSERT_EQ(VELMUserGet(c.name, &u.p), 0) << c.name;
        EXPECT_STREQ(u.p->szName, c.name);
        EXPECT_STREQ(u.p->szPasswd, c.passwd) << c.name;
        EXPECT_EQ(u.p->uid, c.uid);
        EXPECT_EQ(u.p->expire, c.expire) << c.name;
        EXPECT_EQ(u.p->cannotChgPasswd, c.cannot) << c.name;
        EXPECT_EQ(u.p->type, c.type);
        EXPECT_STREQ(u.p->szMisc, "");
    }
    // Doubling from 4096 gives 8192, still too small for 10000 characters of gecos, then 16384, so
    // more than one retry is needed.
    UserHolder big;
    ASSERT_EQ(VELMUserGet("CORP\\long", &big.p), 0) << "buffer doubled past 4096 bytes";
    EXPECT_EQ(strlen(big.p->szGecos), 10000u);
    VLIBCErrSet(0);
    EXPECT_EQ(VELMUserGet("CORP\\nobody2", &big.p), -1);
    EXPECT_EQ(VLIBCErrGet(), VELM_ERR_USER_NOT_FOUND);
}

TEST_F(UserLookup, ByUidTheCacheFirstThenTheNameService)
{
    UserHolder u;
    // The note shows that the look-up by number joins the same extra files as the one by name.
    ASSERT_EQ(VELMUserGetByUid(1026, &u.p), 0);
    EXPECT_STREQ(u.p->szName, "ann");
    EXPECT_STREQ(u.p->szMisc, "note one:more");
    ASSERT_EQ(VELMUserGetByUid(200001, &u.p), 0);
    EXPECT_STREQ(u.p->szName, "CORP\\dave");
    VLIBCErrSet(0);
    EXPECT_EQ(VELMUserGetByUid(4242, &u.p), -1);
    EXPECT_EQ(VLIBCErrGet(), VELM_ERR_USER_NOT_FOUND);

    /* ann and Bob swap numbers; the rebuild is cut off before it moves its number file, so
     * the old one still names ANN for 1026: the user of 1026 is Bob all the same. */
    const std::string uidFile = UserDbFile(".uid.3810"), oldUid = uidFile + ".old";
    // The hard link keeps the old number file reachable after the rebuild puts a new one under its
    // name. Renaming it back leaves an old number file beside a new name file.
    ASSERT_EQ(link(uidFile.c_str(), oldUid.c_str()), 0);
    std::string passwd = box.Read("/etc/passwd");
    // ann moves to 1040 and Bob takes 1026. Both replacements are ten characters long, like the
    // text they replace, so the rest of each line stays as it was.
    passwd.replace(passwd.find("ann:x:1026"), 10, "ann:x:1040");
    passwd.replace(passwd.find("Bob:x:1027"), 10, "Bob:x:1026");
    box.Write("/etc/passwd", passwd);
    SetMtime("/etc/passwd", velmtest::kAccountsNow - 60);
    ASSERT_EQ(VELMUserDBRebuild(), 0);
    ASSERT_EQ(rename(oldUid.c_str(), uidFile.c_str()), 0);
    // The old file leads to ANN, whose record now says 1040. The number found must therefore be
    // compared with the record before it is trusted, and the search must go on to Bob.
    ASSERT_EQ(VELMUserGetByUid(1026, &u.p), 0);
    EXPECT_STREQ(u.p->szName, "Bob");
    EXPECT_EQ(u.p->uid, 1026u);
}

TEST_F(UserLookup, ExpiryOfANamedUser)
{
    box.Write("/etc/TZ", "UTC0\n");
    const char *tz = getenv("TZ");
    // The value is copied because a pointer from getenv may not survive a change of the
    // environment. The pointer itself serves later only to tell whether TZ was set.
    const std::string saved = tz ? tz : "";
    EXPECT_EQ(VELMUserIsExpired("ann"), 0);
    // ann's expiry day is 19800; the clock now stands at the start of day 19801, so the account
    // has expired.
    PLATClockVirtual((time_t)19801 * 86400);
    EXPECT_EQ(VELMUserIsExpired("ann"), 1);
    EXPECT_EQ(VELMUserIsExpired("admin"), 0);
    EXPECT_EQ(VELMUserIsExpired("ghost"), -1);
    /* A domain user's expiry comes from the name service's shadow data; a shadow look-up that
     * fails says nothing of it (no shadow data would read as never expiring). */
    PLATClockVirtual((time_t)19902 * 86400);
    EXPECT_EQ(VELMUserIsExpired("CORP\\dave"), 1);
    ASSERT_EQ(unlink(box.Path("/.nss/shadow").c_str()), 0);
    // A directory in place of the file is neither missing nor readable, whatever rights the caller
    // has, so it forces a read error and not an empty result.
    box.Mkdir("/.nss/shadow");
    VLIBCErrSet(0);
    EXPECT_EQ(VELMUserIsExpired("CORP\\dave"), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_CHILD);
    if (tz)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    // The C library keeps the zone it last read, so restoring the variable needs this call to take
    // effect for later tests.
    tzset();
}

TEST_F(UserLookup, SmbHashesNeedBuffersOfExactly33Bytes)
{
    char lm[33], nt[33];
    ASSERT_EQ(VELMUserSmbHashGet("ANN", lm, sizeof(lm), nt, sizeof(nt)), 0);
    EXPECT_STREQ(lm, "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA");
    EXPECT_STREQ(nt, "0123456789ABCDEF0123456789ABCDEF");
    // One byte too few and one too many: the size must match exactly, and a larger buffer is
    // refused as well. Each round spoils only one of the two buffers, so both sizes are seen to be
    // checked.
    char small[32], large[34];
    for (auto [l, cl, n, cn] : {std::tuple{small, sizeof(small), nt, sizeof(nt)},
                                std::tuple{lm, sizeof(lm), large, sizeof(large)}}) {
        VLIBCErrSet(0);
        EXPECT_EQ(VELMUserSmbHashGet("ann", l, cl, n, cn), -1);
        EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
    }
    VLIBCErrSet(0);
    // admin is found by VELMUserGet, yet has no hashes to give, and that is reported as an unknown
    // user.
    EXPECT_EQ(VELMUserSmbHashGet("admin", lm, sizeof(lm), nt, sizeof(nt)), -1);
    EXPECT_EQ(VLIBCErrGet(), VELM_ERR_USER_NOT_FOUND);
}

TEST_F(UserLookup, EventLogNameIsTheSessionUserOrSystemForRoot)
{
    const char *env = getenv("USERNAME");
    const std::string saved = env ? env : "";
    setenv("USERNAME", "ann", 1);
    EXPECT_STREQ(VELMLogUserNameGet(), "ann");
    setenv("USERNAME", "root", 1);
    EXPECT_STREQ(VELMLogUserNameGet(), "SYSTEM");
    // With no session name the effective user decides, and root is again written as SYSTEM.
    unsetenv("USERNAME");
    EXPECT_STREQ(VELMLogUserNameGet(), "SYSTEM") << "the effective user is root";
    // No else is needed: the variable was unset just above, which is how it was found if env is
    // null.
    if (env)
        setenv("USERNAME", saved.c_str(), 1);
}

TEST_F(UserLookup, ExistenceChecksCopyTheNameAsStored)
{
    PVELMUSERDB db = VELMUserDBOpen();
    ASSERT_NE(db, nullptr);
    char out[64];
    // This call returns 1 for found and 0 otherwise, so only the error code separates an absent
    // name from a bad argument. The name is passed in upper case, as the cache keys are.
    EXPECT_EQ(VELMUserDBCheckExists(db, "BOB", 3, out, sizeof(out)), 1);
    EXPECT_STREQ(out, "Bob");
    // The length may count the terminator: 3 and 4 both find BOB. A null buffer with size 0 asks
    // only whether the name exists; null with another size is refused.
    EXPECT_EQ(VELMUserDBCheckExists(db, "BOB", 4, nullptr, 0), 1);
    VLIBCErrSet(0);
    EXPECT_EQ(VELMUserDBCheckExists(db, "BOB", 3, nullptr, 8), 0);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
    // "Bob" needs four bytes with its terminator.
    EXPECT_EQ(VELMUserDBCheckExists(db, "BOB", 3, out, 3), 0) << "does not fit";
    VLIBCErrSet(0);
    EXPECT_EQ(VELMUserDBCheckExists(db, "GHOST", 5, out, sizeof(out)), 0);
    EXPECT_EQ(VLIBCErrGet(), VELM_ERR_USER_NOT_FOUND);
    VELMUserDBClose(db);

    EXPECT_EQ(USERGetRealUsername("ANN", out, sizeof(out)), 0);
    EXPECT_STREQ(out, "ann");
    EXPECT_EQ(USERGetRealUsername("ghost", out, sizeof(out)), -1);
    // A failed look-up empties the buffer, so the name from the call before does not linger.
    EXPECT_STREQ(out, "");
    EXPECT_EQ(USERGetRealUsername("ann", nullptr, 8), -1);
    EXPECT_TRUE(Logged("USERGetRealUsername Input NULL"));
}

TEST_F(UserLookup, DomainNamesAsStoredComeFromTheDomainDatabase)
{
    JoinDomain();
    char out[64];
    EXPECT_EQ(USERGetRealUsername("corp\\DAVE", out, sizeof(out)), 0);
    EXPECT_STREQ(out, "CORP\\dave");
    // The name service spells this user erin, so the capital E proves that the name came from the
    // domain list.
    EXPECT_EQ(USERGetRealUsername("CORP\\erin", out, sizeof(out)), 0);
    EXPECT_STREQ(out, "CORP\\Erin") << "the line end is cut, not the name's last letter";
    // An unknown user of a listed domain and a user of an unlisted domain fail alike.
    EXPECT_EQ(USERGetRealUsername("CORP\\zed", out, sizeof(out)), -1);
    EXPECT_EQ(USERGetRealUsername("OTHER\\zed", out, sizeof(out)), -1);
}

TEST_F(UserLookup, ListsResolveToNamesAsStoredOnceEach)
{
    // Entries keep the order of their first mention, and repeats are found regardless of letter
    // case. Unknown users and groups, empty entries and nobody drop out without failing the list;
    // groups keep their @. CORP\dave is dropped too, because JoinDomain was not called here.
    const struct {
        const char *list;
        const char *expect;
    } cases[] = {
        {"ann,ANN,Ann", "ann"},
        {"ann,ghost,bob", "ann,Bob"},
        {"", ""},
        {"nobody,NoBody,admin", "admin"},
        {"@users,ann,@USERS,@nogroup", "@users,ann"},
        {"@Administrators,,admin", "@administrators,admin"},
        {"CORP\\dave,ann", "ann"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Resolve(c.list), c.expect) << c.list;
    VLIBCErrSet(0);
    // Without a group database the entry cannot be judged, so the whole list fails and the group
    // is not silently dropped.
    EXPECT_EQ(Resolve("ann,@users", false), "<failed>");
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_MALFORMED);
}

// A name the cache holds in a form it cannot read is no absent name: a list that dropped it
// would open a share to a user its deny list names.
TEST_F(UserLookup, AListFailsWhenTheCacheCannotSayWhetherANameExists)
{
    const struct {
        const char *file, *key, *list;
    } cases[] = {
        {".name.3810", "BOB", "ann,bob"},
        {"group", "USERS", "@users,ann"},
    };
    // Proves that all three names resolve before any damage, and makes sure the databases exist
    // for the open below.
    ASSERT_EQ(Resolve("ann,bob,@users"), "ann,Bob,@users");
    for (const auto &c : cases) {
        SCOPED_TRACE(c.key);
        std::string file = std::string(c.file) == "group" ? GroupDbFile(".name.3810") : UserDbFile(c.file);
        VLIB_BDB *db = VLIBCBdbOpen(file.c_str(), O_RDWR, 0);
        ASSERT_NE(db, nullptr);
        // Replaces a good record with text that has no field separator. Key and value sizes both
        // count the terminator: "no colon" is 8 characters plus 1. BOB stays damaged in the second
        // round, but that list does not name him, so its failure comes from the group alone.
        ASSERT_EQ(VLIBCBdbSet(db, c.key, strlen(c.key) + 1, "no colon", 9), 0);
        VLIBCBdbClose(db);
        VLIBCErrSet(0);
        EXPECT_EQ(Resolve(c.list), "<failed>");
        EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_MALFORMED);
    }
}

TEST_F(UserLookup, DomainNamesInListsDependOnMembershipAndFreshness)
{
    JoinDomain();
    /* Without an expiry time the domain lists count as old: names pass unchanged. */
    EXPECT_EQ(Resolve("corp\\dave,CORP\\zed,ann"), "corp\\dave,CORP\\zed,ann");
    FreshDomainLists();
    // With fresh lists the names are really checked: dave gets his stored spelling and zed, who is
    // not listed, drops out.
    EXPECT_EQ(Resolve("corp\\dave,CORP\\zed,ann"), "CORP\\dave,ann");
    /* A domain the database keeps no list of holds none of the names; a group naming one of
     * its users is built all the same. */
    EXPECT_EQ(Resolve("OTHER\\zed,corp\\dave,ann"), "CORP\\dave,ann");
    box.Write("/etc/group", "users:x:100:ann,OTHER\\zed,CORP\\dave\n");
    SetMtime("/etc/group", velmtest::kAccountsNow - 60);
    ASSERT_EQ(VELMGroupDBRebuild(), 0);
    // The member without a list is left out of the group line, while the members around it stay.
    EXPECT_EQ(DbText(GroupDbFile(".name.3810"), "USERS"), "users:x:100:ann,CORP\\dave");
    /* A database that cannot be read says nothing of any name: the list fails. */
    const std::string domainDb = box.Read(VELM_WIN_DOMAIN_USER_DB);
    box.Write(VELM_WIN_DOMAIN_USER_DB, std::string(4096, 'x'));
    EXPECT_EQ(Resolve("OTHER\\zed,ann"), "<failed>");
    box.Write(VELM_WIN_DOMAIN_USER_DB, domainDb);
    /* Nor does a [global] that cannot be read say that the file service is no member: a
     * list with a domain name fails (a deny list would lose it); one without reads no
     * smb.conf. No smb.conf at all is no membership. */
    const std::string smbConf = box.Read("/usr/velm/etc/smb.conf");
    // Missing and unreadable settings are told apart by taking the file away and putting a
    // directory in its place. The contents were saved first, since the steps after this need the
    // membership again.
    ASSERT_EQ(unlink(box.Path("/usr/velm/etc/smb.conf").c_str()), 0);
    box.Mkdir("/usr/velm/etc/smb.conf");
    EXPECT_EQ(Resolve("ann,CORP\\dave"), "<failed>");
    EXPECT_EQ(Resolve("ann,Bob"), "ann,Bob");
    ASSERT_EQ(rmdir(box.Path("/usr/velm/etc/smb.conf").c_str()), 0);
    EXPECT_EQ(Resolve("ann,CORP\\dave"), "ann");
    box.Write("/usr/velm/etc/smb.conf", smbConf);
    box.Write("/etc/velminfo.conf", "runsamba=\"no\"\n");
    EXPECT_EQ(Resolve("corp\\dave,ann"), "ann") << "the file service is off";
    /* Whether it runs cannot be read: that is no "off" (no settings file is). */
    ASSERT_EQ(unlink(box.Path("/etc/velminfo.conf").c_str()), 0);
    // A missing settings file counts as the service being off, so the domain name is dropped and
    // the list succeeds.
    EXPECT_EQ(Resolve("corp\\dave,ann"), "ann");
    box.Mkdir("/etc/velminfo.conf");
    EXPECT_EQ(Resolve("corp\\dave,ann"), "<failed>");
    ASSERT_EQ(rmdir(box.Path("/etc/velminfo.conf").c_str()), 0);
    // The service is switched on again, so that in the last two cases only smb.conf can be the
    // reason for dropping the name.
    box.Write("/etc/velminfo.conf", "runsamba=\"yes\"\n");
    box.Write("/usr/velm/etc/smb.conf", "[global]\n\tsecurity=user\n\tworkgroup=CORP\n");
    EXPECT_EQ(Resolve("corp\\dave,ann"), "ann") << "not a member";
    box.Write("/usr/velm/etc/smb.conf", "[global]\n\tworkgroup=CORP\n");
    EXPECT_EQ(Resolve("corp\\dave,ann"), "ann") << "no security setting: no member";
}

TEST_F(UserLookup, ArrayListsOpenTheUserCacheThemselves)
{
    // The array ends at the null pointer. Bob comes first as the first mention, BOB repeats him
    // and ghost is unknown, which leaves "Bob,ann".
    const char *names[] = {"Bob", "ghost", "BOB", "ann", nullptr};
    char *buf = nullptr;
    size_t cb = 0;
    ASSERT_EQ(VELMUserGetValidUserList(names, &buf, &cb), 0);
    EXPECT_STREQ(buf, "Bob,ann");
    const char *groups[] = {"@users", nullptr};
    VLIBCErrSet(0);
    // This form takes no group database, so a group entry fails as it does for Resolve without
    // groups. The buffer from the first call is handed in again and remains the caller's to free
    // after the failure.
    EXPECT_EQ(VELMUserGetValidUserList(groups, &buf, &cb), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_MALFORMED);
    free(buf);
    EXPECT_EQ(VELMUserGetValidUserList(nullptr, &buf, &cb), -1);
    PVELMUSERDB db = VELMUserDBOpen();
    EXPECT_EQ(VELMUserGetValidUserList2(nullptr, &buf, &cb, nullptr, db), -1);
    EXPECT_EQ(VELMUserGetValidUserList2("ann", &buf, &cb, nullptr, nullptr), -1);
    VELMUserDBClose(db);
}

}  // namespace
