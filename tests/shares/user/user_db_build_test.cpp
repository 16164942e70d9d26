// The user cache files: what a build stores, when the live set counts as damaged or
// stale, how it is rebuilt beside the live files, and the temporary set's safety.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "accounts_fixture.hpp"
#include "bdb_verify.hpp"
#include "cut_sweep.hpp"
#include "velm/group.h"
#include "files_fork.hpp"
#include "planted.hpp"
#include "powercut.hpp"
#include "velm/user.h"
#include "vlib/bdb.h"
#include "vlib/error.h"
#include "vlib/szlist.h"

using velmtest::Accounts;
using velmtest::UserHolder;

namespace {

const char *const kSuffixes[] = {".name.3810",  ".uid.3810",    ".smb.3810",
                                 ".misc.3810",  ".shadow.3810", ".appprivilege.3810"};

class UserDb : public Accounts {
protected:
    /* Opens the ready live set and closes it again. */
    void OpenReady()
    {
        PVELMUSERDB db = VELMUserDBOpen();
        ASSERT_NE(db, nullptr);
        VELMUserDBClose(db);
    }
    /* A 4-byte meta value; the keys of the cache layer count their NUL, "#CURRENT_UID"
     * does not. */
    int32_t MetaInt(const std::string &file, const std::string &key, bool withNul = false)
    {
        std::string v = DbValue(file, key, withNul);
        int32_t out = -12345;
        if (v.size() == 4)
            memcpy(&out, v.data(), 4);
        return out;
    }
    /* Marks a live file, so that a test can tell whether it was replaced since. */
    void Mark(const char *suffix)
    {
        VLIB_BDB *db = VLIBCBdbOpen(UserDbFile(suffix).c_str(), O_RDWR, strcmp(suffix, ".uid.3810") == 0);
        ASSERT_NE(db, nullptr) << suffix;
        ASSERT_EQ(VLIBCBdbSet(db, "#TEST@MARK", 10, "1", 1), 0);
        VLIBCBdbClose(db);
    }
    /* The private build folders of prefix that stand in /tmp. */
    int PrivateFolders(const std::string &prefix)
    {
        int n = 0;
        for (const std::string &name : box.List("/tmp"))
            n += name.size() == prefix.size() + 6 && name.rfind(prefix, 0) == 0;
        return n;
    }
    /* Builds the user and the group set and opens a handle of each. */
    void BuildAndOpenBoth(PVELMUSERDB &users, PVELMGROUPDB &groups)
    {
        ASSERT_EQ(VELMUserDBRebuild(), 0);
        ASSERT_EQ(VELMGroupDBRebuild(), 0);
        ASSERT_EQ(UserDBOpen(&users, box.Path(VELM_USERDB_BASE).c_str()), 0);
        groups = VELMGroupDBOpen();
        ASSERT_NE(groups, nullptr);
    }
    bool Marked(const char *suffix) { return DbValue(UserDbFile(suffix), "#TEST@MARK", false) == "1"; }
};

TEST_F(UserDb, BuildStoresEveryFileWithItsKeysAndMeta)
{
    OpenReady();
    EXPECT_EQ(DbText(UserDbFile(".name.3810"), "ANN"),
              "ann:x:1026:100:Ann;,Smith;;jr:/var/services/homes/ann:/bin/sh");
    EXPECT_EQ(DbText(UserDbFile(".uid.3810"), "0000000000001026"), "ANN");
    EXPECT_EQ(DbText(UserDbFile(".uid.3810"), "0000000000000000"), "ROOT");
    EXPECT_EQ(DbText(UserDbFile(".shadow.3810"), "BOB"), "Bob:$6$s$bobhash:19000:5:3:7:::");
    EXPECT_EQ(DbText(UserDbFile(".misc.3810"), "ANN"), "ann:5:note one:more");
    EXPECT_EQ(DbText(UserDbFile(".smb.3810"), "BOB").substr(0, 9), "Bob:1027:");
    /* Stored lines end with their NUL, as the line's length with its line end. */
    EXPECT_EQ(DbValue(UserDbFile(".shadow.3810"), "ANN").back(), '\0');

    std::string packed = DbValue(UserDbFile(".appprivilege.3810"), "ANN");
    PVLIB_SZLIST list = VLIBCListDBUnpack(packed.data(), (int)packed.size());
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->nItem, 2);
    EXPECT_STREQ(VLIBCSzListGet(list, 0), "a:b");
    EXPECT_STREQ(VLIBCSzListGet(list, 1), "c");
    VLIBCSzListFree(list);

    EXPECT_EQ(MetaInt(UserDbFile(".uid.3810"), VELM_USERDB_KEY_CURRENT_UID), 1028);
    const struct {
        const char *suffix;
        const char *source;
    } sync[] = {{".name.3810", "/etc/passwd"},
                {".uid.3810", "/etc/passwd"},
                {".smb.3810", "/usr/velm/etc/private/smbpasswd"},
                {".misc.3810", "/etc/velmuser.conf"},
                {".shadow.3810", "/etc/shadow"},
                {".appprivilege.3810", "/etc/velmappprivilege.conf"}};
    for (const auto &s : sync) {
        EXPECT_EQ(MetaInt(UserDbFile(s.suffix), VLIB_BDB_KEY_SYNC_TIME), (int32_t)Mtime(s.source))
            << s.suffix;
        EXPECT_EQ(MetaInt(UserDbFile(s.suffix), VLIB_BDB_KEY_DEPRECATED, true), 0) << s.suffix;
    }
    EXPECT_TRUE(box.List("/tmp").size() >= 6);
    for (const std::string &name : box.List("/tmp"))
        EXPECT_EQ(name.find(".tmp."), std::string::npos) << name;
}

