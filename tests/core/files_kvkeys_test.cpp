/*
 * Checks the bulk editing and reading of files made of key and value lines, with hash maps and
 * string lists carrying the data. Setting takes entries out of the caller's maps as it applies
 * them, while reading fills a map and leaves the list of wanted keys alone. The fixture gives the
 * tests one file in a sandbox, whose text they replace, pass to the library and compare. The last
 * tests require unsuitable keys, values and file types to be refused without a partial write or a
 * wait.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <string>
#include <vector>

#include "files_maps.hpp"
#include "files_fork.hpp"
#include "sandbox.hpp"
#include "vlib/error.h"
#include "vlib/kvkeys.h"
#include "vlib/linefile.h"

using velmtest::Hash;
using velmtest::List;
using velmtest::Sandbox;
using Pairs = std::map<std::string, std::string>;

namespace {

// Creates the folder but not the file, so a test that skips Put starts with the file missing.
class KvKeys : public ::testing::Test {
protected:
    void SetUp() override { sb.Mkdir("/etc"); }
    std::string F() { return sb.Path("/etc/k.conf"); }
    void Put(const std::string &text, int mode = 0644) { sb.Write("/etc/k.conf", text, mode); }
    std::string Text() { return sb.Read("/etc/k.conf"); }
    Sandbox sb;
};

}  // namespace

TEST_F(KvKeys, SetKeysRewritesRemovesAndAppendsInOnePass)
{
    Put("a=1\n#b=0\n  b = \"2\" \nc=3\nb=4", 0600);
    Hash set({{"b", "9"}, {"d", "5"}});
    Hash remove({{"c", ""}, {"zz", ""}});
    // The count of 3 is b rewritten, c removed and d appended; zz matches no line and adds
    // nothing. "#b=0" is a comment and not the first line of b, while the indented, quoted line
    // is.
    EXPECT_EQ(VLIBCFileSetKeys(F().c_str(), set.p, remove.p, nullptr), 3);
    EXPECT_EQ(Text(), "a=1\n#b=0\nb=9\nb=4\nd=5\n")
        << "first line of b rewritten, the second kept, the missing newline added";
    EXPECT_TRUE(set.Pairs().empty()) << "written keys leave the set map";
    EXPECT_EQ(remove.Pairs(), (Pairs{{"zz", ""}})) << "only removed keys leave";
    struct stat st;
    ASSERT_EQ(stat(F().c_str(), &st), 0);
    // The rewrite must keep the mode of 0600, or a private file would become readable to others.
    // The folder listing below shows that no temporary file stays behind.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(sb.List("/etc"), std::vector<std::string>{"k.conf"});
}

TEST_F(KvKeys, KeyInBothMapsMovesToTheEndWithItsNewValue)
{
    Put("a=1\nb=2\n");
    Hash set({{"a", "new"}});
    Hash remove({{"a", ""}});
    // The removal takes out the old line, so the set finds none to rewrite and appends: two
    // changes. The format receives the key and then the value.
    EXPECT_EQ(VLIBCFileSetKeys(F().c_str(), set.p, remove.p, "%s=\"%s\"\n"), 2);
    EXPECT_EQ(Text(), "b=2\na=\"new\"\n");
}

TEST_F(KvKeys, SetKeysCreatesAMissingFileAndCountsZeroWhenNothingChanges)
{
    Hash set({{"x", "1"}, {"y", "2"}});
    EXPECT_EQ(VLIBCFileSetKeys(F().c_str(), set.p, nullptr, nullptr), 2);
    // Compared as pairs because the order in which a hash map hands out new keys is not something
    // to rely on.
    EXPECT_EQ(velmtest::ParsePairs(Text()), (Pairs{{"x", "1"}, {"y", "2"}}));
    struct stat st;
    ASSERT_EQ(stat(F().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);

    Hash none;
    EXPECT_EQ(VLIBCFileSetKeys(F().c_str(), none.p, nullptr, nullptr), 0);
    EXPECT_EQ(velmtest::ParsePairs(Text()), (Pairs{{"x", "1"}, {"y", "2"}}));

    // With neither map the call is a bad parameter, unlike the empty map above, which is valid and
    // counts 0.
    EXPECT_EQ(VLIBCFileSetKeys(F().c_str(), nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(VLIBCErrGet(), 0x0D00);
    sb.Mkdir("/etc/dir");
    EXPECT_EQ(VLIBCFileSetKeys(sb.Path("/etc/dir").c_str(), none.p, nullptr, nullptr), -1);
    EXPECT_EQ(VLIBCErrGet(), 0x0900);
}

TEST_F(KvKeys, GetKeysTakesListedKeysFromTheirFirstLine)
{
    Put("# a=comment\na=1\nb = \"two\"\na=3\nc\td\nnosep\n");
    List wanted({"b", "a", "b", "missing"});
    Hash h({{"pre", "x"}});
    // The result is the size of the map afterwards: pre, which was there before, plus a and b. The
    // repeated b and the missing key add nothing. For a listed key the first line counts, so a is
    // 1 and not 3.
    EXPECT_EQ(VLIBCFileGetKeys(F().c_str(), wanted.p, &h.p, "="), 3);
    EXPECT_EQ(h.Pairs(), (Pairs{{"pre", "x"}, {"a", "1"}, {"b", "two"}}));
    EXPECT_EQ(wanted.Items(), (std::vector<std::string>{"b", "a", "b", "missing"}))
        << "the caller's list is not consumed";

    Hash all;
    // Without a list the later line wins, the opposite of the listed case. The comment and the two
    // lines without "=" give no key.
    EXPECT_EQ(VLIBCFileGetKeys(F().c_str(), nullptr, &all.p, "="), 2);
    EXPECT_EQ(all.Pairs(), (Pairs{{"a", "3"}, {"b", "two"}})) << "a later line replaces";

    Put("nameserver  10.0.0.1\n\tsearch lan \nlonely\n");
    Hash blanks;
    List empty;
    // The separator text is a set of characters, and a run of them counts as one separator. Blanks
    // around the line are dropped, "lonely" has no value and is skipped, and an empty list asks
    // for every key, as a null one does.
    EXPECT_EQ(VLIBCFileGetKeys(F().c_str(), empty.p, &blanks.p, " \t"), 2);
    EXPECT_EQ(blanks.Pairs(), (Pairs{{"nameserver", "10.0.0.1"}, {"search", "lan"}}));
    Hash none, onlyB;
    List emptyKey({""});
    EXPECT_EQ(VLIBCFileGetKeys(F().c_str(), emptyKey.p, &none.p, " \t"), 0)
        << "an empty text names the empty key, which no line has";
    List gaps;
    // Inserting at index 2 of an empty list leaves slots 0 and 1 without text, so a reader of the
    // list must expect null items.
    ASSERT_EQ(VLIBCSzListInsert(&gaps.p, 2, "search"), 2) << "two gaps before the item";
    EXPECT_EQ(VLIBCFileGetKeys(F().c_str(), gaps.p, &onlyB.p, " \t"), 1);
    EXPECT_EQ(onlyB.Pairs(), (Pairs{{"search", "lan"}})) << "a gap names no key";
    ASSERT_NE(VLIBCSzListRemove(gaps.p, 2), nullptr);
    ASSERT_EQ(gaps.p->nItem, 2) << "gaps only";
    Hash every;
    // The list still counts two items but names no key, so it has to act like the empty list;
    // testing nItem alone would return nothing.
    EXPECT_EQ(VLIBCFileGetKeys(F().c_str(), gaps.p, &every.p, " \t"), 2) << "gaps only: every key";

    EXPECT_EQ(VLIBCFileGetKeys(F().c_str(), nullptr, &all.p, nullptr), -1);
    EXPECT_EQ(VLIBCErrGet(), 0x0D00);
    EXPECT_EQ(VLIBCFileGetKeys(sb.Path("/missing").c_str(), nullptr, &all.p, "="), -1);
    EXPECT_EQ(VLIBCErrGet(), 0x0900);
}

TEST_F(KvKeys, GetKeysOfALongListCostsALookUpPerLine)
{
    // Thirty thousand listed keys in a file of as many (and their later lines): a scan of
    // the list per line of the file took minutes here.
    const int n = 30000;
    std::string text;
    std::vector<std::string> keys;
    for (int i = 0; i < n; i++) {
        text += "k" + std::to_string(i) + "=first" + std::to_string(i) + "\n";
        // The list runs opposite to the file: k0 is on the first line but near the end of the
        // list, so a scan from the front could not find the early keys quickly.
        keys.push_back("k" + std::to_string(n - 1 - i));
    }
    // Repeats each key with another value, which doubles the look-ups to 60000 and shows whether a
    // later line replaces the first.
    for (int i = 0; i < n; i++)
        text += "k" + std::to_string(i) + "=later\n";
    Put(text);
    keys.push_back("k7");
    keys.push_back("absent");
    List wanted(keys);
    EXPECT_EQ(velmtest::WithinSeconds(20,
                                      [&] {
                                          Hash h;
                                          // The second k7 and the absent key must not change the
                                          // count, which stays at n.
                                          if (VLIBCFileGetKeys(F().c_str(), wanted.p, &h.p, "=") != n)
                                              return false;
                                          Pairs got = h.Pairs();
                                          for (int i = 0; i < n; i++) {
                                              auto it = got.find("k" + std::to_string(i));
                                              if (it == got.end() || it->second != "first" + std::to_string(i))
                                                  return false;
                                          }
                                          return true;
                                      }),
              "");
}

TEST_F(KvKeys, GetPairReadsEveryKeyIgnoringSections)
{
    Put("a = \" x y \" \n#c=1\n;d=1\nnoeq\n[sec]\nb=2=3\n= bad\na=last\n");
    Hash h;
    // Two keys remain: a, whose last line wins, and b, split at its first "=" so that the value is
    // "2=3". The comments, the section line, the line without "=" and the one with an empty key
    // give nothing.
    EXPECT_EQ(VLIBCFileGetPair(F().c_str(), &h.p), 2);
    EXPECT_EQ(h.Pairs(), (Pairs{{"a", "last"}, {"b", "2=3"}}));
    // The quotes go but the blanks inside them stay, which is how a value keeps leading or
    // trailing blanks.
    Put("a=\" x y \"\n");
    Hash q;
    EXPECT_EQ(VLIBCFileGetPair(F().c_str(), &q.p), 1);
    EXPECT_EQ(q.Pairs(), (Pairs{{"a", " x y "}}));
    EXPECT_EQ(VLIBCFileGetPair(sb.Path("/missing").c_str(), &h.p), -1);
    EXPECT_EQ(VLIBCErrGet(), 0x0900);
    EXPECT_EQ(VLIBCFileGetPair(F().c_str(), nullptr), -1);
    EXPECT_EQ(VLIBCErrGet(), 0x0D00);
}

// A key or value the readers would read as more keys (a line break, an '=' in the key) is
// refused before anything is written.
TEST_F(KvKeys, SetKeysRefusesWhatWouldPlantFurtherKeys)
{
    // Written as they are, k with "v\nevil=1" would become the two lines "k=v" and "evil=1", and
    // the key "k=evil" would read back as k with the value "evil=v".
    const struct {
        const char *key, *value;
    } cases[] = {{"k\nevil", "v"}, {"k", "v\nevil=1"}, {"k", "v\revil=1"}, {"k=evil", "v"}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.key) + " " + c.value);
        Put("a=1\n");
        // The sound key b goes along with the bad one, so the unchanged text shows that the call
        // is refused as a whole.
        Hash set({{"b", "2"}, {c.key, c.value}});
        EXPECT_EQ(VLIBCFileSetKeys(F().c_str(), set.p, nullptr, nullptr), -1);
        EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
        EXPECT_EQ(Text(), "a=1\n");
    }
}

// A folder or a FIFO at the name is no file without keys or lines: the readers of many keys
// and of lines fail at once (a folder was read as an empty file, a FIFO waited for a writer).
TEST_F(KvKeys, ReadersFailOnWhatIsNoFileWithoutWaiting)
{
    // Lambdas without captures convert to plain function pointers, which gives the four readers
    // one signature although their own parameters differ.
    const struct {
        const char *what;
        int (*read)(const char *);
    } readers[] = {
        {"GetKeys",
         [](const char *f) {
             Hash h;
             return VLIBCFileGetKeys(f, nullptr, &h.p, "=");
         }},
        {"GetPair",
         [](const char *f) {
             Hash h;
             return VLIBCFileGetPair(f, &h.p);
         }},
        {"GetLine",
         [](const char *f) {
             char buf[64];
             return VLIBCFileGetLine(f, "x", buf, sizeof(buf), 0);
         }},
        {"ReadLines",
         [](const char *f) {
             List l;
             return VLIBCFileReadLines(f, &l.p);
         }},
    };
    sb.Mkdir("/etc/folder");
    // Nobody opens the FIFO for writing, so a reader that used a plain blocking open would hang
    // until the time limit.
    ASSERT_EQ(mkfifo(sb.Path("/etc/fifo").c_str(), 0600), 0);
    for (const auto &r : readers) {
        for (const char *name : {"/etc/folder", "/etc/fifo"}) {
            SCOPED_TRACE(std::string(r.what) + " of " + name);
            const std::string path = sb.Path(name);
            // The error code is compared inside the timed call, right after the read, so it
            // belongs to that failure and not to an earlier round.
            EXPECT_EQ(velmtest::WithinSeconds(
                          5, [&] { return r.read(path.c_str()) == -1 && VLIBCErrGet() == VLIB_ERR_OPEN; }),
                      "");
        }
    }
}
