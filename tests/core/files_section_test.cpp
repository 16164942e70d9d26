/*
 * Checks the readers and writers of configuration files made of [name] headers with key=value
 * lines under them. A test puts an exact text into a sandbox file, calls the library on it, and
 * compares the return value, the code from VLIBCErrGet and, after a writer, the bytes left on
 * disk. The fixture holds the sandbox and the path, so a test can replace the text with Put as
 * often as it needs. One rule runs through readers and writers alike: a line that opens a bracket
 * without closing it is no header, yet it ends the body before it.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "files_maps.hpp"
#include "files_fork.hpp"
#include "sandbox.hpp"
#include "sized_mount.hpp"
#include "vlib/error.h"
#include "vlib/sectfile.h"
#include "vlib/sections.hpp"

using velmtest::Hash;
using velmtest::List;
using velmtest::LogCapture;
using velmtest::Sandbox;

namespace {

class SectFile : public ::testing::Test {
protected:
    void SetUp() override { sb.Mkdir("/etc"); }
    std::string F() { return sb.Path("/etc/s.conf"); }
    void Put(const std::string &text, int mode = 0644) { sb.Write("/etc/s.conf", text, mode); }
    std::string Text() { return sb.Read("/etc/s.conf"); }
    Sandbox sb;
};

}  // namespace

// The last closing bracket ends the name, and only blanks or a line end may follow it: "[a]b]"
// names "a]b", while "[share] ]" does not match "share". Names compare exactly, with case and
// inner blanks kept. The two calls differ on "[]", which matches the empty name but is no header.
TEST(SectionHeader, RecognisesHeadersAndMatchesNamesExactly)
{
    struct {
        const char *line, *name;
        int header, match;
    } cases[] = {
        {"[share]\n", "share", 1, 1},
        {"[share] \t\r\n", "share", 1, 1},
        {"[ share ]\n", " share ", 1, 1},
        {"[ share ]\n", "share", 1, 0},
        {"[Share]\n", "share", 1, 0},
        {"[]\n", "", 0, 1},
        {"[share\n", "share", 0, 0},
        {"x[share]\n", "share", 0, 0},
        {"[share]x\n", "share", 0, 0},
        {"[share] ]\n", "share", 1, 0},
        {"[a]b]\n", "a]b", 1, 1},
    };
    for (auto &c : cases) {
        int len = (int)strlen(c.line);
        EXPECT_EQ(VLIBCFileIsSection(c.line, len), c.header) << c.line;
        EXPECT_EQ(VLIBCFileMatchSection(c.line, len, c.name), c.match) << c.line;
    }
    EXPECT_EQ(VLIBCFileIsSection(nullptr, 3), 0);
    EXPECT_EQ(VLIBCFileMatchSection(nullptr, 3, "a"), -1);
    EXPECT_EQ(VLIBCErrGet(), 0x0D00);
    EXPECT_EQ(VLIBCFileMatchSection("[a]", 3, nullptr), -1);
}

TEST_F(SectFile, EnumListsEverySectionInFileOrder)
{
    // Three lines count as headers: "[broken" never closes and " [indented]" does not start in the
    // first column. The result is 4 because it is the length of the list, "before" included, and a
    // repeated name is listed each time.
    Put("top=1\n[a]\nk=v\n[b c]  \r\n[broken\n [indented]\n[a]\n");
    List list({"before"});
    EXPECT_EQ(VLIBCFileEnumSection(F().c_str(), &list.p), 4);
    EXPECT_EQ(list.Items(), (std::vector<std::string>{"before", "a", "b c", "a"}));

    // The brackets and the line feed add 3 bytes, so 1021 letters make a line of 1024 bytes, which
    // fails, and 1020 make 1023, which passes. The later result of 1 also shows that the failed
    // call left nothing in longList.
    Put("[" + std::string(1021, 'n') + "]\n");
    List longList;
    EXPECT_EQ(VLIBCFileEnumSection(F().c_str(), &longList.p), -1) << "1024 bytes with its line end";
    Put("[" + std::string(1020, 'n') + "]\n");
    EXPECT_EQ(VLIBCFileEnumSection(F().c_str(), &longList.p), 1);
    EXPECT_EQ(VLIBCFileEnumSection(sb.Path("/missing").c_str(), &list.p), -1);
    EXPECT_EQ(VLIBCErrGet(), 0x0900);
    EXPECT_EQ(VLIBCFileEnumSection(F().c_str(), nullptr), -1);
    EXPECT_EQ(VLIBCErrGet(), 0x0D00);
}

// A header line holding a NUL byte names no section that a look-up can find, so the
// listing leaves it out too.
TEST_F(SectFile, EnumLeavesOutHeadersHoldingANulByte)
{
    // The length is given because a string built from the bare literal would stop at the first NUL
    // byte. The four lines take 6 + 4 + 5 + 4 = 19 bytes.
    Put(std::string("[]\0x]\nk=1\n[a]\0\n[b]\n", 19));
    List list;
    EXPECT_EQ(VLIBCFileEnumSection(F().c_str(), &list.p), 1);
    EXPECT_EQ(list.Items(), (std::vector<std::string>{"b"}));
    Hash hash;
    EXPECT_EQ(VLIBCFileGetSection(F().c_str(), "", &hash.p), 0);
    EXPECT_EQ(VLIBCFileGetSection(F().c_str(), "a", &hash.p), 0);
}

TEST_F(SectFile, GetReadsTheFirstSectionUpToTheNextBracketLine)
{
    // The body runs from the first [share] to "[broken", so after=1 and the second [share] are not
    // read. Inside it, comment lines, the line without "=" and the line with an empty key are
    // passed over.
    Put("k=outside\n"
        "[share]\n"
        "  path = \"/volume1/a b\" \n"
        "# note=not a key\n"
        "; other=not either\n"
        "no equals here\n"
        "= empty key\n"
        "comment=a=b\n"
        "path=/later\n"
        "[broken\n"
        "after=1\n"
        "[share]\n"
        "second=1\n");
    Hash h({{"pre", "x"}});
    EXPECT_EQ(VLIBCFileGetSection(F().c_str(), "share", &h.p), 3);
    // The pair already in the hash stays, the later path replaces the quoted one, and
    // "comment=a=b" is split at its first "=", which leaves "a=b" as the value.
    EXPECT_EQ(h.Pairs(), (std::map<std::string, std::string>{
                             {"pre", "x"}, {"path", "/later"}, {"comment", "a=b"}}));
    Hash none;
    EXPECT_EQ(VLIBCFileGetSection(F().c_str(), "nosuch", &none.p), 0);
    EXPECT_EQ(VLIBCFileGetSection(sb.Path("/missing").c_str(), "share", &none.p), -1);
    EXPECT_EQ(VLIBCErrGet(), 0x0900);
}

// The one-pass reader of every section gives each name what a look-up of that name gives.
TEST_F(SectFile, ReadAllGivesEveryNameWhatGetGivesIt)
{
    const char text[] = "k=outside\n[a]\nx=1\n# c=2\n[broken\nafter=1\n[b] \t\r\n  y = \"2\" \n"
                        "[a]\nx=again\n[a]b]\nz=3\n[a] ]\nw=4\n [c]\nv=5\n[]\0x]\nn=6\n[empty]\n[d]\nq=7";
    Put(std::string(text, sizeof(text) - 1));
    std::map<std::string, vlib::HashHolder> all;
    ASSERT_EQ(vlib::FileSectionsRead(F().c_str(), 512, all), 0);
    std::vector<std::string> names;
    for (const auto &entry : all)
        names.push_back(entry.first);
    // The map sorts by name, so "a] " comes before "a]b", a blank being lower than a letter. The
    // empty section has an entry too, while "[broken", the indented " [c]" and the header with the
    // NUL byte have none.
    EXPECT_EQ(names, (std::vector<std::string>{"a", "a] ", "a]b", "b", "d", "empty"}));
    for (const std::string &name : names) {
        Hash one;
        ASSERT_GE(VLIBCFileGetSection(F().c_str(), name.c_str(), &one.p), 0) << name;
        EXPECT_EQ(velmtest::PairsOf(all.at(name).p), one.Pairs()) << name;
    }
    // Comparing the two readers would not notice if both merged repeated sections, so this answer
    // is written out: the first [a] alone, without x=again, and without after=1, which stands
    // behind "[broken".
    EXPECT_EQ(velmtest::PairsOf(all.at("a").p), (std::map<std::string, std::string>{{"x", "1"}}));

    std::map<std::string, vlib::HashHolder> none;
    EXPECT_EQ(vlib::FileSectionsRead(sb.Path("/missing").c_str(), 512, none), -1);
    EXPECT_EQ(VLIBCErrGet(), 0x0900);
    EXPECT_TRUE(none.empty());
}

TEST_F(SectFile, GetValueCopiesOneValueAndNamesWhatIsMissing)
{
    Put("[s]\nname=abcdefgh\n[empty]\n");
    char buf[16];
    ASSERT_EQ(VLIBCFileGetSectionValue(F().c_str(), "s", "name", buf, sizeof(buf)), 0);
    EXPECT_STREQ(buf, "abcdefgh");
    // Four bytes hold three characters and the terminator, so "abcdefgh" comes back as "abc" with
    // the same result 0 as a whole value.
    ASSERT_EQ(VLIBCFileGetSectionValue(F().c_str(), "s", "name", buf, 4), 0);
    EXPECT_STREQ(buf, "abc") << "cut silently";
    // A section that stands but is empty gives the same code as one that is missing. The code for
    // a missing key comes back when the section has other settings.
    struct {
        const char *section, *key;
        int code;
    } missing[] = {{"nosuch", "name", 0x2200}, {"empty", "name", 0x2200}, {"s", "nokey", 0x2000}};
    for (auto &m : missing) {
        EXPECT_EQ(VLIBCFileGetSectionValue(F().c_str(), m.section, m.key, buf, sizeof(buf)), -1);
        EXPECT_EQ(VLIBCErrGet(), m.code) << m.section << "/" << m.key;
    }
    LogCapture cap;
    EXPECT_EQ(VLIBCFileGetSectionValue(F().c_str(), "s", "name", buf, 0), -1);
    EXPECT_TRUE(cap.Contains("Invaild Argument (0 < cbValue)=[0]")) << cap.All();
}

TEST_F(SectFile, AddAppendsANewSectionOnlyOnce)
{
    Hash body({{"path", "/volume1/x"}});
    std::string fresh = sb.Path("/etc/new.conf");
    // Add puts a line feed before the header unless the file already ends in one. A new file
    // therefore starts with an empty line, and the unfinished "k=1" further down is closed before
    // "[b]".
    EXPECT_EQ(VLIBCFileAddSection(fresh.c_str(), "x", body.p, "\t%s=%s\n"), 1);
    EXPECT_EQ(sb.Read("/etc/new.conf"), "\n[x]\n\tpath=/volume1/x\n");
    EXPECT_EQ(VLIBCFileAddSection(fresh.c_str(), "x", body.p, nullptr), 0);
    EXPECT_EQ(sb.Read("/etc/new.conf"), "\n[x]\n\tpath=/volume1/x\n");

    Put("[a]\nk=1");
    EXPECT_EQ(VLIBCFileAddSection(F().c_str(), "b", body.p, nullptr), 1);
    EXPECT_EQ(Text(), "[a]\nk=1\n[b]\npath=/volume1/x\n");
    EXPECT_EQ(VLIBCFileAddSection(F().c_str(), "b", nullptr, nullptr), -1);
    EXPECT_EQ(VLIBCErrGet(), 0x0D00);
}

// An append that the file system cannot hold whole is cut back: no half section stays,
// and a file the call made is gone again.
TEST_F(SectFile, AddThatRunsOutOfRoomLeavesTheFileAsItWas)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "tmpfs mounts need the superuser";
    bool mounted = false;
    bool sized = velmtest::MountSizedTmpfs(sb.Path("/etc"), 64, &mounted);
    // The destructor also runs when an ASSERT returns early, which is why this stands before the
    // check of sized. As a local it is destroyed before the fixture's sandbox, so the mount is
    // taken away before the directory it covers.
    struct Unmount {
        std::string dir;
        bool on;
        ~Unmount()
        {
            if (on)
                umount2(dir.c_str(), MNT_DETACH);
        }
    } unmount{sb.Path("/etc"), mounted};
    ASSERT_TRUE(sized);
    // The file's last page is nearly full; the rest of the room goes to a filler.
    const std::string before = "[a]\nk=1\n#" + std::string(4096 - 10, '-') + "\n";
    // The text is 9 + 4086 + 1 = 4096 bytes long, so with pages of that size even one more byte
    // needs a new page.
    Put(before);
    int fd = open(sb.Path("/etc/filler").c_str(), O_WRONLY | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    while (write(fd, "f", 1) > 0) {
    }
    close(fd);
    Hash body({{"path", std::string(3000, 'p')}});
    EXPECT_EQ(VLIBCFileAddSection(F().c_str(), "b", body.p, nullptr), -1);
    EXPECT_EQ(Text(), before);
    EXPECT_EQ(VLIBCFileAddSection(sb.Path("/etc/new.conf").c_str(), "b", body.p, nullptr), -1);
    EXPECT_FALSE(sb.Exists("/etc/new.conf"));
}

TEST_F(SectFile, RefusedFormatChangesNothing)
{
    Hash body({{"k", "v"}});
    // A usable format puts key, "=" and value on one line and ends it with a line feed. These five
    // lack the "=", lack the line feed, have the "=" before the key, break the line before the
    // "=", or have no conversions.
    const char *bad[] = {"%s %s\n", "%s=%s", "=%s%s\n", "%s\n=%s", "no conversions\n"};
    for (const char *fmt : bad) {
        SCOPED_TRACE(fmt);
        // The text has no last line feed, so Add would have to write one before its header. A
        // format checked only after that would show up as a changed file.
        Put("[a]\nk=1");
        EXPECT_EQ(VLIBCFileAddSection(F().c_str(), "b", body.p, fmt), -1);
        EXPECT_EQ(VLIBCErrGet(), 0x4000);
        EXPECT_EQ(Text(), "[a]\nk=1") << "no line feed written before the refusal";
        EXPECT_EQ(VLIBCFileSetSection(F().c_str(), "a", nullptr, body.p, fmt), -1);
        EXPECT_EQ(VLIBCErrGet(), 0x4000);
        EXPECT_EQ(Text(), "[a]\nk=1");
        EXPECT_EQ(VLIBCFileAddSection(sb.Path("/etc/none").c_str(), "b", body.p, fmt), -1);
        EXPECT_FALSE(sb.Exists("/etc/none"));
    }
}

/* A name, key or value that would not read back as one line of its own (it would add a
 * line, a section, or be a comment) is refused by every writer; the file stays. */