TEST_F(UserDb, PasswordFilesArePrivateAndNoFileIsWorldWritable)
{
    OpenReady();
    for (const char *suffix : kSuffixes) {
        struct stat st;
        ASSERT_EQ(stat(UserDbFile(suffix).c_str(), &st), 0) << suffix;
        bool secret = strcmp(suffix, ".smb.3810") == 0 || strcmp(suffix, ".shadow.3810") == 0;
        EXPECT_EQ(st.st_mode & 0777, secret ? 0600u : 0644u) << suffix;
        EXPECT_GE(st.st_size, 8192) << suffix;
    }
}

TEST_F(UserDb, CurrentUidComesFromTheIndexTagOrTheHighestUid)
{
    const struct {
        const char *conf;
        int32_t expect;
    } cases[] = {
        {"#$_@UID__INDEX@_$2000$\n", 2000},
        {"#$_@UID__INDEX@_$1024$\n", 1024},
        {"#$_@UID__INDEX@_$5120$\n", 5120},
        {"#$_@UID__INDEX@_$6000$\n", 65534},
        {"#$_@UID__INDEX@_$1023$\n", 65534},
        {"#$_@UID__INDEX@_$2000\n#$_@UID__INDEX@_$3000$\n", 3000},
        {"admin:0:\n", 65534},
    };
    for (const auto &c : cases) {
        box.Write("/etc/velmuser.conf", c.conf);
        ASSERT_EQ(VELMUserDBRebuild(), 0) << c.conf;
        EXPECT_EQ(MetaInt(UserDbFile(".uid.3810"), VELM_USERDB_KEY_CURRENT_UID), c.expect) << c.conf;
    }
}

TEST_F(UserDb, PasswdLineWithoutUidFailsTheBuildAndLeavesTheLiveSet)
{
    OpenReady();
    Mark(".name.3810");
    box.Write("/etc/passwd", "root:x:0:0:root:/root:/bin/sh\nbroken:x::100::/:/bin/sh\n");
    PVELMUSERDB db = nullptr;
    const std::string base = box.Path("/tmp/.db.check");
    ASSERT_EQ(UserDBOpen(&db, base.c_str()), 1);
    VLIBCErrSet(0);
    EXPECT_EQ(VELMUserDBBuild(db), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_MALFORMED);
    EXPECT_TRUE(Logged("UserDBPasswdBuild() failed! velmerr=0x4000"));
    VELMUserDBClose(db);
    EXPECT_EQ(VELMUserDBRebuild(), -1);
    EXPECT_TRUE(Marked(".name.3810"));
    EXPECT_EQ(DbText(UserDbFile(".name.3810"), "BROKEN"), "<absent>");
}

/* A file at a cache's name that root did not make alone (another user's, or one of two
 * names) is neither opened, replaced nor removed: the open is refused. */
TEST_F(UserDb, AFileOfAnotherAtACachesNameRefusesTheOpen)
{
    const std::string base = box.Path("/tmp/.db.check"), at = base + ".name.3810";
    const struct {
        const char *what;
        uid_t owner;
        bool secondName;
    } kinds[] = {{"another user's file", velmtest::kOtherUser, false}, {"root's file of two names", 0, true}};
    for (const auto &k : kinds) {
        SCOPED_TRACE(k.what);
        unlink(at.c_str());
        unlink(box.Path("/tmp/second").c_str());
        velmtest::WriteHostFile(at, "theirs");
        ASSERT_EQ(chown(at.c_str(), k.owner, k.owner), 0);
        if (k.secondName)
            ASSERT_EQ(link(at.c_str(), box.Path("/tmp/second").c_str()), 0);
        struct stat before, after;
        ASSERT_EQ(lstat(at.c_str(), &before), 0);
        PVELMUSERDB db = nullptr;
        VLIBCErrSet(0);
        EXPECT_EQ(UserDBOpen(&db, base.c_str()), -1);
        EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_ACCESS);
        EXPECT_EQ(db, nullptr);
        ASSERT_EQ(lstat(at.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_uid, k.owner);
        EXPECT_EQ(velmtest::ReadHostFile(at), "theirs");
    }
}

TEST_F(UserDb, UidFieldZeroIsUidZero)
{
    box.Write("/etc/passwd", "zero:x:0:0::/:/bin/sh\nzeros:x:000:0::/:/bin/sh\n");
    box.Write("/etc/shadow", "zero:*:1:0:9:7:::\nzeros:*:1:0:9:7:::\n");
    OpenReady();
    EXPECT_EQ(DbText(UserDbFile(".uid.3810"), "0000000000000000"), "ZERO");
    EXPECT_EQ(DbText(UserDbFile(".name.3810"), "ZEROS"), "zeros:x:000:0::/:/bin/sh");
}

/* The system's look-ups take the first line of a name: so does the cache, for
 * /etc/passwd (in any letters), /etc/shadow and smbpasswd; a skipped line of the same name
 * leaves no uid, one of a name that only upper-cases alike (another account) leads its number
 * to the key. */
TEST_F(UserDb, TheFirstLineOfANameIsTheOneTheCacheKeeps)
{
    box.Write("/etc/passwd", "bob:x:2002:100::/:/bin/sh\n"
                             "ann:x:1026:100::/var/services/homes/ann:/bin/sh\n"
                             "ann:x:2000:101::/root:/bin/sh\n"
                             "ANN:x:2001:101::/root:/bin/sh\n"
                             "Ann:x:2002:101::/root:/bin/sh\n");
    box.Write("/etc/shadow", "ann:$6$first$hash:1:0:9:7:::\nann:$6$later$hash:1:0:9:7:::\n");
    box.Write("/usr/velm/etc/private/smbpasswd", "ann:1026:FIRST:X:[U ]:LCT-0:\nann:1026:LATER:X:[U ]:LCT-0:\n");
    OpenReady();
    EXPECT_EQ(DbText(UserDbFile(".name.3810"), "ANN"), "ann:x:1026:100::/var/services/homes/ann:/bin/sh");
    EXPECT_EQ(DbText(UserDbFile(".uid.3810"), "0000000000001026"), "ANN");
    EXPECT_EQ(DbText(UserDbFile(".uid.3810"), "0000000000002000"), "<absent>");
    EXPECT_EQ(DbText(UserDbFile(".uid.3810"), "0000000000002001"), "ANN");
    EXPECT_EQ(DbText(UserDbFile(".uid.3810"), "0000000000002002"), "BOB") << "a number's first line counts";
    EXPECT_EQ(DbText(UserDbFile(".shadow.3810"), "ANN"), "ann:$6$first$hash:1:0:9:7:::");
    EXPECT_EQ(DbText(UserDbFile(".smb.3810"), "ANN").substr(0, 15), "ann:1026:FIRST:");
    UserHolder u;
    ASSERT_EQ(VELMUserGet("ann", &u.p), 0);
    EXPECT_EQ(u.p->uid, 1026u);
    EXPECT_STREQ(u.p->szHome, "/var/services/homes/ann");
}

