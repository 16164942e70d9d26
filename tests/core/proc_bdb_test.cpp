// Keyed cache files on real Berkeley DB B-tree files in the sandbox.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "files_fork.hpp"
#include "planted.hpp"
#include "sandbox.hpp"
#include "scrambler.hpp"
#include "vlib/base64.h"
#include "vlib/bdb.h"
#include "vlib/error.h"
#include "vlib/szlist.h"

using velmtest::Sandbox;

namespace {

// Each test gets its own sandbox and one database path inside it. Open, Set and Get go through the
// wrapper, which scrambles values, while Raw reads the same file through the plain library
// interface, so the caller's view and the stored bytes can be compared. Close the handle before
// calling Raw: records still in its cache may not be in the file yet.
class Bdb : public ::testing::Test {
protected:
    void SetUp() override { file = sb.Path("/tmp/.db.test"), sb.Mkdir("/tmp"); }
    VLIB_BDB *Open(int flags = O_RDWR | O_CREAT, int dup = 0)
    {
        return VLIBCBdbOpen(file.c_str(), flags, dup);
    }
    // A null buffer and size 0 make the wrapper allocate the result, which is released on both
    // paths. "<absent>" stands for every failed read, not just a missing key; check the error code
    // where the difference matters.
    std::string Get(VLIB_BDB *db, const std::string &key)
    {
        void *buf = nullptr;
        size_t cb = 0;
        std::string out = VLIBCBdbGet(db, key.data(), key.size(), &buf, &cb) == 0
                              ? std::string((char *)buf, cb)
                              : std::string("<absent>");
        VLIBCBdbFree(buf);
        return out;
    }
    // A failed ASSERT leaves this helper only, and the calling test goes on.
    void Set(VLIB_BDB *db, const std::string &key, const std::string &value)
    {
        ASSERT_EQ(VLIBCBdbSet(db, key.data(), key.size(), value.data(), value.size()), 0) << key;
    }
    /* Every record as stored, read with the plain interface. */
    std::vector<std::pair<std::string, std::string>> Raw()
    {
        std::vector<std::pair<std::string, std::string>> out;
        DB *db = dbopen(file.c_str(), O_RDONLY, 0, DB_BTREE, nullptr);
        EXPECT_NE(db, nullptr);
        // EXPECT does not stop the function, and ASSERT cannot be used where a value is returned,
        // so a null handle needs this explicit way out.
        if (!db)
            return out;
        DBT k, v;
        // The library owns the memory behind k and v and may reuse it at the next step, so each
        // record is copied into strings at once. The loop ends at the last record and also on a
        // read error.
        for (u_int flag = R_FIRST; db->seq(db, &k, &v, flag) == 0; flag = R_NEXT)
            out.emplace_back(std::string((char *)k.data, k.size), std::string((char *)v.data, v.size));
        db->close(db);
        return out;
    }
    // Runs the value scrambler by itself. As that scrambler is its own inverse, the same helper
    // turns plain text into stored bytes and stored bytes back into plain text.
    std::string Encode(const std::string &plain)
    {
        DBT in = {const_cast<char *>(plain.data()), plain.size()};
        // One byte too many, so the call has to set cb to the real length; the resize below would
        // otherwise leave an extra character.
        std::string out(plain.size() + 1, 'x');
        size_t cb = out.size();
        EXPECT_EQ(VLIBCBdbDbtEncode(&in, out.data(), &cb), 0);
        out.resize(cb);
        return out;
    }

    Sandbox sb;
    std::string file;
};

// Holds the key and value buffers across the steps of a walk, so each step can reuse them, and
// frees them at the end. With the KEY cursor type the key is input as well: it names the place to
// start from.
struct Walk {
    void *key = nullptr, *value = nullptr;
    size_t cbKey = 0, cbValue = 0;
    ~Walk()
    {
        VLIBCBdbFree(key);
        VLIBCBdbFree(value);
    }
    // Puts the error code into the end marker, so a comparison can tell a normal end of the
    // records from a walk stopped for another reason.
    std::string Next(VLIB_BDB *db, int skipMeta)
    {
        if (VLIBCBdbCursorGet(db, skipMeta, &key, &cbKey, &value, &cbValue) != 0)
            return "<end " + std::to_string(VLIBCErrGet()) + ">";
        return std::string((char *)key, cbKey) + "=" + std::string((char *)value, cbValue);
    }
};

}  // namespace