TEST_F(SectFile, WritersRefuseWhatWouldNotReadBackAsOneSetting)
{
    // The name is the section to add in the first call and the new name for [a] in the second, so
    // one table tries both writers.
    const struct {
        const char *name, *key, *value;
    } cases[] = {
        {"b", "k", "v\n[evil]\nx=1"}, {"b", "k", "v\r"},   {"b", "k\nx", "v"}, {"b", "k=x", "v"},
        {"b", "", "v"},                {"b", "#k", "v"},     {"b", ";k", "v"},   {"b", "[k", "v"},
        {"b]\n[c", "k", "v"},           {"b\r", "k", "v"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.name) + "|" + c.key + "|" + c.value);
        Put("[a]\nk=1\n");
        Hash body({{c.key, c.value}});
        VLIBCErrSet(0);
        EXPECT_EQ(VLIBCFileAddSection(F().c_str(), c.name, body.p, nullptr), -1);
        EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
        EXPECT_EQ(VLIBCFileSetSection(F().c_str(), "a", c.name, body.p, nullptr), -1);
        EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
        EXPECT_EQ(Text(), "[a]\nk=1\n");
    }
    Put("[a]\nk=1\n");
    EXPECT_EQ(VLIBCFileSetSectionValue(F().c_str(), "a", "k", "2\n[b]", "%s=%s\n"), -1);
    EXPECT_EQ(Text(), "[a]\nk=1\n");
}