// A directory account of a local account's name never replaces the local record, as with the
// name service, where the local files come first.
TEST_F(UserDb, LocalAccountsWinOverDirectoryAccountsOfTheSameName)
{
    box.Write("/etc/velminfo.conf", "ldapbinded=\"yes\"\n");
    box.Write("/usr/velm/etc/private/ldap_user", "Ann:cn=ann\ncarol@corp:cn=carol\n");
    box.Write("/usr/velm/etc/private/ldap_group", "USERS:cn=users\nstaff@corp:cn=staff\n");
    ASSERT_EQ(VELMUserDBRebuild(), 0);
    ASSERT_EQ(VELMGroupDBRebuild(), 0);
    UserHolder u;
    ASSERT_EQ(VELMUserGet("ann", &u.p), 0);
    EXPECT_EQ(u.p->uid, 1026u);
    EXPECT_EQ(DbText(UserDbFile(".name.3810"), "CAROL@CORP"), "carol@corp:x:-1:-1:::");
    EXPECT_EQ(DbText(GroupDbFile(".name.3810"), "USERS").rfind("users:x:100:", 0), 0u)
        << DbText(GroupDbFile(".name.3810"), "USERS");
    EXPECT_EQ(DbText(GroupDbFile(".name.3810"), "STAFF@CORP"), "staff@corp:x:-1:");
    EXPECT_TRUE(Logged("has the name of a local account: the local one is kept"));
}

TEST_F(UserDb, DirectoryUsersAreStoredOnlyWhileTheDirectoryIsBound)
{
    box.Write("/usr/velm/etc/private/ldap_user", "carol@corp:cn=carol\nnocolon\n");
    OpenReady();
    EXPECT_EQ(DbText(UserDbFile(".name.3810"), "CAROL@CORP"), "<absent>");
    EXPECT_FALSE(Logged("fopen("));

    box.Write("/etc/velminfo.conf", "ldapbinded=\"YES\"\n");
    SetMtime("/usr/velm/etc/private/ldap_user", velmtest::kAccountsNow - 50);
    ASSERT_EQ(VELMUserDBRebuild(), 0);
    EXPECT_EQ(DbText(UserDbFile(".name.3810"), "CAROL@CORP"), "carol@corp:x:-1:-1:::");
    const std::string key = "#VELM@SYNC@TIME@" + box.Path("/usr/velm/etc/private/ldap_user");
    EXPECT_EQ(MetaInt(UserDbFile(".name.3810"), key, true), (int32_t)Mtime("/usr/velm/etc/private/ldap_user"));

    box.Write("/usr/velm/etc/private/ldap_user", "");
    ASSERT_EQ(VELMUserDBRebuild(), 0);
    EXPECT_TRUE(Logged("LDAP user build nothing"));
    EXPECT_TRUE(fakes.CallLines("/usr/velm/bin/velmlogset1").empty());

    /* A missing list fails only the directory part: the event log gets its entry. */
    unlink(box.Path("/usr/velm/etc/private/ldap_user").c_str());
    ASSERT_EQ(VELMUserDBRebuild(), 0);
    EXPECT_TRUE(Logged("UserDBLDAPBuild() failed!"));
    EXPECT_EQ(fakes.CallLines("/usr/velm/bin/velmlogset1"),
              std::vector<std::string>{"sys err 0x1180050A"});

    /* A list that cannot be read through is no empty list: it fails the same way. */
    box.Mkdir("/usr/velm/etc/private/ldap_user");
    log.Clear();
    ASSERT_EQ(VELMUserDBRebuild(), 0);
    EXPECT_TRUE(Logged("UserDBLDAPBuild() failed!")) << log.All();
    EXPECT_FALSE(Logged("LDAP user build nothing"));
}

/* A directory name too long to be keyed is skipped alone: the names after it are stored (a
 * list would otherwise drop them, a deny list among them), and the build still reports the
 * directory part incomplete in the event log. */
TEST_F(UserDb, ADirectoryNameThatCannotBeKeyedCostsOnlyItself)
{
    box.Write("/etc/velminfo.conf", "ldapbinded=\"yes\"\n");
    const struct {
        const char *list;
        const char *kind;
        size_t limit;
        int (*rebuild)(void);
        const char *nameFile;
        const char *carol, *mallory;
    } cases[] = {
        {"/usr/velm/etc/private/ldap_user", "user", 984, VELMUserDBRebuild, "/tmp/.db.user.name.3810",
         "carol@corp:x:-1:-1:::", "mallory@corp:x:-1:-1:::"},
        {"/usr/velm/etc/private/ldap_group", "group", 256, VELMGroupDBRebuild,
         "/tmp/.db.group.name.3810", "carol@corp:x:-1:", "mallory@corp:x:-1:"},
    };
    for (const auto &c : cases) {
        box.Write(c.list, "carol@corp:x\n" + std::string(c.limit, 'z') + "@corp:x\nmallory@corp:x\n");
        SetMtime(c.list, velmtest::kAccountsNow - 50);
        const size_t logged = fakes.CallLines("/usr/velm/bin/velmlogset1").size();
        ASSERT_EQ(c.rebuild(), 0) << c.kind;
        const std::string file = box.Path(c.nameFile);
        EXPECT_EQ(DbText(file, "CAROL@CORP"), c.carol) << c.kind;
        EXPECT_EQ(DbText(file, "MALLORY@CORP"), c.mallory) << c.kind;
        EXPECT_EQ(fakes.CallLines("/usr/velm/bin/velmlogset1").size(), logged + 1) << c.kind;
    }
}