TEST_F(Bdb, ValuesAreScrambledOnDiskAndComeBackPlain)
{
    VLIB_BDB *db = Open();
    ASSERT_NE(db, nullptr);
    // A fresh handle stands at NEXT, so a walk can begin without setting a type.
    EXPECT_EQ(db->cursorType, VLIB_BDB_CURSOR_NEXT);
    Set(db, "alice", "hash:alice-secret");
    Set(db, "bob", "b");
    Set(db, "bob", std::string(3000, 'q'));
    EXPECT_EQ(Get(db, "alice"), "hash:alice-secret");
    EXPECT_EQ(Get(db, "bob"), std::string(3000, 'q')) << "a later value replaces";

    // One buffer serves growing values.
    void *buf = nullptr;
    size_t cb = 0;
    ASSERT_EQ(VLIBCBdbGet(db, "alice", 5, &buf, &cb), 0);
    EXPECT_EQ(cb, 17u);
    ASSERT_EQ(VLIBCBdbGet(db, "bob", 3, &buf, &cb), 0);
    EXPECT_EQ(cb, 3000u);
    // A miss leaves the caller owning the buffer from the earlier reads, which is why it is still
    // freed below.
    EXPECT_EQ(VLIBCBdbGet(db, "carol", 5, &buf, &cb), -1);
    EXPECT_EQ(VLIBCErrGet(), 0x2000);
    VLIBCBdbFree(buf);
    ASSERT_EQ(VLIBCBdbClose(db), 0);

    auto raw = Raw();
    // Three sets but two records: without duplicates the second "bob" took the place of the first.
    ASSERT_EQ(raw.size(), 2u);
    EXPECT_EQ(raw[0].first, "alice");
    EXPECT_NE(raw[0].second, "hash:alice-secret");
    EXPECT_EQ(raw[0].second, Encode("hash:alice-secret"));
    EXPECT_EQ(Encode(raw[0].second), "hash:alice-secret");
    // Searches the bytes of the whole file, so a plain copy left in unused page space would be
    // found as well.
    EXPECT_EQ(sb.Read("/tmp/.db.test").find("alice-secret"), std::string::npos);
}

TEST_F(Bdb, DeleteAndArgumentChecks)
{
    VLIB_BDB *db = Open();
    ASSERT_NE(db, nullptr);
    Set(db, "k", "v");
    EXPECT_EQ(VLIBCBdbDelete(db, "k", 1), 0);
    EXPECT_EQ(Get(db, "k"), "<absent>");
    EXPECT_EQ(VLIBCBdbDelete(db, "k", 1), -1);
    EXPECT_EQ(VLIBCErrGet(), 0x2000);

    void *buf = nullptr;
    size_t cb = 0;
    // The calls run in the order written, and their results are collected first and compared
    // afterwards. Empty keys and empty values are both refused, so a record without content cannot
    // be stored through this interface.
    struct Case {
        int ret;
    } calls[] = {{VLIBCBdbSet(db, "k", 0, "v", 1)},   {VLIBCBdbSet(db, "k", 1, "v", 0)},
                 {VLIBCBdbSet(nullptr, "k", 1, "v", 1)}, {VLIBCBdbSet(db, nullptr, 1, "v", 1)},
                 {VLIBCBdbGet(db, "k", 0, &buf, &cb)},  {VLIBCBdbGet(db, "k", 1, nullptr, &cb)},
                 {VLIBCBdbDelete(db, nullptr, 1)},      {VLIBCBdbCursorSetType(db, 6)},
                 {VLIBCBdbCursorSetType(nullptr, 2)},   {VLIBCBdbDbtSet(nullptr, "x", 1)}};
    for (const Case &c : calls)
        EXPECT_EQ(c.ret, -1);
    // The table above keeps return values but no error codes, so one refusal is repeated against a
    // cleared record.
    VLIBCErrSet(0);
    EXPECT_EQ(VLIBCBdbSet(db, "k", 0, "v", 1), -1);
    EXPECT_EQ(VLIBCErrGet(), 0x0D00);
    EXPECT_EQ(VLIBCBdbClose(db), 0);
    EXPECT_EQ(VLIBCBdbClose(nullptr), -1);
    EXPECT_EQ(VLIBCErrGet(), 0x0D00);
}

TEST_F(Bdb, OpenDeletesOnlyFilesThatAreNoDatabase)
{
    velmtest::LogCapture log;
    // Without O_CREAT a missing file is an error and is not made.
    EXPECT_EQ(Open(O_RDWR), nullptr);
    EXPECT_EQ(VLIBCErrGet(), 0x0700);

    sb.Write("/tmp/.db.test", "plain text, not a database\n");
    // The open that finds the bad file removes it and still fails, even with O_CREAT. A caller has
    // to open once more to get a database.
    EXPECT_EQ(Open(), nullptr);
    EXPECT_EQ(VLIBCErrGet(), 0xB100);
    EXPECT_FALSE(sb.Exists("/tmp/.db.test"));
    EXPECT_TRUE(log.Contains("[" + file + "] format error, remove it."));
    VLIB_BDB *db = Open();
    ASSERT_NE(db, nullptr) << "the next open with O_CREAT builds a new one";
    Set(db, "keep", "me");
    ASSERT_EQ(VLIBCBdbClose(db), 0);

    // A valid file refused for the caller's duplicate setting stays.
    EXPECT_EQ(Open(O_RDWR, 1), nullptr);
    // The mismatch carries the bad argument code and not 0xB100, the code that goes with removal.
    // Mixing the two up would cost the user a good file.
    EXPECT_EQ(VLIBCErrGet(), 0x0D00);
    db = Open(O_RDWR);
    ASSERT_NE(db, nullptr);
    EXPECT_EQ(Get(db, "keep"), "me");
    VLIBCBdbClose(db);

    EXPECT_EQ(VLIBCBdbOpen("", O_RDWR, 0), nullptr);
    EXPECT_EQ(VLIBCErrGet(), 0x0D00);
    EXPECT_EQ(VLIBCBdbOpen(nullptr, O_RDWR, 0), nullptr);
    EXPECT_EQ(VLIBCBdbOpen(sb.Path("/no/dir/x.db").c_str(), O_RDWR | O_CREAT, 0), nullptr);
    EXPECT_EQ(VLIBCErrGet(), 0x0700);
}

