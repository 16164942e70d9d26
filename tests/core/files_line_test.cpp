/*
 * Pins down the calls that match, fetch, replace, delete and insert single lines of a text file,
 * and those that read a file or a directory into a list. The line tests write a small file in a
 * Sandbox, make a call, then compare the return value, the code from VLIBCErrGet and the bytes
 * left on disk. For the get, set and add calls, -1 is a failure, while 0 with code 0x2000 means
 * that no line matched. The flag bits are shared: 0x1 takes the last match, 0x2 and 0x4 tie the
 * pattern to the start or end, 0x200 inserts after, 0x400 ignores case.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "planted.hpp"
#include "sandbox.hpp"
#include "sized_mount.hpp"
#include "vlib/error.h"
#include "vlib/fileutil.h"
#include "vlib/linefile.h"
#include "vlib/sectfile.h"
#include "vlib/szhash.h"
#include "vlib/szlist.h"

using velmtest::Sandbox;

namespace {

// Lets a unique_ptr give a list back through the library's own free call, so that an assertion
// that returns early does not leak it.
struct ListFree {
    void operator()(VLIB_SZLIST *p) const { VLIBCSzListFree(p); }
};

// Copies the entries into strings of their own, so the result stays usable after the list is
// freed.
std::vector<std::string> Items(const VLIB_SZLIST *list)
{
    std::vector<std::string> out;
    for (int i = 0; i < list->nItem; ++i)
        out.emplace_back(VLIBCSzListGet(list, i));
    return out;
}

// Gives each test its own sandbox with one file at /etc/f: Put writes it, F names it for the
// library and Text reads it back.
class LineFile : public ::testing::Test {
protected:
    std::string F() { return sb.Path("/etc/f"); }
    void Put(const std::string &text, int mode = 0644) { sb.Write("/etc/f", text, mode); }
    std::string Text() { return sb.Read("/etc/f"); }
    Sandbox sb;
};

}  // namespace

// The expected value is 1 for a match and 0 for none. With 0x4 the line end does not count, so
// "sda1" ends "mount /dev/sda1\n", but a space before the line end spoils the match. With 0x6 one
// of the two places is enough: "sda1 x" matches by its start. A line starting with # or ; is a
// comment and does not match, even for the empty pattern. Under 0x400 the folding goes beyond
// ASCII: ß equals SS and É equals é.
TEST(LineMatch, FlagsChooseWhereThePatternMustStand)
{
    struct {
        const char *line, *pattern;
        int flags, expect;
    } cases[] = {
        {"mount /dev/sda1\n", "/dev/sda1", 0x0, 1},
        {"mount /dev/sda1\n", "mount", 0x2, 1},
        {"mount /dev/sda1\n", "/dev", 0x2, 0},
        {"a b a\n", "a", 0x2, 1},
        {"x a\n", "a", 0x2, 0},
        {"anything\n", "", 0x2, 1},
        {"mount /dev/sda1\n", "sda1", 0x4, 1},
        {"mount /dev/sda1", "sda1", 0x4, 1},
        {"mount /dev/sda1 \n", "sda1", 0x4, 0},
        {"da\n", "sda1", 0x4, 0},
        {"sda1 x\n", "sda1", 0x6, 1},
        {"mount\n", "\n", 0x0, 1},
        {"#mount /dev/sda1\n", "mount", 0x0, 0},
        {";mount\n", "mount", 0x2, 0},
        {"#mount\n", "", 0x400, 0},
        {"Mount /DEV/sda1\n", "mount /dev/SDA1", 0x400, 1},
        {"Mount /DEV/sda1\n", "mount /dev/SDA1", 0x0, 0},
        {"share=Grüße\n", "GRÜSSE", 0x404, 1},
        {"ÉCOLE\n", "école", 0x402, 1},
    };
    for (auto &c : cases)
        EXPECT_EQ(VLIBCFileLineMatch(c.line, c.pattern, c.flags), c.expect)
            << "[" << c.line << "] [" << c.pattern << "] " << std::hex << c.flags;
    // Bad arguments return 0, just as a line that does not match, so only the error code tells the
    // two apart.
    EXPECT_EQ(VLIBCFileLineMatch(nullptr, "a", 0), 0);
    EXPECT_EQ(VLIBCErrGet(), 0x0D00);
    // Cleared so that the 0x0D00 read below can only come from the call with negative flags.
    VLIBCErrSet(0);
    EXPECT_EQ(VLIBCFileLineMatch("a", "a", -1), 0);
    EXPECT_EQ(VLIBCErrGet(), 0x0D00);
}

TEST_F(LineFile, GetLineCopiesTheChosenLineWithoutItsLineEnd)
{
    // The first line is a comment that contains the pattern, so the search has to pass over it and
    // take the second line.
    Put("# host one\nhost one\nhost two\nhosts\n");
    char buf[32];
    // The result counts the closing NUL: "host one" has 8 characters and gives 9, "hosts" has 5
    // and gives 6.
    EXPECT_EQ(VLIBCFileGetLine(F().c_str(), "host", buf, sizeof(buf), 0), 9);
    EXPECT_STREQ(buf, "host one");
    EXPECT_EQ(VLIBCFileGetLine(F().c_str(), "host", buf, sizeof(buf), 0x1), 6);
    EXPECT_STREQ(buf, "hosts");
    EXPECT_EQ(VLIBCFileGetLine(F().c_str(), "hosts", buf, 6, 0), 6) << "fits exactly";

    // Filled with x so that the zero bytes found afterwards must have been written by the failing
    // call. Five bytes are one too few for "hosts" and its NUL.
    memset(buf, 'x', sizeof(buf));
    EXPECT_EQ(VLIBCFileGetLine(F().c_str(), "hosts", buf, 5, 0), -1);
    EXPECT_EQ(VLIBCErrGet(), 0x0100);
    EXPECT_EQ(std::string(buf, 5), std::string(5, '\0')) << "the buffer is cleared";

    EXPECT_EQ(VLIBCFileGetLine(F().c_str(), "none", buf, sizeof(buf), 0), 0);
    EXPECT_EQ(VLIBCErrGet(), 0x2000);
    struct {
        const char *file, *pattern;
        char *buf;
        // The first five rows are refused for their arguments with 0x0D00, which differs from the
        // 0x0900 that the last row gets for a file that cannot be opened.
        int cb, flags, code;
    } bad[] = {
        {nullptr, "a", buf, 8, 0, 0x0D00},      {"x", nullptr, buf, 8, 0, 0x0D00},
        {"x", "a", nullptr, 8, 0, 0x0D00},      {"x", "a", buf, 0, 0, 0x0D00},
        {"x", "a", buf, 8, -1, 0x0D00},         {"/no/such/file", "a", buf, 8, 0, 0x0900},
    };
    for (auto &b : bad) {
        EXPECT_EQ(VLIBCFileGetLine(b.file, b.pattern, b.buf, b.cb, b.flags), -1);
        EXPECT_EQ(VLIBCErrGet(), b.code);
    }
}

// A null new line deletes the match. In the third case the last line, "c=3", had no line end and
// still has none after the deletion, while in the fourth the replaced last line gains one.
TEST_F(LineFile, SetLineReplacesOrDeletesOnlyTheChosenLine)
{
    struct {
        const char *before, *pattern, *newLine;
        int flags;
        const char *after;
    } cases[] = {
        {"a=1\nb=2\nb=3\n", "b=", "b=9", 0, "a=1\nb=9\nb=3\n"},
        {"a=1\nb=2\nb=3\n", "b=", "b=9", 0x1, "a=1\nb=2\nb=9\n"},
        {"a=1\nb=2\nc=3", "b=", nullptr, 0, "a=1\nc=3"},
        {"#b=0\nb=2", "b=", "b=5", 0, "#b=0\nb=5\n"},
    };
    for (auto &c : cases) {
        // Written with 0640 and not the default 0644, so a rewrite that made its file with a
        // default mode would show in the check after the loop.
        Put(c.before, 0640);
        EXPECT_EQ(VLIBCFileSetLine(F().c_str(), c.pattern, c.newLine, c.flags), 1) << c.before;
        EXPECT_EQ(Text(), c.after) << c.before;
    }
    struct stat st;
    ASSERT_EQ(stat(F().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u) << "mode kept through the rewrite";
    EXPECT_EQ(sb.List("/etc"), std::vector<std::string>{"f"}) << "no temporary left";

    // Without a match the existing file must stay as it is: the new line is not appended instead.
    Put("a=1\n");
    EXPECT_EQ(VLIBCFileSetLine(F().c_str(), "zz", "x", 0), 0);
    EXPECT_EQ(VLIBCErrGet(), 0x2000);
    EXPECT_EQ(Text(), "a=1\n");

    // A file that does not exist yet is not held to the pattern: it is created with the new line,
    // or empty when there is no new line to write.
    std::string fresh = sb.Path("/etc/fresh");
    EXPECT_EQ(VLIBCFileSetLine(fresh.c_str(), "zz", "new line", 0), 1) << "created, no match needed";
    EXPECT_EQ(sb.Read("/etc/fresh"), "new line\n");
    std::string empty = sb.Path("/etc/empty");
    EXPECT_EQ(VLIBCFileSetLine(empty.c_str(), "zz", nullptr, 0), 1);
    EXPECT_TRUE(sb.Exists("/etc/empty"));
    EXPECT_EQ(sb.Read("/etc/empty"), "");

    // A directory exists but cannot be read as lines, so it gives the file error 0x0900 and is not
    // treated as a missing file to create.
    sb.Mkdir("/etc/dir");
    EXPECT_EQ(VLIBCFileSetLine(sb.Path("/etc/dir").c_str(), "a", "b", 0), -1);
    EXPECT_EQ(VLIBCErrGet(), 0x0900);
    EXPECT_EQ(VLIBCFileSetLine(nullptr, "a", "b", 0), -1);
    EXPECT_EQ(VLIBCErrGet(), 0x0D00);
}

// Without a pattern the line goes to the start of the file, or to its end with 0x200. With a
// pattern it goes before the first match, after it with 0x200, and after the last match with
// 0x201. When the text before the new line lacks a line end, one is added first: "a\nb" becomes
// "a\nb\nnew\n". In the last case "#b" is a comment, so the line lands before the real "b".
TEST_F(LineFile, AddLineInsertsAtTheChosenPlace)
{
    struct {
        const char *before, *pattern;
        int flags;
        const char *after;
    } cases[] = {
        {"a\nb\n", nullptr, 0, "new\na\nb\n"},
        {"a\nb\n", nullptr, 0x200, "a\nb\nnew\n"},
        {"a\nb", nullptr, 0x200, "a\nb\nnew\n"},
        {"", nullptr, 0, "new\n"},
        {"", nullptr, 0x200, "new\n"},
        {"a\nb\na\n", "a", 0, "new\na\nb\na\n"},
        {"a\nb\na\n", "a", 0x200, "a\nnew\nb\na\n"},
        {"a\nb\na\n", "a", 0x201, "a\nb\na\nnew\n"},
        {"a\nb\na", "a", 0x201, "a\nb\na\nnew\n"},
        {"#b\nb\n", "b", 0, "#b\nnew\nb\n"},
    };
    for (auto &c : cases) {
        Put(c.before);
        EXPECT_EQ(VLIBCFileAddLine(F().c_str(), c.pattern, "new", c.flags), 1)
            << "[" << c.before << "] " << std::hex << c.flags;
        EXPECT_EQ(Text(), c.after) << "[" << c.before << "] " << std::hex << c.flags;
    }
    Put("a\n");
    EXPECT_EQ(VLIBCFileAddLine(F().c_str(), "zz", "new", 0), 0);
    EXPECT_EQ(VLIBCErrGet(), 0x2000);
    EXPECT_EQ(Text(), "a\n");
    // As with the set call, a missing file is created although the pattern "zz" could match
    // nothing in it.
    std::string fresh = sb.Path("/etc/fresh");
    EXPECT_EQ(VLIBCFileAddLine(fresh.c_str(), "zz", "first", 0x200), 1);
    EXPECT_EQ(sb.Read("/etc/fresh"), "first\n");
    // The tuples hold file, line and flags. The null pointers are cast because the braced list
    // needs tuples of one single type.
    for (auto bad : {std::make_tuple((const char *)nullptr, "l", 0),
                     std::make_tuple("x", (const char *)nullptr, 0),
                     std::make_tuple("x", "l", -1)}) {
        EXPECT_EQ(VLIBCFileAddLine(std::get<0>(bad), nullptr, std::get<1>(bad), std::get<2>(bad)),
                  -1);
        EXPECT_EQ(VLIBCErrGet(), 0x0D00);
    }
}

// A line with a line break in it would be more lines than asked for (a crontab line that plants
// another): the writers refuse it and leave the file as it was.
TEST_F(LineFile, WritersRefuseALineBreakInTheLine)
{
    Put("a\nb\n");
    // Written as given, this would put a second entry into the file.
    EXPECT_EQ(VLIBCFileAddLine(F().c_str(), nullptr, "x\n* * * * * root evil", 0x200), -1);
    EXPECT_EQ(VLIBCErrGet(), 0x0D00);
    EXPECT_EQ(VLIBCFileAddLine(F().c_str(), "a", "x\ny", 0), -1);
    EXPECT_EQ(VLIBCFileSetLine(F().c_str(), "a", "x\ny", 0), -1);
    EXPECT_EQ(VLIBCErrGet(), 0x0D00);
    // One look at the end covers all three refused calls, since none of them may have touched the
    // file.
    EXPECT_EQ(Text(), "a\nb\n");
}

// The writers that append in place (a line at the end of a crontab, a line of the update
// log, a section), on a file system that is full after each byte of what they append: each
// fails and leaves the file byte for byte as it was, so that the next append, with room
// again, adds its own line and never completes a cut one ("0 3 * * * root /bin/rm -rf
// /volume1" cut at "/volume" and completed by a later line runs another command as root).
TEST(InPlaceAppend, FullFileSystemAtEveryByteLeavesTheFileAsItWas)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "tmpfs mounts need the superuser";
    Sandbox sb;
    sb.Mkdir("/full");
    const std::string dir = sb.Path("/full"), file = dir + "/f", filler = dir + "/filler";
    bool mounted = false;
    const bool sized = velmtest::MountSizedTmpfs(dir, 8, &mounted);
    // A shared_ptr runs its deleter even for a null pointer, so this unmounts on every way out of
    // the test. It is set up before the assertion, to cover a mount that was made but failed
    // later, and declared after sb, so that the mount is gone before the sandbox is.
    std::shared_ptr<void> unmount(nullptr, [&](void *) { velmtest::ReleaseSizedTmpfs(dir, mounted); });
    ASSERT_TRUE(sized) << "a tmpfs of two pages";
    const char *kLine = "0 3 * * * root /bin/rm -rf /volume1";
    PVLIB_SZHASH pBody = VLIBCSzHashAlloc(0);
    // Captures pBody by reference because the set call below receives its address and may store
    // another pointer there.
    std::shared_ptr<void> freeBody(nullptr, [&](void *) { VLIBCSzHashFree(pBody); });
    ASSERT_GE(VLIBCSzHashSetValue(&pBody, "cmd", kLine), 0);
    // Brings the three writers to one form, 0 for success and -1 for failure: the line and section
    // calls return 1 on success, the log call 0.
    struct Writer {
        const char *name;
        std::function<int()> append;
        std::string appended;  // what a whole append adds to a file ending in a line end
    } writers[] = {
        {"line", [&] { return VLIBCFileAddLine(file.c_str(), nullptr, kLine, VLIB_LINE_AFTER) == 1 ? 0 : -1; },
         std::string(kLine) + "\n"},
        {"log", [&] { return VLIBCErrorLogSet(file.c_str(), kLine); }, std::string(kLine) + "\n"},
        {"section", [&] { return VLIBCFileAddSection(file.c_str(), "task", pBody, nullptr) == 1 ? 0 : -1; },
         "[task]\ncmd=" + std::string(kLine) + "\n"},
    };
    for (const Writer &w : writers) {
        for (bool endsInLineEnd : {true, false}) {
            // The log takes the text as it is: its lines are complete.
            if (!endsInLineEnd && std::string(w.name) == "log")
                continue;
            // When the file does not end in a line end, the writer has to add one before its own
            // text, which makes the append one byte longer.
            const std::string appended = (endsInLineEnd ? "" : "\n") + w.appended;
            // The last round, where fits equals the whole length, is the one that must succeed. It
            // shows that the failures in the other rounds come from the missing room.
            for (size_t fits = 0; fits <= appended.size(); ++fits) {
                SCOPED_TRACE(std::string(w.name) + (endsInLineEnd ? "" : ", no line end") + ", room for " +
                             std::to_string(fits) + " bytes");
                // One page of the file, the other of the filler: the append crosses into a page
                // the file system does not have after its first fits bytes.
                std::string before((size_t)4096 - fits - 1, '#');
                before += endsInLineEnd ? "\n" : "#";
                // Starts each round from a new file and gives back the page of the last one, which
                // the filler needs.
                unlink(file.c_str());
                ASSERT_TRUE(velmtest::WriteNew(file, before));
                ASSERT_TRUE(velmtest::WriteNew(filler, std::string(4096, 'x')));
                // Checks the setup itself: the filler already fills its page, so one more byte
                // would need a third page. If this write succeeded, the round would prove nothing.
                int fd = open(filler.c_str(), O_WRONLY | O_APPEND);
                EXPECT_EQ(write(fd, "x", 1), -1) << "the file system is full";
                close(fd);
                const bool whole = fits == appended.size();
                EXPECT_EQ(w.append(), whole ? 0 : -1);
                if (!whole)
                    EXPECT_EQ(VLIBCErrGet(), 0x0B00);
                EXPECT_EQ(velmtest::ReadHostFile(file), whole ? before + appended : before);
                // Frees the page of the filler, so the second append has room to cross the page
                // boundary.
                unlink(filler.c_str());
                if (whole)
                    continue;
                // Appending again to the restored file must give the text exactly once. A piece
                // left over from the failed try would show up in front of it.
                ASSERT_EQ(w.append(), 0) << "with room again";
                EXPECT_EQ(velmtest::ReadHostFile(file), before + appended);
            }
        }
    }
}

// An append at the end of a file that is a link goes the way every rewrite of it goes:
// the link is replaced by the file with the line, and its target keeps its bytes. A
// line removed and one appended through the same link end in the one file, once each.
TEST_F(LineFile, AppendToALinkReplacesItAsRewritesDo)
{
    // Mode 0600 differs from the 0644 of a plain Put, so the check below shows that the new file
    // took over the mode of the link's target.
    sb.Write("/etc/target", "0 1 * * * root /sbin/poweroff\nkeep\n", 0600);
    ASSERT_EQ(symlink("target", F().c_str()), 0);
    EXPECT_EQ(VLIBCFileAddLine(F().c_str(), nullptr, "check", VLIB_LINE_AFTER), 1);
    // Works on the file that the append has just put in place of the link. Had the append gone
    // into the target instead, the line and the deletion would end up in different files.
    EXPECT_EQ(VLIBCFileSetLine(F().c_str(), "/sbin/poweroff", nullptr, 0), 1);
    EXPECT_EQ(sb.Read("/etc/target"), "0 1 * * * root /sbin/poweroff\nkeep\n");
    struct stat st;
    // Looks at the name itself, since stat would follow a link and report a regular file either
    // way.
    ASSERT_EQ(lstat(F().c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(Text(), "keep\ncheck\n");
}

// A line of 3000 bytes comes back as 1023 + 1023 + 954, and only the last piece carries the line
// end. So an entry without a line end is either a piece that goes on in the next entry or the
// unfinished last line of the file.
TEST_F(LineFile, ReadLinesSplitsLongLinesIntoPiecesOf1023Bytes)
{
    Put(std::string(3000, 'x') + "\nshort\nlast");
    std::unique_ptr<VLIB_SZLIST, ListFree> list(VLIBCSzListAlloc(0));
    // The call takes the address of the list pointer and may replace it, so the unique_ptr lets go
    // first and takes over whatever pointer comes back.
    VLIB_SZLIST *p = list.release();
    ASSERT_EQ(VLIBCFileReadLines(F().c_str(), &p), 0);
    list.reset(p);
    std::vector<std::string> items = Items(p);
    ASSERT_EQ(items.size(), 5u);
    EXPECT_EQ(items[0], std::string(1023, 'x'));
    EXPECT_EQ(items[1], std::string(1023, 'x'));
    EXPECT_EQ(items[2], std::string(954, 'x') + "\n");
    EXPECT_EQ(items[3], "short\n");
    EXPECT_EQ(items[4], "last");

    EXPECT_EQ(VLIBCFileReadLines(sb.Path("/missing").c_str(), &p), -1);
    EXPECT_EQ(VLIBCErrGet(), 0x0900);
    // The list must be allocated by the caller: a null one is refused and not created on demand.
    VLIB_SZLIST *none = nullptr;
    EXPECT_EQ(VLIBCFileReadLines(F().c_str(), &none), -1);
    EXPECT_EQ(VLIBCErrGet(), 0x0D00);
}

// A link to a directory counts as a directory, and a dangling link is in no result. Names follow
// the rules of line matching, so "#hidden" appears when there is no pattern, but the pattern
// "hidden" does not find it, because a leading # makes it a comment. The flags 0x40 and 0x80 keep
// only directories or only files, and combine with the others: 0x44 with "s" leaves just
// "reports".
TEST(FileEnumDir, ListsChosenKindsAndMatchingNames)
{
    Sandbox sb;
    sb.Write("/d/report.txt", "x");
    sb.Write("/d/Readme", "x");
    sb.Write("/d/#hidden", "x");
    sb.Mkdir("/d/reports");
    sb.Mkdir("/d/other");
    symlink(sb.Path("/d/other").c_str(), sb.Path("/d/link-dir").c_str());
    symlink(sb.Path("/d/gone").c_str(), sb.Path("/d/dangling").c_str());
    struct {
        const char *pattern;
        int flags;
        std::vector<std::string> expect;
    } cases[] = {
        {nullptr, 0, {"#hidden", "Readme", "link-dir", "other", "report.txt", "reports"}},
        {nullptr, 0x40, {"link-dir", "other", "reports"}},
        {nullptr, 0x80, {"#hidden", "Readme", "report.txt"}},
        {"re", 0x2, {"report.txt", "reports"}},
        {"re", 0x402, {"Readme", "report.txt", "reports"}},
        {"s", 0x44, {"reports"}},
        {"hidden", 0, {}},
    };
    for (auto &c : cases) {
        VLIB_SZLIST *list = VLIBCSzListAlloc(0);
        ASSERT_NE(list, nullptr);
        int n = VLIBCFileEnumDir(sb.Path("/d").c_str(), c.pattern, &list, c.flags);
        std::vector<std::string> got = Items(list);
        // The order of a directory's entries is not fixed, so both sides are compared in byte
        // order, where # comes before capitals and capitals before small letters.
        std::sort(got.begin(), got.end());
        EXPECT_EQ(n, (int)c.expect.size());
        EXPECT_EQ(got, c.expect) << (c.pattern ? c.pattern : "(none)") << " " << std::hex
                                 << c.flags;
        VLIBCSzListFree(list);
    }
    // New names are added behind what the list holds: "kept" and "Readme" make the count 2.
    VLIB_SZLIST *list = VLIBCSzListAlloc(0);
    ASSERT_EQ(VLIBCSzListPush(&list, "kept"), 0);
    EXPECT_EQ(VLIBCFileEnumDir(sb.Path("/d").c_str(), "Readme", &list, 0), 2)
        << "the count includes what the list held";
    EXPECT_EQ(VLIBCFileEnumDir(sb.Path("/nope").c_str(), nullptr, &list, 0), -1);
    EXPECT_EQ(VLIBCErrGet(), 0x0900);
    EXPECT_EQ(VLIBCFileEnumDir(nullptr, nullptr, &list, 0), -1);
    EXPECT_EQ(VLIBCErrGet(), 0x0D00);
    EXPECT_EQ(VLIBCFileEnumDir(sb.Path("/d").c_str(), nullptr, &list, -1), -1);
    VLIBCSzListFree(list);
}

// A list that can grow no further (its next doubling would pass the largest block size)
// fails the listing with 0x0200: a short list never passes for the whole directory.
TEST(FileEnumDir, ListThatCannotGrowFailsTheListing)
{
    Sandbox sb;
    sb.Write("/d/a", "x");
    sb.Write("/d/b", "x");
    PVLIB_SZLIST list = VLIBCSzListAlloc(512);
    ASSERT_NE(list, nullptr);
    const int32_t realTotal = list->cbTotal, realFree = list->cbFree;
    // Doubling 0x40000000 gives 0x80000000, one more than an int32_t can hold. With cbFree at 0
    // the very first name needs that growth, so the list must still be empty afterwards.
    list->cbTotal = 0x40000000;
    list->cbFree = 0;
    VLIBCErrSet(0);
    EXPECT_EQ(VLIBCFileEnumDir(sb.Path("/d").c_str(), nullptr, &list, 0), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_NO_MEMORY);
    EXPECT_EQ(list->nItem, 0);
    // The sizes must describe the real block again before the list is used or freed.
    list->cbTotal = realTotal;
    list->cbFree = realFree;
    VLIBCSzListFree(list);
}