TEST_F(UserDb, DamagedLiveFilesRebuildTheWholeSet)
{
    const struct {
        const char *suffix;
        const char *damage;
    } cases[] = {{".uid.3810", "missing"},
                 {".misc.3810", "short"},
                 {".shadow.3810", "garbage"},
                 {".name.3810", "link"}};
    const std::string victim = box.Path("/victim");
    for (const auto &c : cases) {
        OpenReady();
        const std::string file = UserDbFile(c.suffix);
        Mark(".appprivilege.3810");
        std::string damage = c.damage;
        if (damage == "missing") {
            ASSERT_EQ(unlink(file.c_str()), 0);
        } else if (damage == "short") {
            ASSERT_EQ(truncate(file.c_str(), 4096), 0);
        } else if (damage == "garbage") {
            velmtest::WriteHostFile(file, std::string(9000, 'g'));
        } else {
            /* Someone else's file planted at the name is never read as the cache. */
            velmtest::WriteHostFile(victim, "not a cache");
            ASSERT_EQ(unlink(file.c_str()), 0);
            ASSERT_EQ(symlink(victim.c_str(), file.c_str()), 0);
        }
        PVELMUSERDB db = VELMUserDBOpen();
        ASSERT_NE(db, nullptr) << c.suffix << " " << c.damage;
        UserHolder u;
        EXPECT_EQ(VELMUserDBGet(db, "ANN", &u.p), 0) << c.damage;
        VELMUserDBClose(db);
        struct stat st;
        ASSERT_EQ(lstat(file.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode)) << c.damage;
        EXPECT_GE(st.st_size, 8192) << c.damage;
        EXPECT_FALSE(Marked(".appprivilege.3810")) << "whole set rebuilt";
    }
    EXPECT_EQ(velmtest::ReadHostFile(victim), "not a cache");
}

// A rebuilt set is recorded whole as it is moved in: the next open, of any process, checks
// none of its files, and the records of the files it replaced are gone with them.
TEST_F(UserDb, ARebuiltSetIsRecordedSoTheNextOpenChecksNoFile)
{
    const struct {
        const char *what;
        int (*rebuild)();
        void (*open)();
        size_t records;  // of every set built so far
    } cases[] = {
        {"users", [] { return VELMUserDBRebuild(); },
         [] {
             PVELMUSERDB db = VELMUserDBOpen();
             ASSERT_NE(db, nullptr);
             VELMUserDBClose(db);
         },
         6},
        {"groups", [] { return VELMGroupDBRebuild(); },
         [] {
             PVELMGROUPDB db = VELMGroupDBOpen();
             ASSERT_NE(db, nullptr);
             VELMGroupDBClose(db);
         },
         9},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        for (int i = 0; i < 3; ++i)
            ASSERT_EQ(c.rebuild(), 0);
        const int before = vlib::BdbChecksRun();
        c.open();
        EXPECT_EQ(vlib::BdbChecksRun() - before, 0);
        EXPECT_EQ(box.List("/tmp/.db.verdict").size(), c.records);
    }
}

/* Every source is compared, the smbpasswd file too: a password change writes it after
 * /etc/shadow, and a set built in between must not keep the old hash. */
TEST_F(UserDb, SourceTimesDecideStaleness)
{
    OpenReady();
    PVELMUSERDB db = nullptr;
    ASSERT_EQ(UserDBOpen(&db, box.Path(VELM_USERDB_BASE).c_str()), 0);
    ASSERT_EQ(VELMUserDBCheckAndRebuild(&db), 0);

    for (const char *source : {"/usr/velm/etc/private/smbpasswd", "/etc/shadow", "/etc/passwd", "/etc/velmuser.conf",
                               "/etc/velmappprivilege.conf"}) {
        SetMtime(source, velmtest::kAccountsNow - 20);
        EXPECT_EQ(VELMUserDBCheckAndRebuild(&db), 1) << source;
        EXPECT_EQ(VELMUserDBCheckAndRebuild(&db), 0) << source;
    }
    EXPECT_EQ(MetaInt(UserDbFile(".shadow.3810"), VLIB_BDB_KEY_SYNC_TIME),
              (int32_t)(velmtest::kAccountsNow - 20));
    VELMUserDBClose(db);
}

/* The directory's lists are read only while the directory is bound; a list the build read
 * and that changed since (a user added to it, the list gone) makes the set stale, or a deny
 * list naming a new directory account would not name it. */
TEST_F(UserDb, ADirectoryListChangedSinceTheBuildMakesTheSetStale)
{
    box.Write("/etc/velminfo.conf", "ldapbinded=\"yes\"\n");
    for (const char *list : {"/usr/velm/etc/private/ldap_user", "/usr/velm/etc/private/ldap_group"})
        box.Write(list, "carol@corp:cn=carol\n");
    for (const char *list : {"/usr/velm/etc/private/ldap_user", "/usr/velm/etc/private/ldap_group"})
        SetMtime(list, velmtest::kAccountsNow - 50);
    PVELMUSERDB users = nullptr;
    PVELMGROUPDB groups = nullptr;
    ASSERT_NO_FATAL_FAILURE(BuildAndOpenBoth(users, groups));
    EXPECT_EQ(VELMUserDBCheckAndRebuild(&users), 0);
    EXPECT_EQ(VELMGroupDBCheckAndRebuild(&groups), 0);

    const struct {
        const char *step;
        std::function<void(const char *)> change;
        const char *mallory;
    } steps[] = {
        {"an account added",
         [&](const char *list) {
             box.Write(list, "carol@corp:cn=carol\nmallory@corp:cn=mallory\n");
             SetMtime(list, velmtest::kAccountsNow - 40);
         },
         "mallory@corp:x:-1:-1:::"},
        {"the list gone", [&](const char *list) { unlink(box.Path(list).c_str()); }, "<absent>"},
    };
    for (const auto &step : steps) {
        step.change("/usr/velm/etc/private/ldap_user");
        step.change("/usr/velm/etc/private/ldap_group");
        EXPECT_EQ(VELMUserDBCheckAndRebuild(&users), 1) << step.step;
        EXPECT_EQ(VELMGroupDBCheckAndRebuild(&groups), 1) << step.step;
        EXPECT_EQ(VELMUserDBCheckAndRebuild(&users), 0) << step.step;
        EXPECT_EQ(VELMGroupDBCheckAndRebuild(&groups), 0) << step.step;
        EXPECT_EQ(DbText(UserDbFile(".name.3810"), "MALLORY@CORP"), step.mallory) << step.step;
    }
    VELMUserDBClose(users);
    VELMGroupDBClose(groups);
}