TEST_F(Bdb, FilesAreNeverWritableByOthers)
{
    // With the mask cleared, the modes seen below come from the library and not from the caller's
    // environment.
    mode_t old = umask(0);
    struct Case {
        const char *name;
        bool isPrivate;
        mode_t mode;
    } cases[] = {{"/tmp/.db.share", false, 0644}, {"/tmp/.db.user", true, 0600}};
    for (const Case &c : cases) {
        std::string path = sb.Path(c.name);
        VLIB_BDB *db = c.isPrivate ? VLIBCBdbOpenPrivate(path.c_str(), O_RDWR | O_CREAT, 0)
                                   : VLIBCBdbOpen(path.c_str(), O_RDWR | O_CREAT, 0);
        ASSERT_NE(db, nullptr);
        VLIBCBdbClose(db);
        struct stat st;
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, c.mode) << c.name;
        if (geteuid() == 0) {
            // The file is opened up to everyone and then reopened without O_CREAT, so the
            // narrowing has to act on existing files and not just at creation.
            chmod(path.c_str(), 0666);
            db = c.isPrivate ? VLIBCBdbOpenPrivate(path.c_str(), O_RDWR, 0)
                             : VLIBCBdbOpen(path.c_str(), O_RDWR, 0);
            ASSERT_NE(db, nullptr);
            VLIBCBdbClose(db);
            ASSERT_EQ(stat(path.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 0777, c.mode) << "an older world-writable file is narrowed";
        }
    }
    umask(old);
}

TEST_F(Bdb, MetadataKeysHoldOneRecordEvenWithDuplicates)
{
    // Duplicates are allowed here, so a plain second set adds a record: "dup" ends up with two.
    // The metadata keys must replace their value all the same.
    VLIB_BDB *db = Open(O_RDWR | O_CREAT, 1);
    ASSERT_NE(db, nullptr);
    // Before any time is stored the question has no answer, and -1 keeps that apart from 0 (up to
    // date) and 1 (rebuild).
    EXPECT_EQ(VLIBCBdbIsNeedToRebuild(db, 100), -1);
    EXPECT_EQ(VLIBCBdbDeprecatedGet(db), -1);
    ASSERT_EQ(VLIBCBdbConfSyncTimeSet(db, 99), 0);
    ASSERT_EQ(VLIBCBdbConfSyncTimeSet(db, 100), 0);
    ASSERT_EQ(VLIBCBdbDeprecatedSet(db, 1), 0);
    Set(db, "dup", "one");
    Set(db, "dup", "two");
    EXPECT_EQ(VLIBCBdbIsNeedToRebuild(db, 100), 0);
    EXPECT_EQ(VLIBCBdbIsNeedToRebuild(db, 101), 1);
    EXPECT_EQ(VLIBCBdbDeprecatedGet(db), 1);
    void *buf = nullptr;
    ASSERT_EQ(VLIBCBdbConfSyncTimeGet(db, &buf), 0);
    int32_t stored = 0;
    // The value is four raw bytes in an untyped buffer, so it is copied into an integer and not
    // read through a cast pointer.
    memcpy(&stored, buf, 4);
    EXPECT_EQ(stored, 100);
    VLIBCBdbFree(buf);
    ASSERT_EQ(VLIBCBdbClose(db), 0);

    int32_t hundred = 100, one = 1;
    auto raw = Raw();
    // Two metadata records and two under "dup". '#' sorts before the letters and 'D' before 'S',
    // which fixes the order checked below.
    ASSERT_EQ(raw.size(), 4u);
    // This key is stored with its closing NUL, 16 characters and one more byte, unlike the sync
    // time key. Files already on disk depend on both lengths.
    EXPECT_EQ(raw[0].first, std::string("#VELM@DEPRECATED\0", 17));
    EXPECT_EQ(raw[0].second, Encode(std::string((char *)&one, 4)));
    EXPECT_EQ(raw[1].first, "#VELM@SYNC@TIME") << "15 bytes, no NUL";
    EXPECT_EQ(raw[1].second, Encode(std::string((char *)&hundred, 4)));
    EXPECT_EQ(raw[2].first, "dup");
    EXPECT_EQ(raw[3].first, "dup");
}

