// The user record, the stored-line views and the account expiry rule.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include <string>

#include "accounts_fixture.hpp"
#include "platform/clock.h"
#include "velm/user.h"
#include "vlib/error.h"

using velmtest::Accounts;
using velmtest::UserHolder;

namespace {

// The record is one block, the struct first and its text behind it, so a string pointer stays good
// only as long as the block does.
TEST(UserRecord, StringsFollowTheHeaderAndAbsentOnesReadEmpty)
{
    UserHolder u;
    ASSERT_EQ(VELMUserAlloc(&u.p, "ann", nullptr, 1026, 100, "Ann", nullptr, "/bin/sh", 19800, 1,
                            nullptr),
              0);
    const char *base = (const char *)u.p;
    EXPECT_EQ(u.p->szName, base + sizeof(VELMUSER));
    EXPECT_STREQ(u.p->szName, "ann");
    EXPECT_STREQ(u.p->szGecos, "Ann");
    EXPECT_STREQ(u.p->szShell, "/bin/sh");
    // A string passed as null comes back as a readable empty one inside the block, so readers of
    // the record need no null check.
    for (const char *sz : {u.p->szPasswd, u.p->szHome, u.p->szMisc}) {
        ASSERT_NE(sz, nullptr);
        EXPECT_STREQ(sz, "");
        EXPECT_GE(sz, base + sizeof(VELMUSER));
        EXPECT_LT(sz, base + u.p->cbAlloc);
    }
    // The three given strings take 4, 4 and 8 bytes with their terminators. Nothing is added for
    // the three absent ones, so they must point at a terminator that is already there.
    EXPECT_EQ(u.p->cbAlloc, (int)(sizeof(VELMUSER) + 4 + 4 + 8));
    EXPECT_EQ(u.p->uid, 1026u);
    EXPECT_EQ(u.p->gid, 100u);
    EXPECT_EQ(u.p->expire, 19800);
    EXPECT_EQ(u.p->cannotChgPasswd, 1);
    EXPECT_EQ(u.p->miscNum, 0);
}

TEST(UserRecord, TypeFollowsTheName)
{
    const struct {
        const char *name;
        int type;
    } cases[] = {{"ann", VELM_USER_TYPE_LOCAL},      {"CORP\\ann", VELM_USER_TYPE_DOMAIN},
                 {"ann@corp", VELM_USER_TYPE_LDAP},  {"CORP\\a@b", VELM_USER_TYPE_DOMAIN},
                 {"@users", VELM_USER_TYPE_LDAP}};
    // A backslash decides before an at sign does: "CORP\a@b" holds both and is a domain user. An
    // at sign counts in first place too, as "@users" shows.
    for (const auto &c : cases) {
        UserHolder u;
        ASSERT_EQ(VELMUserAlloc(&u.p, c.name, "", 1, 1, "", "", "", -1, 0, ""), 0) << c.name;
        EXPECT_EQ(u.p->type, c.type) << c.name;
    }
}

// A source string inside the block would be overwritten or moved while it is still being read, so
// the call must fail before it touches anything.
TEST(UserRecord, RefillFromItsOwnStringIsRefusedAndKeepsTheBlock)
{
    UserHolder u;
    ASSERT_EQ(VELMUserAlloc(&u.p, "ann", "hash", 1, 1, "Ann", "/home", "/bin/sh", -1, 0, "m"), 0);
    PVELMUSER before = u.p;
    // Copied by length, because the terminators between the strings would end a plain C string
    // copy early.
    const std::string copy((const char *)u.p, u.p->cbAlloc);
    VLIBCErrSet(0);
    EXPECT_EQ(VELMUserAlloc(&u.p, "bob", u.p->szHome, 2, 2, "", "", "", -1, 0, nullptr), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
    EXPECT_EQ(u.p, before);
    EXPECT_EQ(std::string((const char *)u.p, u.p->cbAlloc), copy);
    /* A refill from outside the block grows it and leaves no old string behind. */
    const std::string longHome(3000, 'h');
    // Growing may move the block, so the checks below read through u.p again and not through the
    // earlier pointer.
    ASSERT_EQ(VELMUserAlloc(&u.p, "bob", "", 2, 2, "", longHome.c_str(), "", -1, 0, nullptr), 0);
    EXPECT_STREQ(u.p->szName, "bob");
    EXPECT_EQ(u.p->szHome, longHome);
    EXPECT_STREQ(u.p->szMisc, "");
}

TEST(UserRecord, BadArgumentsAreRefused)
{
    // Starts null so that the check after the refused calls can show that none of them left a
    // block behind.
    PVELMUSER p = nullptr;
    VLIBCErrSet(0);
    EXPECT_EQ(VELMUserAlloc(&p, "", "", 1, 1, "", "", "", -1, 0, nullptr), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
    EXPECT_EQ(VELMUserAlloc(&p, nullptr, "", 1, 1, "", "", "", -1, 0, nullptr), -1);
    EXPECT_EQ(VELMUserAlloc(nullptr, "ann", "", 1, 1, "", "", "", -1, 0, nullptr), -1);
    EXPECT_EQ(p, nullptr);
    VELMUserFree(nullptr);
}

// The view and its strings share one malloc block, and cb carries its size from call to call. The
// second call reuses or grows the first one's block, so a single free at the end is enough.
TEST(UserViews, PasswdLineUnpacksIntoOneGrowingBlock)
{
    struct passwd *pw = nullptr;
    size_t cb = 0;
    ASSERT_EQ(VELMUserDBPasswdUnpack("ann:x:1026:100:Ann:/home/ann:/bin/sh", &pw, &cb), 0);
    EXPECT_STREQ(pw->pw_name, "ann");
    EXPECT_STREQ(pw->pw_passwd, "x");
    EXPECT_EQ(pw->pw_uid, 1026u);
    EXPECT_EQ(pw->pw_gid, 100u);
    EXPECT_STREQ(pw->pw_gecos, "Ann");
    EXPECT_STREQ(pw->pw_dir, "/home/ann");
    EXPECT_STREQ(pw->pw_shell, "/bin/sh");
    // Both ends are checked: the name starts no earlier than the end of the struct, and the shell
    // starts before the end of the block.
    EXPECT_GE(pw->pw_name, (char *)(pw + 1));
    EXPECT_LT(pw->pw_shell, (char *)pw + cb);
    /* Directory users carry -1, which reads as the highest number as on the appliance. */
    const std::string longHome = "/" + std::string(5000, 'd');
    const std::string line = "ann@corp:x:-1:-1::" + longHome + ":";
    ASSERT_EQ(VELMUserDBPasswdUnpack(line.c_str(), &pw, &cb), 0);
    // -1 turned into an unsigned 32-bit id is 4294967295.
    EXPECT_EQ(pw->pw_uid, 4294967295u);
    EXPECT_EQ(pw->pw_dir, longHome);
    EXPECT_STREQ(pw->pw_shell, "");
    EXPECT_GE(cb, sizeof(struct passwd) + longHome.size());
    free(pw);
}

TEST(UserViews, MalformedLinesAreRefused)
{
    const struct {
        const char *line;
        bool shadow;
        int code;
    } cases[] = {
        {"ann:x:1026:100:Ann:/home", false, VLIB_ERR_MALFORMED},
        {"ann:x:1026:100:Ann:/home:/bin/sh:extra", false, VLIB_ERR_MALFORMED},
        {":x:1026:100:Ann:/home:/bin/sh", false, VELM_ERR_EMPTY_NAME},
        {"ann:x::100:Ann:/home:/bin/sh", false, VLIB_ERR_MALFORMED},
        {"ann:x:99999999999:100:Ann:/home:/bin/sh", false, VLIB_ERR_MALFORMED},
        {"ann:x:1:1:1:1:1:1", true, VLIB_ERR_MALFORMED},
        {"ann:x:1:1:1:1:1:1:1:1", true, VLIB_ERR_MALFORMED},
        {":h:1:1:1:1:1:1:", true, VELM_ERR_EMPTY_NAME},
        {"ann:h:abc:1:1:1:1:1:", true, VLIB_ERR_MALFORMED},
        /* Beyond 32 bits: the record's expiry day would be another day. */
        {"ann:h:1:1:1:1:1:4294986296:", true, VLIB_ERR_MALFORMED},
        {"ann:h:1:1:1:1:1:-2147483649:", true, VLIB_ERR_MALFORMED},
    };
    // A passwd line needs exactly 7 fields and a shadow line exactly 9, so one fewer and one more
    // are both refused. The expiry 4294986296 is 2^32 + 19000: cut to 32 bits it would pass for
    // day 19000.
    for (const auto &c : cases) {
        void *view = nullptr;
        size_t cb = 0;
        // Cleared in each round, so that a code left by the case before cannot satisfy the check.
        VLIBCErrSet(0);
        int ret = c.shadow ? VELMUserDBShadowUnpack(c.line, (struct spwd **)&view, &cb)
                           : VELMUserDBPasswdUnpack(c.line, (struct passwd **)&view, &cb);
        EXPECT_EQ(ret, -1) << c.line;
        EXPECT_EQ(VLIBCErrGet(), c.code) << c.line;
        free(view);
    }
    // A block that is not null but has size 0 contradicts itself. The line is well formed with its
    // 7 fields, so the error can only come from that pair, and the caller still owns the block and
    // frees it.
    struct passwd *pw = (struct passwd *)malloc(16);
    size_t zero = 0;
    VLIBCErrSet(0);
    EXPECT_EQ(VELMUserDBPasswdUnpack("a:x:1:1:::", &pw, &zero), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
    free(pw);
}

TEST(UserViews, EmptyShadowNumbersReadAsMinusOne)
{
    struct spwd *sp = nullptr;
    size_t cb = 0;
    ASSERT_EQ(VELMUserDBShadowUnpack("ann:$6$hash:19000:::::19800:", &sp, &cb), 0);
    EXPECT_STREQ(sp->sp_namp, "ann");
    EXPECT_STREQ(sp->sp_pwdp, "$6$hash");
    EXPECT_EQ(sp->sp_lstchg, 19000);
    EXPECT_EQ(sp->sp_min, -1);
    EXPECT_EQ(sp->sp_max, -1);
    EXPECT_EQ(sp->sp_warn, -1);
    EXPECT_EQ(sp->sp_inact, -1);
    EXPECT_EQ(sp->sp_expire, 19800);
    // The flag is the exception among the empty numbers: it reads as 0, not -1.
    EXPECT_EQ(sp->sp_flag, 0ul);
    // This line goes into the block of the first one, so no value of "ann" may show through, even
    // where the new field is empty.
    ASSERT_EQ(VELMUserDBShadowUnpack("bob::1:2:3:4:5:6:7", &sp, &cb), 0);
    EXPECT_STREQ(sp->sp_pwdp, "");
    EXPECT_EQ(sp->sp_min, 2);
    EXPECT_EQ(sp->sp_flag, 7ul);
    free(sp);
}

/* Expiry in local time: the zone comes from /etc/TZ, the time from the stand-in clock. */
class UserExpiry : public Accounts {
protected:
    UserExpiry()
    {
        // An unset TZ and an empty one mean different things to the C library, so both the flag
        // and the text are kept. The text is copied because a later setenv may invalidate the
        // pointer.
        const char *tz = getenv("TZ");
        hadTz_ = tz != nullptr;
        savedTz_ = tz ? tz : "";
    }
    ~UserExpiry() override
    {
        if (hadTz_)
            setenv("TZ", savedTz_.c_str(), 1);
        else
            unsetenv("TZ");
        // The C library caches the zone, so it has to read the restored variable again before
        // later tests in this process use local time.
        tzset();
    }
    bool hadTz_;
    std::string savedTz_;
};

TEST_F(UserExpiry, AnAccountExpiresAtTheLocalEndOfItsDay)
{
    // The last valid second is the one before the next local midnight. In CET, day 19783 ends at
    // 19784 * 86400 - 3600 = 1709334000. In July the offset is two hours, so the offset must be
    // that of the expiry day.
    const long day = 19783;  // 2024-03-01
    const long summer = 19905;  // 2024-07-01
    const struct {
        const char *zone;
        long expire;
        long long end;  // first second that counts as expired
    } cases[] = {
        {"CET-1CEST,M3.5.0,M10.5.0/3\n", day, (day + 1) * 86400LL - 3600},
        {"CET-1CEST,M3.5.0,M10.5.0/3\n", summer, (summer + 1) * 86400LL - 7200},
        {"Asia/Tokyo\n", day, (day + 1) * 86400LL - 9 * 3600},
        {"America/New_York\n", day, (day + 1) * 86400LL + 5 * 3600},
        {"UTC0\n", day, (day + 1) * 86400LL},
    };
    for (const auto &c : cases) {
        box.Write("/etc/TZ", c.zone);
        // One second before the end and the end itself pin the limit exactly; a zone or daylight
        // saving error would shift it by whole hours.
        PLATClockVirtual((time_t)c.end - 1);
        EXPECT_EQ(VELMUserCheckExpired((int32_t)c.expire), 0) << c.zone << c.expire;
        PLATClockVirtual((time_t)c.end);
        EXPECT_EQ(VELMUserCheckExpired((int32_t)c.expire), 1) << c.zone << c.expire;
    }
    // -1 means no expiry, whatever the clock says. 0 is an ordinary day, the first of 1970, and
    // has long passed.
    EXPECT_EQ(VELMUserCheckExpired(-1), 0);
    EXPECT_EQ(VELMUserCheckExpired(0), 1);
}

TEST_F(UserExpiry, ZoneFileWithoutLineEndKeepsTheZoneInForce)
{
    setenv("TZ", "UTC0", 1);
    box.Write("/etc/TZ", "CET-1CEST,M3.5.0,M10.5.0/3");
    const long day = 19783;
    // This is midnight in CET but only 23:00 in UTC, so a result of 0 proves that the file's zone
    // was not applied.
    PLATClockVirtual((time_t)((day + 1) * 86400LL - 3600));
    EXPECT_EQ(VELMUserCheckExpired((int32_t)day), 0);
    EXPECT_TRUE(Logged("Failed to set environment variable: TZ"));
    EXPECT_STREQ(getenv("TZ"), "UTC0");
    // One hour later the day ends in UTC too, which shows that expiry still works under the zone
    // that stayed.
    PLATClockVirtual((time_t)((day + 1) * 86400LL));
    EXPECT_EQ(VELMUserCheckExpired((int32_t)day), 1);
}

}  // namespace