/* The directory lists as the last build found them decide staleness also when that build read
 * none: a directory bound, or a list written, after the build is read at the next open, and a
 * directory unbound drops its accounts. A list whose time is the current second is built again. */
TEST_F(UserDb, TheDirectoryListsAreComparedAlsoWhenTheBuildReadNone)
{
    const char *const lists[] = {"/usr/velm/etc/private/ldap_user", "/usr/velm/etc/private/ldap_group"};
    auto writeLists = [&](const std::string &text, time_t t) {
        for (const char *list : lists) {
            box.Write(list, text);
            SetMtime(list, t);
        }
    };
    writeLists("carol@corp:cn=carol\n", velmtest::kAccountsNow - 50);
    PVELMUSERDB users = nullptr;
    PVELMGROUPDB groups = nullptr;
    ASSERT_NO_FATAL_FAILURE(BuildAndOpenBoth(users, groups));

    const struct {
        const char *step;
        std::function<void()> change;
        int stale;
        const char *carol;
    } steps[] = {
        {"unbound: nothing to read", [] {}, 0, "<absent>"},
        {"bound", [&] { box.Write("/etc/velminfo.conf", "ldapbinded=\"yes\"\n"); }, 1,
         "carol@corp:x:-1:-1:::"},
        {"the lists gone", [&] { for (const char *l : lists) unlink(box.Path(l).c_str()); }, 1,
         "<absent>"},
        {"the lists written again", [&] { writeLists("carol@corp:cn=carol\n", velmtest::kAccountsNow - 40); },
         1, "carol@corp:x:-1:-1:::"},
        {"a time not yet past", [&] { writeLists("carol@corp:cn=carol\n", time(nullptr) + 3600); }, 1,
         "carol@corp:x:-1:-1:::"},
        {"that time past", [&] { writeLists("carol@corp:cn=carol\n", velmtest::kAccountsNow - 30); }, 1,
         "carol@corp:x:-1:-1:::"},
        {"unbound again", [&] { box.Write("/etc/velminfo.conf", "ldapbinded=\"no\"\n"); }, 1, "<absent>"},
    };
    for (const auto &step : steps) {
        step.change();
        /* Groups first: the group build opens the user cache, which marks the users' handle
         * replaced when it rebuilds. */
        EXPECT_EQ(VELMGroupDBCheckAndRebuild(&groups), step.stale) << step.step;
        EXPECT_EQ(VELMUserDBCheckAndRebuild(&users), step.stale) << step.step;
        const bool again = strcmp(step.step, "a time not yet past") == 0;
        EXPECT_EQ(VELMGroupDBCheckAndRebuild(&groups), again ? 1 : 0) << step.step;
        EXPECT_EQ(VELMUserDBCheckAndRebuild(&users), again ? 1 : 0) << step.step;
        EXPECT_EQ(DbText(UserDbFile(".name.3810"), "CAROL@CORP"), step.carol) << step.step;
        EXPECT_EQ(DbText(GroupDbFile(".name.3810"), "CAROL@CORP") != "<absent>",
                  strcmp(step.carol, "<absent>") != 0)
            << step.step;
    }
    VELMUserDBClose(users);
    VELMGroupDBClose(groups);
}

/* A list replaced while the build reads it: the time kept is that of the file read, so the
 * next open reads the new one. */
TEST_F(UserDb, ADirectoryListReplacedDuringTheBuildIsReadAtTheNextOpen)
{
    box.Write("/etc/velminfo.conf", "ldapbinded=\"yes\"\n");
    const char *list = "/usr/velm/etc/private/ldap_user";
    std::string text;
    for (int i = 0; i < 20000; i++)
        text += "u" + std::to_string(i) + "@corp:cn=u\n";
    box.Write(list, text);
    SetMtime(list, velmtest::kAccountsNow - 50);
    box.Write("/usr/velm/etc/private/ldap_user.new", "mallory@corp:cn=mallory\n");
    SetMtime("/usr/velm/etc/private/ldap_user.new", velmtest::kAccountsNow - 40);
    int in = inotify_init1(IN_CLOEXEC);
    ASSERT_GE(in, 0);
    ASSERT_GE(inotify_add_watch(in, box.Path(list).c_str(), IN_OPEN), 0);
    std::thread replacer([&] {
        char ev[256];
        if (read(in, ev, sizeof(ev)) > 0)
            rename(box.Path("/usr/velm/etc/private/ldap_user.new").c_str(), box.Path(list).c_str());
    });
    EXPECT_EQ(VELMUserDBRebuild(), 0);
    replacer.join();
    close(in);
    PVELMUSERDB users = nullptr;
    ASSERT_EQ(UserDBOpen(&users, box.Path(VELM_USERDB_BASE).c_str()), 0);
    EXPECT_EQ(VELMUserDBCheckAndRebuild(&users), 1);
    VELMUserDBClose(users);
    EXPECT_EQ(DbText(UserDbFile(".name.3810"), "MALLORY@CORP"), "mallory@corp:x:-1:-1:::");
}