TEST_F(Bdb, FileSyncTimeKeysNameTheFileAndItsModificationTime)
{
    velmtest::LogCapture log;
    VLIB_BDB *db = Open();
    ASSERT_NE(db, nullptr);
    // Paths of 239 and 240 bytes: the key text must stay within 256 bytes.
    std::string dir = sb.Path("/d");
    sb.Mkdir("/d");
    // Pads the name so the whole path has 239 bytes however long the sandbox's own path is; the 1
    // taken off is the slash.
    std::string fits = dir + "/" + std::string(239 - dir.size() - 1, 'f');
    std::string tooLong = fits + "g";
    ASSERT_EQ(fits.size(), 239u);
    velmtest::WriteHostFile(fits, "x");
    velmtest::WriteHostFile(tooLong, "x");
    struct stat st;
    ASSERT_EQ(stat(fits.c_str(), &st), 0);

    ASSERT_EQ(VLIBCBdbFileSyncTimeSet(db, fits.c_str()), 0);
    // The prefix has 16 bytes, so 16 + 239 + 1 for the NUL is exactly 256. The path one byte
    // longer would make 257 and is refused with 0x0100.
    std::string key = "#VELM@SYNC@TIME@" + fits + std::string(1, '\0');
    // The time is stored in 32 bits, so the comparison narrows it the same way.
    int32_t mtime = (int32_t)st.st_mtime;
    EXPECT_EQ(Get(db, key), std::string((char *)&mtime, 4));
    EXPECT_EQ(VLIBCBdbFileSyncTimeSet(db, tooLong.c_str()), -1);
    EXPECT_EQ(VLIBCErrGet(), 0x0100);
    EXPECT_EQ(VLIBCBdbFileSyncTimeSet(db, sb.Path("/d/missing").c_str()), -1);
    // A missing file has a code of its own, apart from the one for a path too long.
    EXPECT_EQ(VLIBCErrGet(), 0x2700);
    EXPECT_EQ(VLIBCBdbFileSyncTimeSet(db, nullptr), -1);
    EXPECT_TRUE(log.Contains("Invaild Argument (NULL != szFileName)=[0]"));
    EXPECT_EQ(VLIBCBdbFileSyncTimeSet(nullptr, fits.c_str()), -1);
    EXPECT_TRUE(log.Contains("Invaild Argument (((void *)0) != pDb)=[0]"));
    VLIBCBdbClose(db);
}

TEST_F(Bdb, CursorWalksBothWaysAndStepsPastMetadata)
{
    VLIB_BDB *db = Open();
    ASSERT_NE(db, nullptr);
    ASSERT_EQ(VLIBCBdbConfSyncTimeSet(db, 7), 0);
    Set(db, "apple", "1");
    Set(db, "banana", "2");
    Set(db, "cherry", "3");
    Walk w;
    std::string end = "<end " + std::to_string(0xB500) + ">";

    ASSERT_EQ(VLIBCBdbCursorSetType(db, VLIB_BDB_CURSOR_FIRST), 0);
    // The metadata key sorts first, so FIRST lands on it, and skipping has to move forward to
    // "apple".
    EXPECT_EQ(w.Next(db, 1), "apple=1");
    EXPECT_EQ(db->cursorType, VLIB_BDB_CURSOR_FIRST) << "a returned record leaves the type";
    // The type stays as the caller set it, so without this change the next call would return
    // "apple" again.
    ASSERT_EQ(VLIBCBdbCursorSetType(db, VLIB_BDB_CURSOR_NEXT), 0);
    EXPECT_EQ(w.Next(db, 1), "banana=2");
    EXPECT_EQ(w.Next(db, 1), "cherry=3");
    EXPECT_EQ(w.Next(db, 1), end);

    ASSERT_EQ(VLIBCBdbCursorSetType(db, VLIB_BDB_CURSOR_LAST), 0);
    EXPECT_EQ(w.Next(db, 1), "cherry=3");
    ASSERT_EQ(VLIBCBdbCursorSetType(db, VLIB_BDB_CURSOR_PREV), 0);
    EXPECT_EQ(w.Next(db, 1), "banana=2");
    EXPECT_EQ(w.Next(db, 1), "apple=1");
    // Going backwards, skipping has to continue in the same direction; turning round at the
    // metadata would return "apple" a second time.
    EXPECT_EQ(w.Next(db, 1), end) << "the metadata record at the front is skipped";

    // Starting at a metadata key moves on instead of reading it again for ever.
    ASSERT_EQ(VLIBCBdbCursorSetType(db, VLIB_BDB_CURSOR_KEY), 0);
    std::string start = "#VELM@SYNC@TIME";
    VLIBCBdbFree(w.key);
    // Allocated with malloc because the key buffer is handed to the wrapper and later released by
    // VLIBCBdbFree, which a pointer into a string would not survive.
    w.key = malloc(start.size());
    memcpy(w.key, start.data(), start.size());
    w.cbKey = start.size();
    EXPECT_EQ(w.Next(db, 1), "apple=1");
    memcpy(w.key, "banana", 6);
    // The length has to be set along with the bytes, as the previous step left it at 5 for
    // "apple".
    w.cbKey = 6;
    EXPECT_EQ(w.Next(db, 1), "banana=2");

    ASSERT_EQ(VLIBCBdbCursorSetType(db, VLIB_BDB_CURSOR_FIRST), 0);
    int32_t seven = 7;
    // With skipping off the metadata record is returned like any other, its value already
    // unscrambled to the four bytes of the integer.
    EXPECT_EQ(w.Next(db, 0), "#VELM@SYNC@TIME=" + std::string((char *)&seven, 4));
    VLIBCBdbClose(db);
}