TEST_F(SectFile, SetReplacesTheBodyKeepsCommentsAndLeavesTheRestByteForByte)
{
    // The odd blanks and the "\r\n" line end would not survive a writer that parsed the whole file
    // and printed it anew.
    const std::string head = "; top comment\nglobal = 1\n";
    const std::string tail = "[other]\n  odd   spacing =  kept\r\n";
    Put(head + "[a]\nold=1\n# about a\nold2=2\n" + tail, 0600);
    Hash body({{"x", "1"}, {"y", "2"}});
    ASSERT_EQ(VLIBCFileSetSection(F().c_str(), "a", "renamed", body.p, "    %s=%s\n"), 1);
    std::string text = Text();
    ASSERT_EQ(text.compare(0, head.size(), head), 0) << text;
    ASSERT_GE(text.size(), head.size() + tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail) << text;
    // What remains between head and tail is the rewritten section. Its settings are searched for
    // one by one, so no order of x and y is demanded, but the kept comment, 10 bytes with its line
    // feed, must come last.
    std::string middle = text.substr(head.size(), text.size() - head.size() - tail.size());
    EXPECT_EQ(middle.rfind("[renamed]\n", 0), 0u) << middle;
    EXPECT_NE(middle.find("    x=1\n"), std::string::npos);
    EXPECT_NE(middle.find("    y=2\n"), std::string::npos);
    EXPECT_EQ(middle.substr(middle.size() - 10), "# about a\n") << "old comments follow the body";
    EXPECT_EQ(middle.find("old"), std::string::npos);
    struct stat st;
    ASSERT_EQ(stat(F().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(sb.List("/etc"), std::vector<std::string>{"s.conf"});

    std::string before = Text();
    // After the rename no section "a" is left, which gives 0 and a code. The result -1 is kept for
    // a null hash or a missing file.
    EXPECT_EQ(VLIBCFileSetSection(F().c_str(), "a", nullptr, body.p, nullptr), 0);
    EXPECT_EQ(VLIBCErrGet(), 0x2000);
    EXPECT_EQ(Text(), before);
    EXPECT_EQ(VLIBCFileSetSection(F().c_str(), "renamed", nullptr, nullptr, nullptr), -1);
    EXPECT_EQ(VLIBCErrGet(), 0x0D00);
    EXPECT_EQ(VLIBCFileSetSection(sb.Path("/missing").c_str(), "a", nullptr, body.p, nullptr), -1);
    EXPECT_EQ(VLIBCErrGet(), 0x0900);
}

TEST_F(SectFile, RewriteEndsTheBodyWhereReadersEndIt)
{
    // A rewrite that went on to the next true header would take z=2 along with k=1, although a
    // reader does not count z=2 as part of [a].
    Put("[a]\nk=1\n[broken\nz=2\n");
    Hash body({{"k", "9"}});
    ASSERT_EQ(VLIBCFileSetSection(F().c_str(), "a", nullptr, body.p, nullptr), 1);
    EXPECT_EQ(Text(), "[a]\nk=9\n[broken\nz=2\n");
}

TEST_F(SectFile, RemoveDropsHeaderAndBodyButKeepsComments)
{
    // The comment outlives its section and so ends up under [a], the section before it.
    Put("[a]\nk=1\n[b]\nx=1\n; keep me\ny=2\n[c]\nz=3\n");
    ASSERT_EQ(VLIBCFileRemoveSection(F().c_str(), "b"), 1);
    EXPECT_EQ(Text(), "[a]\nk=1\n; keep me\n[c]\nz=3\n");
    EXPECT_EQ(VLIBCFileRemoveSection(F().c_str(), "b"), 0);
    EXPECT_EQ(VLIBCErrGet(), 0x2000);
}

TEST_F(SectFile, SetValueRewritesTheSectionWithoutCopyingCommentsAgain)
{
    Put("[s]\n# default=keep\nname=a\nsize=1\n[t]\nq=1\n");
    // Three rounds are made because a comment copied once too often would pile up with each
    // rewrite.
    for (const char *v : {"b", "c", "d"})
        ASSERT_EQ(VLIBCFileSetSectionValue(F().c_str(), "s", "name", v, "%s=%s\n"), 0);
    std::string text = Text();
    EXPECT_EQ(text.find("# default=keep"), text.rfind("# default=keep")) << text;
    EXPECT_EQ(("\n" + text).find("\ndefault=keep\n"), std::string::npos)
        << "the comment became a setting: " << text;
    char buf[8];
    ASSERT_EQ(VLIBCFileGetSectionValue(F().c_str(), "s", "name", buf, sizeof(buf)), 0);
    EXPECT_STREQ(buf, "d");
    ASSERT_EQ(VLIBCFileGetSectionValue(F().c_str(), "s", "size", buf, sizeof(buf)), 0);
    EXPECT_STREQ(buf, "1");
    EXPECT_EQ(text.substr(text.size() - 8), "[t]\nq=1\n") << "the next section is untouched";

    // A missing section is -1 for this writer, where VLIBCFileSetSection returns 0. It also
    // insists on a format, while the section writers take a null one and write plain "key=value"
    // lines.
    EXPECT_EQ(VLIBCFileSetSectionValue(F().c_str(), "nosuch", "k", "v", "%s=%s\n"), -1);
    LogCapture cap;
    EXPECT_EQ(VLIBCFileSetSectionValue(F().c_str(), "s", "k", "v", nullptr), -1);
    EXPECT_EQ(VLIBCErrGet(), 0x0D00);
    EXPECT_TRUE(cap.Contains("Invaild Argument (NULL != szFormat)=[0]")) << cap.All();
}

// Two sections of one name: a writer that acts by name changes the first one only, the
// one readers answer from, and leaves every other byte of the file; a removal takes both,
// so that the name no longer answers.
TEST_F(SectFile, DuplicateSectionsKeepTheirOwnBodiesThroughEveryWriter)
{
    // Only the first [s] has a comment and only the second has passwd, so the result shows whose
    // lines went into a rewrite.
    const std::string head = "top=1\n";
    const std::string second = "[t]\nk=1\n[s]\nuser=second\npasswd=pw2\n";
    const std::string file = head + "[s]\nuser=first\n# about s\n" + second;
    Hash one({{"x", "1"}});
    struct Case {
        const char *writer;
        int (*run)(const char *szFile, const VLIB_SZHASH *pHash);
        int result;
        std::string after;
    } cases[] = {
        {"set value",
         [](const char *f, const VLIB_SZHASH *) {
             // The rewritten body holds the user line alone: passwd, which only the second [s]
             // has, must not be carried into the first.
             return VLIBCFileSetSectionValue(f, "s", "user", "new", "%s=%s\n");
         },
         0, head + "[s]\nuser=new\n# about s\n" + second},
        {"set section",
         [](const char *f, const VLIB_SZHASH *h) {
             return VLIBCFileSetSection(f, "s", nullptr, h, nullptr);
         },
         1, head + "[s]\nx=1\n# about s\n" + second},
        {"set section under a new name",
         [](const char *f, const VLIB_SZHASH *h) {
             return VLIBCFileSetSection(f, "s", "r", h, nullptr);
         },
         1, head + "[r]\nx=1\n# about s\n" + second},
        {"modify",
         [](const char *f, const VLIB_SZHASH *h) {
             return VLIBCFileModifySection(f, "s", nullptr, h, VLIB_SECTION_REPLACE, "\t%s=%s\n");
         },
         1, head + "[s]\n\tx=1\n# about s\n" + second},
        {"add",
         [](const char *f, const VLIB_SZHASH *h) {
             return VLIBCFileAddSection(f, "s", h, nullptr);
         },
         0, file},
        {"remove",
         [](const char *f, const VLIB_SZHASH *) { return VLIBCFileRemoveSection(f, "s"); }, 1,
         head + "# about s\n[t]\nk=1\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.writer);
        Put(file);
        EXPECT_EQ(c.run(F().c_str(), one.p), c.result);
        EXPECT_EQ(Text(), c.after);
    }
    // The second section still answers for its own keys once the first is renamed away.
    Put(file);
    ASSERT_EQ(VLIBCFileSetSection(F().c_str(), "s", "r", one.p, nullptr), 1);
    char buf[16];
    ASSERT_EQ(VLIBCFileGetSectionValue(F().c_str(), "s", "passwd", buf, sizeof(buf)), 0);
    EXPECT_STREQ(buf, "pw2");
}

// A folder at the name is a directory given where a file is expected (0x0900), never a file
// without sections; a FIFO is refused at once, never waited on for a writer.
TEST_F(SectFile, ReadersFailOnAFileThatCannotBeRead)
{
    sb.Mkdir("/etc/s.conf");
    List list;
    EXPECT_EQ(VLIBCFileEnumSection(F().c_str(), &list.p), -1);
    EXPECT_EQ(VLIBCErrGet(), 0x0900);
    Hash hash;
    EXPECT_EQ(VLIBCFileGetSection(F().c_str(), "s", &hash.p), -1);
    EXPECT_EQ(VLIBCErrGet(), 0x0900);
    const std::string fifo = sb.Path("/etc/fifo.conf");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // Opening a FIFO for reading normally blocks until a writer comes, so the calls are given five
    // seconds. The last one is a writer, which has to read the file before it can change it.
    EXPECT_EQ(velmtest::WithinSeconds(5, [&] {
                  char value[16];
                  return VLIBCFileEnumSection(fifo.c_str(), &list.p) == -1 &&
                         VLIBCFileGetSection(fifo.c_str(), "s", &hash.p) == -1 &&
                         VLIBCFileGetSectionValue(fifo.c_str(), "s", "k", value, sizeof(value)) == -1 &&
                         VLIBCFileSetSectionValue(fifo.c_str(), "s", "k", "v", "%s=%s\n") == -1;
              }),
              "");
}

// Appending writers treat a link as the rewriters do: the link is replaced by the file
// with the change, its target keeps its bytes, so a file changed by several writers ends
// changed once, whole.
TEST_F(SectFile, AppendsToALinkReplaceItAsRewritesDo)
{
    const std::string target = "[a]\nk=1\n";
    sb.Write("/etc/target.conf", target, 0640);
    ASSERT_EQ(symlink("target.conf", F().c_str()), 0);
    Hash body({{"k", "2"}});
    ASSERT_EQ(VLIBCFileAddSection(F().c_str(), "b", body.p, nullptr), 1);
    EXPECT_EQ(sb.Read("/etc/target.conf"), target);
    struct stat st;
    // lstat looks at the name itself. stat would follow a link still standing there and report a
    // regular file in either case.
    ASSERT_EQ(lstat(F().c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0640u) << "the mode of the file it stood for";
    EXPECT_EQ(Text(), target + "[b]\nk=2\n");
    EXPECT_EQ(VLIBCFileAddSection(F().c_str(), "b", body.p, nullptr), 0);

    unlink(F().c_str());
    ASSERT_EQ(symlink("target.conf", F().c_str()), 0);
    // The target, read through the link, already has [a], so Add finds the name taken and must
    // leave the link in place.
    EXPECT_EQ(VLIBCFileAddSection(F().c_str(), "a", body.p, nullptr), 0);
    EXPECT_TRUE(std::filesystem::is_symlink(F())) << "nothing to add, nothing written";
    unlink(F().c_str());
    // Add makes a file for a name that does not exist, but a link that leads nowhere is a failure.
    ASSERT_EQ(symlink("gone.conf", F().c_str()), 0);
    EXPECT_EQ(VLIBCFileAddSection(F().c_str(), "b", body.p, nullptr), -1);
    EXPECT_FALSE(sb.Exists("/etc/gone.conf")) << "a dangling link makes no file";
}