/* A FIFO at a list's name never holds the build (nor is read): the directory part fails. */
TEST_F(UserDb, AFifoAtADirectoryListNeverHoldsTheBuild)
{
    box.Write("/etc/velminfo.conf", "ldapbinded=\"yes\"\n");
    const struct {
        const char *list;
        int (*rebuild)(void);
        const char *nameFile;
    } cases[] = {
        {"/usr/velm/etc/private/ldap_user", VELMUserDBRebuild, "/tmp/.db.user.name.3810"},
        {"/usr/velm/etc/private/ldap_group", VELMGroupDBRebuild, "/tmp/.db.group.name.3810"},
    };
    for (const auto &c : cases) {
        ASSERT_EQ(mkfifo(box.Path(c.list).c_str(), 0600), 0);
        SetMtime(c.list, velmtest::kAccountsNow - 50);
        std::atomic<bool> done{false};
        std::thread late([&] {
            for (int i = 0; i < 40 && !done; i++)
                usleep(50000);
            /* Opened for both ends, so it neither waits nor fails while no reader is in. */
            int fd = open(box.Path(c.list).c_str(), O_RDWR);
            if (fd >= 0) {
                EXPECT_EQ(write(fd, "mallory@corp:x\n", 15), 15);
                close(fd);
            }
        });
        const size_t logged = fakes.CallLines("/usr/velm/bin/velmlogset1").size();
        const time_t start = time(nullptr);
        EXPECT_EQ(c.rebuild(), 0) << c.list;
        done = true;
        late.join();
        EXPECT_LT(time(nullptr) - start, 2) << c.list;
        EXPECT_EQ(DbText(box.Path(c.nameFile), "MALLORY@CORP"), "<absent>") << c.list;
        EXPECT_EQ(fakes.CallLines("/usr/velm/bin/velmlogset1").size(), logged + 1) << c.list;
        /* A write moved the FIFO's time: the set built on it is stale now. */
        unlink(box.Path(c.list).c_str());
        box.Write(c.list, "carol@corp:x\n");
        SetMtime(c.list, velmtest::kAccountsNow - 40);
    }
}

/* A source whose time has not passed yet (a change later in that second would not move it)
 * never gives the cache its time: the cache stays stale until that time is past. */
TEST_F(UserDb, ASourceTimeNotYetPastIsNeverKept)
{
    OpenReady();
    PVELMUSERDB db = nullptr;
    ASSERT_EQ(UserDBOpen(&db, box.Path(VELM_USERDB_BASE).c_str()), 0);
    SetMtime("/etc/shadow", time(nullptr) + 3600);
    EXPECT_EQ(VELMUserDBCheckAndRebuild(&db), 1);
    EXPECT_EQ(MetaInt(UserDbFile(".shadow.3810"), VLIB_BDB_KEY_SYNC_TIME), 0);
    EXPECT_EQ(VELMUserDBCheckAndRebuild(&db), 1) << "built again";
    SetMtime("/etc/shadow", velmtest::kAccountsNow - 20);
    EXPECT_EQ(VELMUserDBCheckAndRebuild(&db), 1);
    EXPECT_EQ(VELMUserDBCheckAndRebuild(&db), 0);
    VELMUserDBClose(db);
}

/* A source that cannot be read through is no shorter source: the rebuild fails and the set
 * in place stays. */
TEST_F(UserDb, ASourceThatCannotBeReadFailsTheRebuild)
{
    OpenReady();
    const std::string before = DbText(UserDbFile(".appprivilege.3810"), "ANN");
    unlink(box.Path("/etc/velmappprivilege.conf").c_str());
    box.Mkdir("/etc/velmappprivilege.conf");
    VLIBCErrSet(0);
    EXPECT_EQ(VELMUserDBRebuild(), -1);
    EXPECT_TRUE(Logged("UserDBAppPrivBuild() failed!")) << log.All();
    EXPECT_EQ(DbText(UserDbFile(".appprivilege.3810"), "ANN"), before);
}

TEST_F(UserDb, MissingSourceFailsTheCheckWith0x0600)
{
    OpenReady();
    PVELMUSERDB db = VELMUserDBOpen();
    ASSERT_NE(db, nullptr);
    unlink(box.Path("/etc/velmappprivilege.conf").c_str());
    VLIBCErrSet(0);
    EXPECT_EQ(VELMUserDBCheckAndRebuild(&db), -1);
    EXPECT_EQ(VLIBCErrGet(), VELM_ERR_NO_SOURCE);
    VELMUserDBClose(db);
    PVELMUSERDB none = nullptr;
    EXPECT_EQ(VELMUserDBCheckAndRebuild(&none), -1);
    EXPECT_EQ(VELMUserDBCheckAndRebuild(nullptr), -1);
}

/* A password changed while a build reads the account files (the build held at its last
 * source, a FIFO): the build must not store the new file's time over the old hash it read,
 * or the old password stays valid for good. A change later in the second the stored time
 * names is caught the same way: that time is never kept. */
TEST_F(UserDb, ASourceChangedDuringTheBuildIsBuiltAgainAtTheNextOpen)
{
    const std::string priv = box.Read("/etc/velmappprivilege.conf");
    ASSERT_EQ(unlink(box.Path("/etc/velmappprivilege.conf").c_str()), 0);
    ASSERT_EQ(mkfifo(box.Path("/etc/velmappprivilege.conf").c_str(), 0600), 0);
    std::thread changer([&] {
        int fd = open(box.Path("/etc/velmappprivilege.conf").c_str(), O_WRONLY);
        std::string shadow = box.Read("/etc/shadow");
        size_t at = shadow.find("$6$salt$annhash");
        shadow.replace(at, 15, "$6$salt$newhash");
        box.Write("/etc/shadow", shadow);
        SetMtime("/etc/shadow", velmtest::kAccountsNow - 60);
        if (fd >= 0) {
            EXPECT_EQ(write(fd, priv.data(), priv.size()), (ssize_t)priv.size());
            close(fd);
        }
    });
    EXPECT_EQ(VELMUserDBRebuild(), 0);
    changer.join();
    ASSERT_EQ(unlink(box.Path("/etc/velmappprivilege.conf").c_str()), 0);
    box.Write("/etc/velmappprivilege.conf", priv);
    SetMtime("/etc/velmappprivilege.conf", velmtest::kAccountsNow - 3600);
    UserHolder u;
    ASSERT_EQ(VELMUserGet("ann", &u.p), 0);
    EXPECT_STREQ(u.p->szPasswd, "$6$salt$newhash");
    EXPECT_TRUE(Logged("changed while the account cache was built from it"));
}