TEST_F(Bdb, ListsAreStoredPackedUnderTheirUpperCasedName)
{
    VLIB_BDB *db = Open();
    ASSERT_NE(db, nullptr);
    PVLIB_SZLIST list = VLIBCSzListAlloc(0);
    ASSERT_NE(list, nullptr);
    for (const char *item : {"admin", "guest", "Ärger"})
        ASSERT_GE(VLIBCSzListPush(&list, item), 0);

    // This form puts '#' before the upper-cased name and stores the closing NUL, giving 7 bytes
    // for "Users". The extended form with a last argument of 0 leaves the '#' out.
    ASSERT_EQ(VLIBCListDBSet(db, "Users", list), 0);
    ASSERT_EQ(VLIBCListDBSetEx(db, "straße", list, 0), 0);
    // The packed size is cbTotal, and the caller owns the block and frees it.
    void *packed = VLIBCListDBPack(list, list->cbTotal);
    ASSERT_NE(packed, nullptr);
    std::string expected((char *)packed, (size_t)list->cbTotal);
    free(packed);
    EXPECT_EQ(Get(db, std::string("#USERS\0", 7)), expected);
    // The sharp s turns into two letters, so the key is STRASSE and a NUL, 8 bytes. A key cut to
    // the number of characters in the original name would not be found.
    std::string value = Get(db, std::string("STRASSE\0", 8));
    EXPECT_EQ(value, expected) << "a longer upper-cased form keeps its whole length";

    PVLIB_SZLIST back = VLIBCListDBUnpack(value.data(), (int)value.size());
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(back->nItem, 3);
    // Upper-casing touches the record's name and not the items, which come back as they were
    // pushed.
    EXPECT_STREQ(VLIBCSzListGet(back, 2), "Ärger");
    VLIBCSzListFree(back);

    EXPECT_EQ(VLIBCListDBSet(db, nullptr, list), -1);
    EXPECT_EQ(VLIBCErrGet(), 0x0D00);
    EXPECT_EQ(VLIBCListDBSet(db, "x", nullptr), -1);
    VLIBCSzListFree(list);
    VLIBCBdbClose(db);
}

TEST_F(Bdb, ValueScramblerIsItsOwnInverseAndDiffersFromTheTextScrambler)
{
    velmtest::LogCapture log;
    // The lengths sit around the wrap at 256, where the block counter changes, with an empty input
    // and a long one at the ends.
    for (size_t n : {0u, 1u, 255u, 256u, 257u, 6000u}) {
        std::string plain;
        for (size_t i = 0; i < n; i++)
            plain += (char)(i * 37 + n);
        std::string once = Encode(plain);
        ASSERT_EQ(once.size(), n);
        EXPECT_EQ(Encode(once), plain) << n;
        // Very short outputs of two different tables can agree by chance, and empty ones always
        // do, so the comparison starts at 16 bytes.
        if (n >= 16) {
            std::string other(n, '\0');
            size_t cb = n;
            ASSERT_EQ(VELMBufCrypt(plain.data(), n, other.data(), &cb), 0);
            EXPECT_NE(once, other) << "the two scramblers have their own salts";
        }
    }
    DBT in = {(void *)"abcd", 4};
    char out[4];
    // One byte less than the four to be written, so the call has to refuse instead of cutting the
    // value short.
    size_t cb = 3;
    EXPECT_EQ(VLIBCBdbDbtEncode(&in, out, &cb), -1);
    EXPECT_TRUE(log.Contains("iLen is not enough!!"));
    EXPECT_EQ(VLIBCBdbDbtEncode(&in, nullptr, &cb), -1);
    EXPECT_TRUE(log.Contains("Invaild Argument (((void *)0) != ppData)=[0]"));
    EXPECT_EQ(VLIBCBdbDbtEncode(&in, out, nullptr), -1);
    EXPECT_TRUE(log.Contains("Invaild Argument (NULL != pcbData)=[0]"));

    DBT d;
    ASSERT_EQ(VLIBCBdbDbtSet(&d, "raw", 3), 0);
    void *buf = nullptr;
    size_t cbBuf = 0;
    ASSERT_EQ(VLIBCBdbDbtCopyout(&d, &buf, &cbBuf, 0), 0);
    EXPECT_EQ(std::string((char *)buf, cbBuf), "raw");
    // The last argument chooses whether the copy passes through the scrambler. "raw" was never
    // scrambled, so this copy comes out scrambled, and one more pass restores it.
    ASSERT_EQ(VLIBCBdbDbtCopyout(&d, &buf, &cbBuf, 1), 0);
    EXPECT_EQ(Encode(std::string((char *)buf, cbBuf)), "raw");
    VLIBCBdbFree(buf);
}

TEST_F(Bdb, FailedCloseIsReported)
{
    VLIB_BDB *db = Open();
    ASSERT_NE(db, nullptr);
    Set(db, "k", std::string(5000, 'v'));
    // The file under the handle goes away, so writing it back at close fails.
    int fd = db->db->fd(db->db);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(close(fd), 0);
    VLIBCErrSet(0);
    EXPECT_EQ(VLIBCBdbClose(db), -1);
    EXPECT_EQ(VLIBCErrGet(), 0x0B00) << "the failure is in the error record";

    // A file removed under its writer loses what the close writes back.
    db = Open();
    ASSERT_NE(db, nullptr);
    Set(db, "k", std::string(5000, 'v'));
    // Writing to an unlinked file succeeds, so no write error reveals the loss. The close must
    // report it all the same, with 0x0700 and not the 0x0B00 of a failed write.
    ASSERT_EQ(unlink(file.c_str()), 0);
    VLIBCErrSet(0);
    EXPECT_EQ(VLIBCBdbClose(db), -1);
    EXPECT_EQ(VLIBCErrGet(), 0x0700);
}

