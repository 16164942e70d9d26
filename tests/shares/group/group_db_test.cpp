// The group cache: what a build stores (member lists resolved against the user cache),
// the group-number index, directory groups, existence checks and rebuilds.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "../user/accounts_fixture.hpp"
#include "planted.hpp"
#include "velm/group.h"
#include "vlib/bdb.h"
#include "vlib/error.h"

using velmtest::Accounts;

namespace {

// Writes account files into the sandbox, lets the group cache build itself from them and then
// reads the stored records directly. A set consists of three files, for names, group numbers and
// descriptions, which are built together and carry the modification time of their source. That
// time decides whether a later check rebuilds the set. The tests also cover directory groups,
// failing sources and entries planted in /tmp.
class GroupDb : public Accounts {
protected:
    // Opening builds a set that does not exist yet. The handle is closed at once because the tests
    // look at the files and not at the handle.
    void OpenReady()
    {
        PVELMGROUPDB db = VELMGroupDBOpen();
        ASSERT_NE(db, nullptr);
        VELMGroupDBClose(db);
    }
    // Some keys are stored with their closing NUL and some without, so the caller must say which.
    // A value that is not exactly four bytes returns -12345, which keeps an absent record from
    // passing as 0.
    int32_t MetaInt(const std::string &file, const std::string &key, bool withNul)
    {
        std::string v = DbValue(file, key, withNul);
        int32_t out = -12345;
        if (v.size() == 4)
            memcpy(&out, v.data(), 4);
        return out;
    }
    /* Builds a set under a base of the test's own and returns its result. */
    int BuildAt(const char *base)
    {
        PVELMGROUPDB db = nullptr;
        int ret = VELMGroupDBOpenFile(&db, box.Path(base).c_str());
        // Closed whatever the open returned, since failing builds are tested through here as well.
        VELMGroupDBClose(db);
        return ret;
    }
};

TEST_F(GroupDb, BuildStoresResolvedMembersNumbersAndDescriptions)
{
    OpenReady();
    EXPECT_EQ(DbText(GroupDbFile(".name.3810"), "USERS"), "users:x:100:ann,Bob")
        << "nobody and unknown users are dropped, names written as stored";
    EXPECT_EQ(DbText(GroupDbFile(".name.3810"), "ADMINISTRATORS"), "administrators:x:101:admin");
    // The key is the group number padded with zeros to 16 digits. The value is the upper-case key
    // of the name file, so a look-up by number continues there.
    EXPECT_EQ(DbText(GroupDbFile(".id.3810"), "0000000000000100"), "USERS");
    EXPECT_EQ(DbText(GroupDbFile(".desc.3810"), "USERS"), "users:Everyone");
    EXPECT_EQ(MetaInt(GroupDbFile(".id.3810"), VELM_GROUPDB_KEY_CURRENT_GID, false), 65600);
    // The name and number files both come from /etc/group and carry its time, while the
    // description file follows /etc/group_desc.
    for (const char *suffix : {".name.3810", ".id.3810"})
        EXPECT_EQ(MetaInt(GroupDbFile(suffix), VLIB_BDB_KEY_SYNC_TIME, false),
                  (int32_t)Mtime("/etc/group"))
            << suffix;
    EXPECT_EQ(MetaInt(GroupDbFile(".desc.3810"), VLIB_BDB_KEY_SYNC_TIME, false),
              (int32_t)Mtime("/etc/group_desc"));
    // Each of the three files must be readable by everyone, writable only by its owner and not
    // marked as deprecated.
    for (const char *suffix : {".name.3810", ".id.3810", ".desc.3810"}) {
        struct stat st;
        ASSERT_EQ(stat(GroupDbFile(suffix).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0644u) << suffix;
        EXPECT_EQ(MetaInt(GroupDbFile(suffix), VLIB_BDB_KEY_DEPRECATED, true), 0) << suffix;
    }
}

TEST_F(GroupDb, CurrentGidComesFromTheIndexTagInItsRangeOrTheHighestGid)
{
    // A tag counts from 65536 to 95536, both ends included. One step outside, or with no tag, the
    // highest number in the file is used, here 101.
    const struct {
        const char *tag;
        int32_t expect;
    } cases[] = {{"#$_@GID__INDEX@_$65536$", 65536}, {"#$_@GID__INDEX@_$95536$", 95536},
                 {"#$_@GID__INDEX@_$95537$", 101},   {"#$_@GID__INDEX@_$65535$", 101},
                 {"# no tag", 101}};
    for (const auto &c : cases) {
        box.Write("/etc/group", std::string("users:x:100:ann\nadministrators:x:101:\n") + c.tag + "\n");
        ASSERT_EQ(VELMGroupDBRebuild(), 0) << c.tag;
        EXPECT_EQ(MetaInt(GroupDbFile(".id.3810"), VELM_GROUPDB_KEY_CURRENT_GID, false), c.expect)
            << c.tag;
    }
}

TEST_F(GroupDb, AGroupAmongTheMembersFailsTheWholeBuild)
{
    // A member starting with "@" is an error, unlike an unknown user, who is just dropped.
    box.Write("/etc/group", "users:x:100:ann,@administrators\n");
    VLIBCErrSet(0);
    EXPECT_EQ(BuildAt("/tmp/.db.gcheck"), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_MALFORMED);
    EXPECT_TRUE(Logged("VELMUserGetValidUserList2() failed! velmerr=0x4000"));
    // An empty group number is malformed too. The second build uses another base, so it meets no
    // files from the first.
    box.Write("/etc/group", "users:x::ann\n");
    VLIBCErrSet(0);
    EXPECT_EQ(BuildAt("/tmp/.db.gcheck2"), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_MALFORMED);
}

TEST_F(GroupDb, ResolvedMemberListIsNeverCutToTheSourceLength)
{
    /* A member written in a short form of a name stored in a longer one (U+0390 upper-
     * cases to six bytes) resolves to more bytes than the line had. */
    const std::string stored = "\xce\x99\xcc\x88\xcc\x81";  // the upper-case form
    // The user is stored under the six-byte form, while the group line below names it in two
    // bytes. The resolved line is therefore 14 bytes long against 10 in the source, and a buffer
    // sized by the source would be 4 short.
    box.Write("/etc/passwd", box.Read("/etc/passwd") + stored + ":x:1060:100::/:/bin/sh\n");
    box.Write("/etc/shadow", box.Read("/etc/shadow") + stored + ":*:1:0:9:7:::\n");
    box.Write("/etc/group", "g:x:300:\xce\x90\n");
    OpenReady();
    EXPECT_EQ(DbText(GroupDbFile(".name.3810"), "G"), "g:x:300:" + stored);
}

/* The system's look-ups take the first line of a group name: so does the cache. */
TEST_F(GroupDb, TheFirstLineOfAGroupIsTheOneTheCacheKeeps)
{
    // All three names become the key "G", so only one record can be kept.
    box.Write("/etc/group", "g:x:300:ann\ng:x:301:Bob\nG:x:302:\n");
    OpenReady();
    EXPECT_EQ(DbText(GroupDbFile(".name.3810"), "G"), "g:x:300:ann");
    EXPECT_EQ(DbText(GroupDbFile(".id.3810"), "0000000000000300"), "G");
    // The dropped lines must leave no number behind, or 301 and 302 would lead to a group whose
    // own number is 300.
    EXPECT_EQ(DbText(GroupDbFile(".id.3810"), "0000000000000301"), "<absent>");
    EXPECT_EQ(DbText(GroupDbFile(".id.3810"), "0000000000000302"), "<absent>");
}

TEST_F(GroupDb, DirectoryGroupsAreStoredWhileTheDirectoryIsBound)
{
    box.Write("/etc/velminfo.conf", "ldapbinded=\"yes\"\n");
    box.Write("/usr/velm/etc/private/ldap_group", "staff@corp:cn=staff,dc=corp\n");
    box.Write("/usr/velm/etc/private/ldap_user", "");
    OpenReady();
    // A directory group is stored with the number -1 and an empty member list.
    EXPECT_EQ(DbText(GroupDbFile(".name.3810"), "STAFF@CORP"), "staff@corp:x:-1:");
    // A line without a separator yields no group. That is logged, but the rebuild still succeeds
    // with the local groups.
    box.Write("/usr/velm/etc/private/ldap_group", "no separator\n");
    ASSERT_EQ(VELMGroupDBRebuild(), 0);
    EXPECT_TRUE(Logged("ldap group build nothing"));
    // With the directory file gone, the directory step itself fails. The rebuild still returns 0,
    // and one system event is written for the whole test.
    unlink(box.Path("/usr/velm/etc/private/ldap_group").c_str());
    ASSERT_EQ(VELMGroupDBRebuild(), 0);
    EXPECT_TRUE(Logged("GroupDBLDAPBuild() failed!"));
    EXPECT_EQ(fakes.CallLines("/usr/velm/bin/velmlogset1"),
              std::vector<std::string>{"sys err 0x1180050A"});
}

TEST_F(GroupDb, ExistenceCheckCopiesTheNameAsStored)
{
    PVELMGROUPDB db = VELMGroupDBOpen();
    ASSERT_NE(db, nullptr);
    char out[32];
    // The length may include the closing NUL (6) or leave it out (5); both find the group.
    EXPECT_EQ(VELMGroupDBCheckExists(db, "USERS", 6, out, sizeof(out)), 1);
    EXPECT_STREQ(out, "users");
    EXPECT_EQ(VELMGroupDBCheckExists(db, "USERS", 5, nullptr, 0), 1);
    // "users" needs 6 bytes with its NUL, so a buffer of 5 gives 0 even though the group exists.
    EXPECT_EQ(VELMGroupDBCheckExists(db, "USERS", 5, out, 5), 0) << "does not fit";
    VLIBCErrSet(0);
    // Since 0 also stands for failures, the error code is what tells an absent group from a bad
    // call.
    EXPECT_EQ(VELMGroupDBCheckExists(db, "STAFF", 5, out, sizeof(out)), 0);
    EXPECT_EQ(VLIBCErrGet(), VELM_ERR_GROUP_NOT_FOUND);
    VLIBCErrSet(0);
    // A null buffer is accepted only with size 0, as above; with a size it is a bad parameter.
    EXPECT_EQ(VELMGroupDBCheckExists(db, "USERS", 5, nullptr, 4), 0);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
    EXPECT_EQ(VELMGroupDBCheckExists(nullptr, "USERS", 5, out, sizeof(out)), 0);
    VELMGroupDBClose(db);
}

TEST_F(GroupDb, ChangedSourcesAndDamagedFilesRebuildTheSet)
{
    OpenReady();
    PVELMGROUPDB db = nullptr;
    // Opens the live set that OpenReady has just built, to get a handle for the checks below.
    ASSERT_EQ(GroupDBOpen(&db, box.Path(VELM_GROUPDB_BASE).c_str()), 0);
    EXPECT_EQ(VELMGroupDBCheckAndRebuild(&db), 0);
    for (const char *source : {"/etc/group", "/etc/group_desc"}) {
        // Only the time changes, not the content. The first check rebuilds and returns 1; the
        // second returns 0 because the new set has recorded the new time.
        SetMtime(source, velmtest::kAccountsNow - 5);
        EXPECT_EQ(VELMGroupDBCheckAndRebuild(&db), 1) << source;
        EXPECT_EQ(VELMGroupDBCheckAndRebuild(&db), 0) << source;
    }
    VELMGroupDBClose(db);
    // One file of the three is removed, and a group is added so that a rebuilt set can be told
    // from the old one: number 102 can be found only if the number file was written again.
    ASSERT_EQ(unlink(GroupDbFile(".id.3810").c_str()), 0);
    box.Write("/etc/group", box.Read("/etc/group") + "staff:x:102:ann\n");
    db = VELMGroupDBOpen();
    ASSERT_NE(db, nullptr);
    char out[32];
    EXPECT_EQ(VELMGroupDBCheckExists(db, "STAFF", 6, out, sizeof(out)), 1);
    VELMGroupDBClose(db);
    EXPECT_EQ(DbText(GroupDbFile(".id.3810"), "0000000000000102"), "STAFF");
    for (const std::string &name : box.List("/tmp"))
        EXPECT_EQ(name.find(".db.group.tmp."), std::string::npos) << name;
}

/* Another user's entries at the names a rebuild once built under (this process's number
 * and the next) and at every live name while the set is missing: the set is built and read,
 * nothing planted is opened, written or changed, and the rebuild leaves nothing in /tmp. */
TEST_F(GroupDb, NoNamePlantedBeforehandStopsTheCache)
{
    // World-writable with the sticky bit, as /tmp usually is, so that other users can create
    // entries in it.
    ASSERT_EQ(chmod(box.Path("/tmp").c_str(), 01777), 0);
    const std::string victim = box.Path("/victim.db");
    velmtest::WriteHostFile(victim, "precious");
    const std::vector<std::string> at =
        CacheNames(VELM_GROUPDB_BASE, VELM_GROUPDB_TMP_BASE, {".name.3810", ".id.3810", ".desc.3810"});
    // The build and the look-up run inside the callback, while the planted entries are in place. A
    // failed ASSERT there leaves only the callback, not the test.
    velmtest::ExpectEveryPlantKept(at, victim, [&] {
        PVELMGROUPDB db = VELMGroupDBOpen();
        ASSERT_NE(db, nullptr);
        char out[32];
        EXPECT_EQ(VELMGroupDBCheckExists(db, "USERS", 6, out, sizeof(out)), 1);
        VELMGroupDBClose(db);
        EXPECT_EQ(DbText(GroupDbFile(".name.3810"), "USERS"), "users:x:100:ann,Bob");
        // The prefix has 14 characters, so a length of 20 picks out names with exactly six more
        // after it.
        for (const std::string &name : box.List("/tmp"))
            EXPECT_FALSE(name.size() == 20 && name.rfind(".db.group.tmp.", 0) == 0) << name;
    });
}

TEST_F(GroupDb, MissingSourcesFailTheBuild)
{
    for (const char *source : {"/etc/group", "/etc/group_desc"}) {
        // Restores both sources, so that just one is absent in each round.
        WriteAccounts();
        unlink(box.Path(source).c_str());
        VLIBCErrSet(0);
        EXPECT_EQ(VELMGroupDBRebuild(), -1) << source;
        EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_OPEN) << source;
    }
    // A zeroed handle has no open files, and the build must refuse it before writing anything.
    VELMGROUPDB empty = {};
    VLIBCErrSet(0);
    EXPECT_EQ(VELMGroupDBBuild(&empty), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
    EXPECT_EQ(GroupDbConfSyncTimeSet(&empty, nullptr, nullptr), -1);
    EXPECT_EQ(GroupDBLDAPBuild(nullptr), -1);
}

}  // namespace

namespace {

/* A name cache whose pages cannot be read (the file cut short under an open handle) is no
 * cache without the name: the directory's list is not stored over what may be a local
 * account, and the build fails with the read error. */
TEST_F(GroupDb, ADirectoryBuildOverACacheThatCannotBeReadWritesNothing)
{
    box.Write("/etc/velminfo.conf", "ldapbinded=\"yes\"\n");
    // The name becomes the key "G00300", which the loop below also stores as a local group.
    box.Write("/usr/velm/etc/private/ldap_group", "g00300:cn=g00300,dc=corp\n");
    const std::string file = box.Path("/tmp/.names.db");
    box.Mkdir("/tmp");
    VLIB_BDB *db = VLIBCBdbOpen(file.c_str(), O_RDWR | O_CREAT, 0);
    ASSERT_NE(db, nullptr);
    const std::string local = "g00300:x:300:ann";
    // 600 records take up far more than the two 4096-byte pages that are kept later.
    for (int i = 0; i < 600; ++i) {
        char key[16];
        snprintf(key, sizeof(key), "G%05d", i);
        ASSERT_EQ(VLIBCBdbSet(db, key, strlen(key) + 1, local.c_str(), local.size() + 1), 0);
    }
    // Closing writes the records to disk. The fresh handle then has to read its pages from the
    // file instead of finding them in memory.
    ASSERT_EQ(VLIBCBdbClose(db), 0);
    db = VLIBCBdbOpen(file.c_str(), O_RDWR, 0);
    ASSERT_NE(db, nullptr);
    // Cut to 8192 bytes while the handle is open: the open has already succeeded, so the failure
    // can only come from a later read.
    ASSERT_EQ(truncate(file.c_str(), 2 * 4096), 0);
    EXPECT_EQ(GroupDBLDAPBuild(db), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BDB_GET);
    // A failed store would also return -1, so the log is checked to show that no store was tried
    // and failed after the read error.
    EXPECT_FALSE(Logged("VLIBCBdbSet() failed")) << log.All();
    VLIBCBdbClose(db);
}

}  // namespace