TEST_F(UserDb, AHandleOfAReplacedSetLearnsItAndReopens)
{
    OpenReady();
    PVELMUSERDB old = nullptr;
    ASSERT_EQ(UserDBOpen(&old, box.Path(VELM_USERDB_BASE).c_str()), 0);
    Mark(".name.3810");
    /* Another reader finds passwd changed, rebuilds and marks the files it held. */
    box.Write("/etc/passwd", box.Read("/etc/passwd") + "dan:x:1030:100::/:/bin/sh\n");
    box.Write("/etc/shadow", box.Read("/etc/shadow") + "dan:*:19000:0:99999:7:::\n");
    /* Older than the current second: the rebuild's times then hold at once. */
    SetMtime("/etc/passwd", velmtest::kAccountsNow - 60);
    SetMtime("/etc/shadow", velmtest::kAccountsNow - 60);
    PVELMUSERDB other = VELMUserDBOpen();
    ASSERT_NE(other, nullptr);
    VELMUserDBClose(other);
    EXPECT_FALSE(Marked(".name.3810"));

    EXPECT_EQ(VELMUserDBCheckAndRebuild(&old), 1);
    UserHolder u;
    EXPECT_EQ(VELMUserDBGet(old, "DAN", &u.p), 0);
    EXPECT_EQ(VELMUserDBCheckAndRebuild(&old), 0);
    VELMUserDBClose(old);
}

/* Another user's entries at the names a rebuild once built under (this process's number
 * and the next) and at every live name while the set is missing: the set is built and read,
 * nothing planted is opened, written or changed, and the rebuild leaves nothing in /tmp. */
TEST_F(UserDb, NoNamePlantedBeforehandStopsTheCache)
{
    ASSERT_EQ(chmod(box.Path("/tmp").c_str(), 01777), 0);
    const std::string victim = box.Path("/victim.db");
    velmtest::WriteHostFile(victim, "precious");
    const std::vector<std::string> at =
        CacheNames(VELM_USERDB_BASE, VELM_USERDB_TMP_BASE, {std::begin(kSuffixes), std::end(kSuffixes)});
    velmtest::ExpectEveryPlantKept(at, victim, [&] {
        PVELMUSERDB db = VELMUserDBOpen();
        ASSERT_NE(db, nullptr);
        UserHolder u;
        EXPECT_EQ(VELMUserDBGet(db, "ANN", &u.p), 0);
        VELMUserDBClose(db);
        EXPECT_EQ(DbText(UserDbFile(".shadow.3810"), "ANN"), "ann:$6$salt$annhash:19000:::::19800:");
        EXPECT_EQ(PrivateFolders(".db.user.tmp."), 0);
    });
}

/* Whatever another user leaves at the records' folder name stops no record: the rebuild sets it
 * aside and records in a folder of root's own, which the next open trusts. */
TEST_F(UserDb, NoNamePlantedAtTheRecordsFolderStopsTheRecords)
{
    ASSERT_EQ(chmod(box.Path("/tmp").c_str(), 01777), 0);
    const std::string victim = box.Path("/victim");
    velmtest::WriteHostFile(victim, "precious");
    velmtest::ExpectEveryPlantKept({box.Path("/tmp/.db.verdict")}, victim, [&] {
        ASSERT_EQ(VELMUserDBRebuild(), 0);
        const int before = vlib::BdbChecksRun();
        OpenReady();
        EXPECT_EQ(vlib::BdbChecksRun() - before, 0);
    });
}

/* Another user may open the live files that are open to everyone's reading and hold a lock
 * of each (any a reader's descriptor can take): the rebuild is neither held up nor kept from
 * recording the set it moves in, and the next open checks no file. */
TEST_F(UserDb, AnotherUsersLocksOnTheLiveFilesStopNoRecord)
{
    for (int how : {velmtest::kRecordReadLock, LOCK_SH, LOCK_EX}) {
        SCOPED_TRACE(how);
        OpenReady();
        std::vector<std::unique_ptr<velmtest::OtherHoldsLock>> holders;
        for (const char *suffix : kSuffixes) {
            struct stat st;
            if (stat(UserDbFile(suffix).c_str(), &st) != 0 || !(st.st_mode & S_IROTH))
                continue;
            holders.push_back(std::make_unique<velmtest::OtherHoldsLock>(UserDbFile(suffix), how));
            ASSERT_TRUE(holders.back()->Held()) << suffix;
        }
        ASSERT_FALSE(holders.empty());
        EXPECT_EQ(velmtest::WithinSeconds(5, [] { return VELMUserDBRebuild() == 0; }), "");
        const int before = vlib::BdbChecksRun();
        OpenReady();
        EXPECT_EQ(vlib::BdbChecksRun() - before, 0);
        EXPECT_EQ(box.List("/tmp/.db.verdict").size(), 6u);
    }
}

/* A build that fails keeps the last good set, says so, and leaves nothing of its own in
 * /tmp, however often it is tried. */
TEST_F(UserDb, AFailedRebuildKeepsTheLastGoodSetAndLeavesNothing)
{
    OpenReady();
    Mark(".name.3810");
    const auto before = box.List("/tmp");
    box.Write("/etc/passwd", "root:x:0:0:root:/root:/bin/sh\nbroken:x::100::/:/bin/sh\n");
    for (int i = 0; i < 3; ++i) {
        VLIBCErrSet(0);
        EXPECT_EQ(VELMUserDBRebuild(), -1);
        EXPECT_NE(VLIBCErrGet(), 0);
    }
    EXPECT_TRUE(Logged("the last good one is kept"));
    EXPECT_TRUE(Marked(".name.3810"));
    EXPECT_EQ(box.List("/tmp"), before);
}