// A reader meeting a file its writer has not flushed yet (it reads as damaged) leaves it
// to the writer, whose close then keeps every record.
TEST_F(Bdb, AFileBeingWrittenIsNeverRemovedByAReader)
{
    VLIB_BDB *w = Open();
    ASSERT_NE(w, nullptr);
    // Half a million bytes of values, and the handle stays open, so the file on disk does not yet
    // hold the complete tree.
    for (int i = 0; i < 5000; ++i) {
        std::string key = "key" + std::to_string(i);
        Set(w, key, std::string(100, 'v'));
    }
    for (int flags : {O_RDWR, O_RDONLY}) {
        SCOPED_TRACE(flags);
        // POSIX record locks do not conflict within one process, so the reader runs in a child to
        // meet the writer as a stranger would.
        pid_t pid = velmtest::ForkRun([&] {
            VLIB_BDB *r = Open(flags);
            int code = VLIBCErrGet();
            if (r)
                VLIBCBdbClose(r);
            // The exit status tells the outcomes apart: 0 for a refusal with 0x0400, 1 for a file
            // that opened, 2 for a refusal with some other code.
            return r ? 1 : code == 0x0400 ? 0 : 2;
        });
        EXPECT_EQ(velmtest::WaitChild(pid), 0) << "the unflushed file reads as damaged, and is left";
        EXPECT_TRUE(sb.Exists("/tmp/.db.test"));
    }
    EXPECT_EQ(VLIBCBdbClose(w), 0);
    VLIB_BDB *r = Open(O_RDONLY);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(Get(r, "key4999"), std::string(100, 'v'));
    VLIBCBdbClose(r);
}