/* A rebuild killed between the moves of its files leaves a live set of two builds, whose
 * source times may all read current. The next look-up knows it and builds the set whole: a
 * user added is found by number, a changed password's hash is the only one, and the killed
 * rebuild's folder is gone. */
TEST_F(UserDb, ARebuildKilledBetweenItsMovesIsBuiltWholeByTheNextLookUp)
{
    const auto prepare = [this] {
        WriteAccounts();
        OpenReady();
        box.Write("/etc/passwd", box.Read("/etc/passwd") + "cat:x:1030:100::/var/services/homes/cat:/bin/sh\n");
        box.Write("/etc/shadow", box.Read("/etc/shadow") + "cat:$6$c$cathash:19000:::::19800:\n", 0600);
        box.Write("/usr/velm/etc/private/smbpasswd",
                  "ann:1026:NEWNEWNEWNEWNEWNEWNEWNEWNEWNEWNE:NEWNEWNEWNEWNEWNEWNEWNEWNEWNEWNE:[U          ]:LCT-1:\n"
                  "cat:1030:CCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCC:CCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCC:[U          ]:LCT-1:\n",
                  0600);
        for (const char *f : {"/etc/passwd", "/etc/shadow", "/usr/velm/etc/private/smbpasswd"})
            SetMtime(f, velmtest::kAccountsNow - 60);
    };
    const std::vector<std::string> road = {VELM_RUN_ROAD, std::to_string(velmtest::kAccountsNow), "user-rebuild"};
    for (const char *suffix : {".misc.3810", ".shadow.3810", ".smb.3810", ".uid.3810", ".appprivilege.3810"}) {
        SCOPED_TRACE(std::string("killed before its ") + suffix + " moved");
        size_t stop = 0;
        prepare();
        {
            // A run noted through finds the step that moves the file.
            velmtest::PowerCut power(box.Path("/.powercut"), {});
            std::vector<std::string> env = power.Env();
            env.push_back("VELM_ROOT=" + box.Root());
            ASSERT_EQ(0, velmtest::RunWithEnv(road, env));
            stop = power.FirstStep("rename", std::string(".db.user") + suffix);  // by its folder
            ASSERT_NE(0u, stop);
        }
        prepare();
        {
            velmtest::PowerCut power(box.Path("/.powercut"), {});
            std::vector<std::string> env = power.EnvStoppingAt(stop);
            env.push_back("VELM_ROOT=" + box.Root());
            velmtest::RunWithEnv(road, env);
            ASSERT_TRUE(power.Stopped());
        }
        ASSERT_EQ(1, PrivateFolders(".db.user.tmp.")) << "the killed rebuild left its folder";
        UserHolder cat;
        ASSERT_EQ(0, VELMUserGetByUid(1030, &cat.p));
        EXPECT_STREQ("cat", cat.p->szName);
        char lm[33], nt[33];
        ASSERT_EQ(0, VELMUserSmbHashGet("ann", lm, sizeof(lm), nt, sizeof(nt)));
        EXPECT_STREQ("NEWNEWNEWNEWNEWNEWNEWNEWNEWNEWNE", nt);
        UserHolder ann;
        ASSERT_EQ(0, VELMUserGet("ann", &ann.p));
        EXPECT_EQ(0, PrivateFolders(".db.user.tmp."));
    }
}

TEST_F(UserDb, ReaderWhoseEffectiveUserIsNotRootOpensAsRoot)
{
    OpenReady();
    pid_t pid = velmtest::ForkRun([] {
        if (seteuid(1000) != 0)
            return 10;
        PVELMUSERDB db = VELMUserDBOpen();
        if (!db)
            return 11;
        PVELMUSER u = nullptr;
        int got = VELMUserDBGet(db, "ANN", &u);
        VELMUserDBClose(db);
        if (got != 0 || strcmp(u->szPasswd, "$6$salt$annhash") != 0)
            return 12;
        VELMUserFree(u);
        return geteuid() == 1000 ? 0 : 13;
    });
    EXPECT_EQ(velmtest::WaitChild(pid), 0);
}

TEST_F(UserDb, LineBuildSkipsCommentsAndLinesWithoutSeparator)
{
    const std::string file = box.Path("/tmp/lines.db");
    VLIB_BDB *db = VLIBCBdbOpen(file.c_str(), O_RDWR | O_CREAT, 0);
    ASSERT_NE(db, nullptr);
    box.Write("/etc/lines", "#ann:comment\nann:1:x\nsecret-hash-without-separator\n\nbob:2\n");
    EXPECT_EQ(UserDBGetLineBuild(db, box.Path("/etc/lines").c_str(), ":"), 0);
    VLIBCBdbClose(db);
    EXPECT_EQ(DbText(file, "ANN"), "ann:1:x");
    EXPECT_EQ(DbText(file, "BOB"), "bob:2");
    EXPECT_TRUE(Logged("format error"));
    EXPECT_FALSE(Logged("secret-hash"));
    VLIBCErrSet(0);
    EXPECT_EQ(UserDBGetLineBuild(nullptr, "/x", ":"), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
}

TEST_F(UserDb, BuildStepsNeedTheirHandles)
{
    VELMUSERDB empty = {};
    for (int (*step)(PVELMUSERDB) : {UserDBPasswdBuild, UserDBNextUidBuild, UserDBAppPrivBuild,
                                     UserDbConfSyncTimeSet, VELMUserDBBuild}) {
        VLIBCErrSet(0);
        EXPECT_EQ(step(step == VELMUserDBBuild ? nullptr : &empty), -1);
        EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
    }
    PVELMUSERDB db = nullptr;
    EXPECT_EQ(UserDBOpen(&db, nullptr), -1);
    EXPECT_EQ(UserDBOpen(nullptr, "/x"), -1);
}

}  // namespace