// The cache files are open to everyone's reading: another user who opens one can take any
// lock a read-only descriptor may hold, and holds no writer off with it. Only a lock of
// the file's records for reading (what a writer holds) keeps a damaged file in place.
TEST_F(Bdb, AnotherUserHoldingACacheFileHoldsNoWriterOff)
{
    // World-writable with the sticky bit, as /tmp usually is: another user can reach the files in
    // it but not remove them.
    ASSERT_EQ(chmod(sb.Path("/tmp").c_str(), 01777), 0);
    const struct {
        const char *what;
        int how;
        bool keepsDamaged;
    } cases[] = {
        {"an exclusive flock", LOCK_EX | LOCK_NB, false},
        {"a shared flock", LOCK_SH | LOCK_NB, false},
        {"a read lock of its records", velmtest::kRecordReadLock, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        VLIB_BDB *db = Open();
        ASSERT_NE(db, nullptr);
        Set(db, "k", "v");
        ASSERT_EQ(VLIBCBdbClose(db), 0);
        // The lock is held until the end of this round, so it covers the normal open, the write
        // and the open of the damaged file.
        velmtest::OtherHoldsLock other(file, c.how);
        ASSERT_TRUE(other.Held()) << other.Error();
        double t0 = velmtest::MonotonicSeconds();
        db = Open(O_RDWR);
        // Half a second is far less than a wait for the other process would take, since that one
        // keeps its lock all round.
        EXPECT_LT(velmtest::MonotonicSeconds() - t0, 0.5);
        ASSERT_NE(db, nullptr);
        EXPECT_EQ(Get(db, "k"), "v");
        Set(db, "k2", std::string(5000, 'w'));
        EXPECT_EQ(VLIBCBdbClose(db), 0);
        // Leaves one page and 100 bytes, which cuts the tree and ends off a page boundary.
        ASSERT_EQ(truncate(file.c_str(), 4096 + 100), 0);
        EXPECT_EQ(Open(O_RDONLY), nullptr);
        // 0x0400 goes with a file left in place and 0xB100 with one removed, so the code and the
        // check of the file's existence must agree.
        EXPECT_EQ(VLIBCErrGet(), c.keepsDamaged ? 0x0400 : 0xB100);
        EXPECT_EQ(sb.Exists("/tmp/.db.test"), c.keepsDamaged);
        // The record lock case leaves its damaged file behind; without this removal the open after
        // the loop would meet it and fail.
        unlink(file.c_str());
    }
    // A lock for writing needs a descriptor open for writing, which no other user has.
    VLIB_BDB *db = Open();
    ASSERT_NE(db, nullptr);
    ASSERT_EQ(VLIBCBdbClose(db), 0);
    velmtest::OtherHoldsLock other(file, velmtest::kRecordWriteLock);
    EXPECT_FALSE(other.Held());
}

namespace {

// A cache of 600 records over some 40 pages of 4 KiB, closed.
void Fill600(VLIB_BDB *db)
{
    // Five digits make the keys sort in number order, key00000 to key00599. With 8 bytes of key
    // and 200 of value, the records come to 600 * 208 = 124,800 bytes.
    for (int i = 0; i < 600; ++i) {
        char key[16];
        snprintf(key, sizeof(key), "key%05d", i);
        std::string value(200, (char)('a' + i % 26));
        ASSERT_EQ(VLIBCBdbSet(db, key, strlen(key), value.data(), value.size()), 0);
    }
}

// Counts the records until any kind of end, so a count alone does not prove a complete walk. The
// error code left by the last step says why it stopped.
int WalkCount(VLIB_BDB *db)
{
    Walk w;
    EXPECT_EQ(VLIBCBdbCursorSetType(db, VLIB_BDB_CURSOR_FIRST), 0);
    int n = 0;
    while (w.Next(db, 1).rfind("<end ", 0) != 0) {
        ++n;
        // Set after each record, since the cursor keeps its type and FIRST would return the same
        // record without end.
        VLIBCBdbCursorSetType(db, VLIB_BDB_CURSOR_NEXT);
    }
    return n;
}

}  // namespace

// A damaged file (a page zeroed, the file cut short) could hang the library's page search or
// serve part of its records as the whole: it is removed at open, as a file of bad format.
TEST_F(Bdb, DamagedFilesAreRemovedAtOpenAndRebuilt)
{
    VLIB_BDB *db = Open();
    ASSERT_NE(db, nullptr);
    Fill600(db);
    ASSERT_EQ(VLIBCBdbClose(db), 0);
    const std::string intact = sb.Read("/tmp/.db.test");
    // With at least 20 pages, the first leaf, the middle and the last page are different ones.
    ASSERT_GE(intact.size(), 20u * 4096);
    // The intact file has to pass first, or the refusals below would also fit a check that rejects
    // everything.
    db = Open(O_RDWR);
    ASSERT_NE(db, nullptr);
    EXPECT_EQ(WalkCount(db), 600);
    VLIBCBdbClose(db);

    // Works on a copy and keeps the length, so these cases can be recognised by content alone; the
    // two cut files cover a wrong length.
    auto zeroPage = [&](size_t page) {
        std::string bytes = intact;
        bytes.replace(page * 4096, 4096, std::string(4096, '\0'));
        return bytes;
    };
    const struct {
        const char *what;
        std::string bytes;
    } cases[] = {
        {"zeroed first leaf page", zeroPage(2)},
        {"zeroed page in the middle", zeroPage(intact.size() / 4096 / 2)},
        {"zeroed last page", zeroPage(intact.size() / 4096 - 1)},
        {"cut in half", intact.substr(0, intact.size() / 2)},
        {"cut in half, off a page boundary", intact.substr(0, intact.size() / 2 + 100)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        sb.Write("/tmp/.db.test", c.bytes);
        velmtest::LogCapture log;
        // Opened without O_CREAT, so a file missing afterwards was removed and a file present was
        // left, with no new one to confuse the two.
        EXPECT_EQ(Open(O_RDWR), nullptr);
        EXPECT_EQ(VLIBCErrGet(), 0xB100);
        EXPECT_FALSE(sb.Exists("/tmp/.db.test"));
        EXPECT_TRUE(log.Contains("[" + file + "] format error, remove it.")) << log.All();
        db = Open();
        ASSERT_NE(db, nullptr) << "the next open with O_CREAT builds a new one";
        // The rebuilt cache starts empty. Nothing is rescued from the damaged file, so filling it
        // again is up to the caller.
        EXPECT_EQ(WalkCount(db), 0);
        VLIBCBdbClose(db);
    }
}

// A file found intact once is not checked again while it is unchanged; a page zeroed in
// place afterwards, the size and the modification time put back, is still found.
TEST_F(Bdb, DamageAfterAnIntactOpenIsFoundAtTheNextOpen)
{
    VLIB_BDB *db = Open();
    ASSERT_NE(db, nullptr);
    Fill600(db);
    ASSERT_EQ(VLIBCBdbClose(db), 0);
    // Past the file system's time stamp granularity, so the intact verdict is remembered.
    usleep(200000);
    // The first round has to check the file, the second may rely on the remembered result, and
    // both must still deliver every record.
    for (int round = 0; round < 2; round++) {
        db = Open(O_RDWR);
        ASSERT_NE(db, nullptr) << "round " << round;
        EXPECT_EQ(WalkCount(db), 600);
        VLIBCBdbClose(db);
    }
    struct stat before;
    ASSERT_EQ(stat(file.c_str(), &before), 0);
    int fd = open(file.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    const std::string zeros(4096, '\0');
    // The division comes first so the offset falls on a page boundary: a file of 40 pages gives
    // page 20, offset 81,920.
    ASSERT_EQ(pwrite(fd, zeros.data(), zeros.size(), (off_t)(before.st_size / 4096 / 2) * 4096),
              (ssize_t)zeros.size());
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    // Puts back both times, but futimens itself moves the inode's change time. A remembered result
    // keyed to size and modification time alone would miss this damage.
    ASSERT_EQ(futimens(fd, times), 0);
    close(fd);
    velmtest::LogCapture log;
    EXPECT_EQ(Open(O_RDWR), nullptr);
    EXPECT_EQ(VLIBCErrGet(), 0xB100);
    EXPECT_FALSE(sb.Exists("/tmp/.db.test"));
    EXPECT_TRUE(log.Contains("[" + file + "] format error, remove it.")) << log.All();
}

// However the records are chained, a walk stops once it has read more records than the
// file's size could hold.
TEST_F(Bdb, WalkIsBoundedByTheFileSize)
{
    VLIB_BDB *db = Open();
    ASSERT_NE(db, nullptr);
    Fill600(db);
    EXPECT_EQ(WalkCount(db), 600);  // every page now in the handle's cache
    // The walk above had to come first: the records are now served from memory while the file has
    // shrunk to one page, so the bound is taken from a size that no longer fits them.
    ASSERT_EQ(truncate(file.c_str(), 4096), 0);
    velmtest::LogCapture log;
    // One record per 8 bytes allows 4096 / 8 = 512. Record 513 is still returned and the step
    // after it fails, well before the 600 that exist.
    EXPECT_EQ(WalkCount(db), 4096 / 8 + 1);
    EXPECT_EQ(VLIBCErrGet(), 0xB200);
    EXPECT_TRUE(log.Contains("walk of more records than the file can hold")) << log.All();
    VLIBCBdbClose(db);
}

// What a caller sees in the buffer it passes, and the stored bytes, for values that fit the
// buffer exactly, outgrow it or leave room, and for lengths around the scrambler's wrap and the
// setter's scratch buffer: the value, then zeros up to the size the caller gave; the stored
// value follows the scrambler's byte loop; a metadata key set twice holds the later value only.
TEST_F(Bdb, GetFillsTheCallersBufferAndStoredValuesFollowTheByteLoop)
{
    vlib::ScramblerTables t;
    ASSERT_TRUE(vlib::ScramblerBuild(vlib::kScramblerPasswordDefault, vlib::kBdbScramblerSalt,
                                     vlib::kBdbScramblerSeedDefault, t));
    // Predicts the stored bytes independently of the library's own loop, with the tables of the
    // database scrambler. In the 257 byte value the last byte has c = 0 and b = 1, so it is the
    // first to depend on the block counter.
    auto byteLoop = [&](const std::string &in) {
        std::string out(in.size(), '\0');
        for (size_t i = 0; i < in.size(); i++) {
            unsigned c = i % 256, b = (i / 256) % 256;
            unsigned y = t.P[((unsigned char)in[i] + c) & 0xFF];
            y = t.R[(y + b) & 0xFF];
            y = t.Q[(y - b) & 0xFF];
            out[i] = (char)((y - c) & 0xFF);
        }
        return out;
    };
    // The pattern starts 3, 10, 17 and repeats after 256 bytes, so stored blocks of a long value
    // differ through the block counter alone.
    auto value = [](size_t n) {
        std::string v;
        for (size_t i = 0; i < n; i++)
            v += (char)(i * 7 + 3);
        return v;
    };
    const struct {
        const char *key;
        size_t cbValue;
        size_t cbGiven;  // size of the caller's buffer, filled with 'x'; 0: none given
    } cases[] = {
        {"exact", 5, 5},        {"too small", 9, 2},     {"room left", 5, 64},
        {"none given", 17, 0},  {"#meta", 4, 40},        {"wrap-1", 255, 300},
        {"wrap", 256, 256},     {"wrap+1", 257, 100},    {"scratch", 1024, 1030},
        {"scratch+1", 1025, 0}, {"long", 6000, 7000},
    };
    // Duplicates are allowed, so a metadata key that failed to replace its value would leave an
    // extra record for the count further down to catch.
    VLIB_BDB *db = Open(O_RDWR | O_CREAT, 1);
    ASSERT_NE(db, nullptr);
    // Longer than the 4 bytes set later under the same key, so remains of the old value would show
    // in the caller's 40 byte buffer.
    Set(db, "#meta", value(30));
    for (const auto &c : cases)
        Set(db, c.key, value(c.cbValue));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.key);
        void *buf = nullptr;
        size_t cb = c.cbGiven;
        if (cb) {
            // Comes from malloc because the wrapper may have to enlarge it, as when 9 bytes meet a
            // buffer of 2. The 'x' filling proves that the zeros found later were written by the
            // call.
            buf = malloc(cb);
            memset(buf, 'x', cb);
        }
        ASSERT_EQ(VLIBCBdbGet(db, c.key, strlen(c.key), &buf, &cb), 0);
        // The size comes back as the length of the value, not of the buffer, even where room is
        // left.
        ASSERT_EQ(cb, c.cbValue);
        std::string expected = value(c.cbValue);
        // For 5 bytes in a buffer of 64, the other 59 must be zero. A buffer that had to grow is
        // compared over the value alone.
        if (c.cbGiven > c.cbValue)
            expected += std::string(c.cbGiven - c.cbValue, '\0');
        EXPECT_EQ(std::string((char *)buf, expected.size()), expected);
        VLIBCBdbFree(buf);
    }
    ASSERT_EQ(VLIBCBdbClose(db), 0);

    auto raw = Raw();
    // Twelve sets were made and eleven records remain, as the two under "#meta" became one.
    ASSERT_EQ(raw.size(), sizeof(cases) / sizeof(cases[0]));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.key);
        // Raw returns the records in key order and not in the order of the table, so each is
        // looked up by name.
        auto it = std::find_if(raw.begin(), raw.end(), [&](const auto &r) { return r.first == c.key; });
        ASSERT_NE(it, raw.end());
        EXPECT_EQ(it->second, byteLoop(value(c.cbValue)));
    }
}
