/*
 * Fixes the behaviour of the readers, the checker and the rewriters of key=value files, down to
 * each byte left on disk. Most tests put exact text into one file, make a call, then compare
 * return value, error code, content and folder listing. A rewrite goes into a temporary file that
 * is renamed over the target, so a failure on the way must leave the old file and no stray name.
 * The rename and fopen defined here come before the C library's and let a test force a failure or
 * a race; tests that give up rights or limits do so in a child process.
 */
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include "files_fork.hpp"
#include "sandbox.hpp"
#include "vlib/error.h"
#include "vlib/kvfile.h"
#include "vlib/sectfile.h"
#include "vlib/szhash.h"

using velmtest::Sandbox;

// Lets a test make rename fail for real callers of the library.
static bool gFailRename = false;
// A function defined in the program is found before the one in the shared C library, so the
// library's own rename calls arrive here as well.
extern "C" int rename(const char *szFrom, const char *szTo) noexcept
{
    // The failure comes before the real call, so both names stay as they were and the caller has
    // to clean up its temporary file.
    if (gFailRename) {
        errno = EBUSY;
        return -1;
    }
    using RenameFn = int (*)(const char *, const char *);
    // RTLD_NEXT finds the next definition after this one; calling rename by name here would only
    // call this function again.
    static RenameFn real = (RenameFn)dlsym(RTLD_NEXT, "rename");
    return real(szFrom, szTo);
}

// Lets a test act just before the library makes a file exclusively, as another writer
// making it first would.
static std::function<void(const char *)> gBeforeExclusiveCreate;
extern "C" FILE *fopen(const char *szPath, const char *szMode)
{
    using FopenFn = FILE *(*)(const char *, const char *);
    // Where off_t is wider than long, the library's fopen is the C library's fopen64.
    static FopenFn real = (FopenFn)dlsym(RTLD_NEXT, sizeof(off_t) > sizeof(long) ? "fopen64" : "fopen");
    // Mode 'x' makes fopen fail when the file exists. Other opens pass straight through, so
    // reading and temporary files don't trigger the hook.
    if (gBeforeExclusiveCreate && strchr(szMode, 'x')) {
        // The hook is taken out before it runs, so it fires once and an exclusive create made by
        // the hook itself can't call it again. A moved-from std::function has no defined content,
        // hence the explicit reset.
        auto before = std::move(gBeforeExclusiveCreate);
        gBeforeExclusiveCreate = nullptr;
        // It runs before the real open, so a file it makes is already there when the exclusive
        // create is tried.
        before(szPath);
    }
    return real(szPath, szMode);
}

namespace {

// Several lines depend on their place. dup, stop and skip come twice so that first and last can
// differ, '#' and ';' mark a comment only as the first character of a line, and the last line has
// no line end.
const char kSample[] =
    "# comment key=hash\n"
    ";semi=1\n"
    "plain=hello\n"
    " spaced = two words \n"
    "quoted=\"  keep inner  \"\n"
    "emptyq=\"\"\n"
    "blank=   \n"
    "nothing=\n"
    "novalue\n"
    "multi=a=b=c\n"
    "==lead=v\n"
    "Case=upper\n"
    "dup=first\n"
    "dup=second\n"
    "stop=\n"
    "stop=later\n"
    "skip=kept\n"
    "skip=\n"
    "\t#tabbed=tab\n"
    "crlf=win\r\n"
    "last=no newline";

struct ReadCase {
    const char *key;
    int flags;
    // Length of the value plus one for the NUL, or 0 when the key counts as absent.
    int ret;
    // Null means that the caller's buffer must be left untouched.
    const char *value;
};

class KvFile : public ::testing::Test {
protected:
    Sandbox sb;
    // Members are initialised in the order they are declared, so sb has to stay above this line.
    std::string file = sb.Path("/etc/test.conf");

    void SetUp() override { sb.Mkdir("/etc"); }

    void Put(const std::string &content, int mode = 0644) { sb.Write("/etc/test.conf", content, mode); }
    std::string Content() const { return sb.Read("/etc/test.conf"); }
    // Everything in /etc other than the file itself: temporary files left behind.
    std::vector<std::string> Leftovers() const
    {
        std::vector<std::string> out;
        for (const std::string &name : sb.List("/etc"))
            if (name != "test.conf")
                out.push_back(name);
        return out;
    }
};

TEST_F(KvFile, ReaderReturnsTrimmedValueLengthPlusOneOrAbsent)
{
    Put(kSample);
    // "hello" has 5 characters and gives 6; quotes keep their blanks, so "  keep inner  " has 14
    // and gives 15. A quoted empty value or one of blanks exists with length 1, while "nothing="
    // counts as absent. An empty first "stop=" ends a normal search, but with VLIB_KV_LAST_LINE
    // the later line answers, and an empty later "skip=" does not displace "kept". The key
    // "#tabbed" is found because a tab stands before the '#'.
    const ReadCase cases[] = {
        {"plain", 0, 6, "hello"},
        {"spaced", 0, 10, "two words"},
        {"quoted", 0, 15, "  keep inner  "},
        {"emptyq", 0, 1, ""},
        {"blank", 0, 1, ""},
        {"nothing", 0, 0, nullptr},
        {"novalue", 0, 0, nullptr},
        {"multi", 0, 6, "a=b=c"},
        {"lead", 0, 2, "v"},
        {"case", 0, 0, nullptr},
        {"# comment key", 0, 0, nullptr},
        {";semi", 0, 0, nullptr},
        {"semi", 0, 0, nullptr},
        {"#tabbed", 0, 4, "tab"},
        {"dup", 0, 6, "first"},
        {"dup", VLIB_KV_LAST_LINE, 7, "second"},
        {"stop", 0, 0, nullptr},
        {"stop", VLIB_KV_LAST_LINE, 6, "later"},
        {"skip", VLIB_KV_LAST_LINE, 5, "kept"},
        {"crlf", 0, 4, "win"},
        {"last", 0, 11, "no newline"},
        {"absent", 0, 0, nullptr},
    };
    for (const ReadCase &c : cases) {
        char buf[64];
        strcpy(buf, "untouched");
        VLIBCErrSet(0);
        int ret = VLIBCFileGetKeyValue(file.c_str(), c.key, buf, sizeof(buf), c.flags);
        EXPECT_EQ(ret, c.ret) << c.key << " flags " << c.flags;
        if (c.value) {
            EXPECT_STREQ(buf, c.value) << c.key;
        } else {
            // An absent key returns 0 and not -1, yet still sets an error code.
            EXPECT_EQ(VLIBCErrGet(), 0x2000) << c.key;
            EXPECT_STREQ(buf, "untouched") << c.key;
        }
    }
}

TEST_F(KvFile, ReaderBufferMustHoldValueAndNul)
{
    Put("k=hello\nk=longer value\n");
    char buf[32];
    EXPECT_EQ(VLIBCFileGetKeyValue(file.c_str(), "k", buf, 6, 0), 6);
    EXPECT_STREQ(buf, "hello");
    VLIBCErrSet(0);
    // One byte short is a failure: the value is not cut to fit.
    EXPECT_EQ(VLIBCFileGetKeyValue(file.c_str(), "k", buf, 5, 0), -1);
    EXPECT_EQ(VLIBCErrGet(), 0x0100);
    // A null buffer of size 0 asks only for the size needed: 6 for "hello", 13 for the 12
    // characters of "longer value".
    EXPECT_EQ(VLIBCFileGetKeyValue(file.c_str(), "k", nullptr, 0, 0), 6);
    EXPECT_EQ(VLIBCFileGetKeyValue(file.c_str(), "k", nullptr, 0, VLIB_KV_LAST_LINE), 13);
    // The last line decides: it does not fit even though the first one would.
    EXPECT_EQ(VLIBCFileGetKeyValue(file.c_str(), "k", buf, 8, VLIB_KV_LAST_LINE), -1);
    EXPECT_EQ(VLIBCErrGet(), 0x0100);
}

TEST_F(KvFile, ReaderErrors)
{
    velmtest::LogCapture cap;
    Put("k=v\n");
    char buf[16];
    // The codes tell the stages apart: a path that can't be opened as a file gives 0x0900, a
    // failing read 0x0A00, a bad argument 0x0D00. /proc/self/mem opens normally, but reading at
    // its start fails because nothing is mapped at address 0.
    struct Case {
        const char *what;
        std::string path;
        const char *key;
        char *buf;
        int cb;
        int flags;
        int code;
    } cases[] = {
        {"missing file", sb.Path("/etc/none.conf"), "k", buf, 16, 0, 0x0900},
        {"directory", sb.Path("/etc"), "k", buf, 16, 0, 0x0900},
        {"read error", "/proc/self/mem", "k", buf, 16, 0, 0x0A00},
        {"null key", file, nullptr, buf, 16, 0, 0x0D00},
        {"negative flags", file, "k", buf, 16, -1, 0x0D00},
        {"null buffer with size", file, "k", nullptr, 16, 0, 0x0D00},
    };
    for (const Case &c : cases) {
        VLIBCErrSet(0);
        EXPECT_EQ(VLIBCFileGetKeyValue(c.path.c_str(), c.key, c.buf, c.cb, c.flags), -1) << c.what;
        EXPECT_EQ(VLIBCErrGet(), c.code) << c.what;
    }
    // A null path can't go into the table, since its path field is a std::string.
    EXPECT_EQ(VLIBCFileGetKeyValue(nullptr, "k", buf, 16, 0), -1);
    EXPECT_TRUE(cap.Contains("Invaild Argument (nullptr != szFile)=[0]")) << cap.All();
}

struct WriteCase {
    const char *before;
    const char *key;
    const char *value;
    // A printf format that takes key and value; null stands for the plain key=value form.
    const char *format;
    const char *after;
};

TEST_F(KvFile, KeysAreFoundWhateverStandsBeforeThemAndAcrossLongLinesAndFiles)
{
    // Over 64 KiB of other lines first, so that lines straddle the reader's blocks; a line
    // far longer than a block; key texts led by '=' and blanks, quoted, or cut by a NUL.
    std::string filler;
    for (int i = 0; filler.size() < 65536 + 17; ++i)
        filler += "filler_" + std::to_string(i) + "=x\n";
    const std::string longValue(200000, 'L');
    // The line with a NUL is built with its length, 10, because a plain literal would end at the
    // NUL.
    std::string content = filler + "straddle=middle\n" + "long=" + longValue + "\n" +
                          "==  lead  =after blanks\n" + "\"qkey\"=quoted key\n" +
                          "\" sp\"=inner blank\n" + std::string("nul\0key=x\n", 10) +
                          "\"\"=empty key\n" + "tail=end";
    Put(content);
    // Quotes around a key are taken off before comparing, so qkey matches and "qkey" with its
    // quotes does not. A blank inside the quotes belongs to the key. "nul" finds nothing, as the
    // key text goes on after the NUL, and the empty key matches the line that begins with an empty
    // pair of quotes.
    const ReadCase cases[] = {
        {"straddle", 0, 7, "middle"},
        {"lead", 0, 13, "after blanks"},
        {"qkey", 0, 11, "quoted key"},
        {"\"qkey\"", 0, 0, nullptr},
        {" sp", 0, 12, "inner blank"},
        {"sp", 0, 0, nullptr},
        {"nul", 0, 0, nullptr},
        {"", 0, 10, "empty key"},
        {"tail", 0, 4, "end"},
        {"filler_0", 0, 2, "x"},
    };
    for (const ReadCase &c : cases) {
        char buf[64] = "untouched";
        EXPECT_EQ(VLIBCFileGetKeyValue(file.c_str(), c.key, buf, sizeof(buf), 0), c.ret) << c.key;
        EXPECT_STREQ(buf, c.value ? c.value : "untouched") << c.key;
    }
    // The buffer has exactly the 200,001 bytes needed, so a size counted wrongly by one fails
    // here.
    std::vector<char> big(longValue.size() + 1);
    ASSERT_EQ(VLIBCFileGetKeyValue(file.c_str(), "long", big.data(), (int)big.size(), 0),
              (int)big.size());
    EXPECT_EQ(std::string(big.data()), longValue);

    ASSERT_EQ(VLIBCFileSetKeyValue(file.c_str(), "straddle", "moved", nullptr), 1);
    ASSERT_EQ(VLIBCFileSetKeyValue(file.c_str(), "qkey", "q", nullptr), 1);
    ASSERT_EQ(VLIBCFileRemoveKey(file.c_str(), "long"), 1);
    // With no format given, the writer keeps the text before '=' as it stood, so "qkey" keeps its
    // quotes. The untouched lines, the one with the NUL included, must come back byte for byte.
    std::string expected = filler + "straddle=moved\n" + "==  lead  =after blanks\n" +
                           "\"qkey\"=q\n" + "\" sp\"=inner blank\n" +
                           std::string("nul\0key=x\n", 10) + "\"\"=empty key\n" + "tail=end";
    EXPECT_EQ(Content(), expected);
    EXPECT_TRUE(Leftovers().empty());
}

// A file larger than the rewriters read in one request: they copy the lines they keep in
// runs as read, and the runs that meet a refill of the read buffer, or a changed line,
// must come out whole, in order and once; a line longer than the read buffer (one longer
// than the buffer kept between calls, too) grows it and comes out whole.
TEST_F(KvFile, RewritersKeepEveryOtherByteOfAFileReadInManyBlocks)
{
    std::vector<std::string> parts;
    for (int i = 0, cb = 0; cb < 3 * 1024 * 1024; ++i) {
        // The value length runs from 0 to 96 and starts again, so line ends fall at changing
        // distances from the borders of the read blocks.
        std::string line = "filler_" + std::to_string(i) + "=\"" + std::string(i % 97, 'v') + "\"\n";
        cb += (int)line.size();
        parts.push_back(line);
    }
    // The positions are worked out before anything is inserted.
    const size_t at[] = {10, parts.size() / 3, parts.size() / 2, parts.size() - 2};
    // Inserting from the back to the front keeps the earlier positions valid. "long" goes in at
    // the same place as "dup=first" and so ends up just before it.
    parts.insert(parts.begin() + at[3], "dup=late\n");
    parts.insert(parts.begin() + at[2], "gone=2\n");
    parts.insert(parts.begin() + at[1], "dup=first\n");
    parts.insert(parts.begin() + at[1], "long=" + std::string(300 * 1024, 'L') + "\n");
    parts.insert(parts.begin() + at[1] / 2, "huge=" + std::string(2 * 1024 * 1024 + 4321, 'H') + "\n");
    parts.insert(parts.begin() + at[0], "gone=1\n");
    std::string before, expected;
    for (const std::string &p : parts) {
        before += p;
        // The first dup line takes the new value in its place; the late one and both gone lines
        // have no counterpart in the expected text.
        if (p == "dup=first\n")
            expected += "dup=new\n";
        else if (p != "dup=late\n" && p != "gone=1\n" && p != "gone=2\n")
            expected += p;
    }
    Put(before + "tail=end");
    ASSERT_EQ(VLIBCFileSetKeyValue(file.c_str(), "dup", "new", nullptr), 1);
    EXPECT_EQ(VLIBCFileRemoveKey(file.c_str(), "gone"), 2);
    // Comparing inside EXPECT_TRUE keeps megabytes of text out of the failure message.
    EXPECT_TRUE(Content() == expected + "tail=end") << "the rewritten file differs";
    // The old last line had no line end, so the writer must add one before the new key; otherwise
    // the two would run together as tail=endadded=1.
    ASSERT_EQ(VLIBCFileSetKeyValue(file.c_str(), "added", "1", nullptr), 1);
    EXPECT_TRUE(Content() == expected + "tail=end\nadded=1\n") << "the appended file differs";
    EXPECT_TRUE(Leftovers().empty());
}

// A FIFO at the path (another program's, or one planted in a folder others can write) is no
// settings file: the readers and writers refuse it at once, instead of waiting for a writer
// that never comes, and leave it where it is.
TEST_F(KvFile, AFifoAtThePathIsRefusedWithoutWaiting)
{
    ASSERT_EQ(mkfifo(file.c_str(), 0600), 0);
    // Opening a FIFO for reading normally blocks until a writer comes, so the calls run under a
    // limit of five seconds.
    EXPECT_EQ(velmtest::WithinSeconds(5, [&] {
                  char szValue[16];
                  // The && chain reads each error code directly after its own call, before the
                  // next call can overwrite it.
                  bool ok = VLIBCFileGetKeyValue(file.c_str(), "k", szValue, sizeof(szValue), 0) == -1 &&
                            VLIBCErrGet() == VLIB_ERR_OPEN &&
                            VLIBCFileSetKeyValue(file.c_str(), "k", "v", nullptr) == -1 &&
                            VLIBCErrGet() == VLIB_ERR_OPEN && VLIBCFileRemoveKey(file.c_str(), "k") == -1;
                  PVLIB_SZHASH body = VLIBCSzHashAlloc(512);
                  return ok && body && VLIBCSzHashSetValue(&body, "k", "v") >= 0 &&
                         VLIBCFileAddSection(file.c_str(), "s", body, "%s=%s\n") == -1 &&
                         VLIBCErrGet() == VLIB_ERR_OPEN;
              }),
              "");
    struct stat st;
    // lstat shows that the FIFO itself is still there and was not replaced by a regular file.
    ASSERT_EQ(lstat(file.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_TRUE(Leftovers().empty());
}

TEST_F(KvFile, WriterReplacesFirstLineDropsLaterOnesOrAppends)
{
    // The first line of the key is changed in its place and later ones are dropped: dup=x and
    // dup=y become a single dup=z. A bare "k" counts as a line of the key, commented lines do not,
    // and letter case matters. Without a format the text before '=' stays, as in ' "k" =new'; with
    // one the whole line is made anew.
    const WriteCase cases[] = {
        {"a=1\ndup=x\nb=2\ndup=y\n", "dup", "z", nullptr, "a=1\ndup=z\nb=2\n"},
        {" \"k\" = old\nx=1\n", "k", "new", nullptr, " \"k\" =new\nx=1\n"},
        {"#k=1\n;k=2\nk=3\n", "k", "9", nullptr, "#k=1\n;k=2\nk=9\n"},
        {"k\nx=1\n", "k", "v", nullptr, "k=v\nx=1\n"},
        {"k=\n", "k", "", nullptr, "k=\n"},
        {"k=\"old\"\n", "k", "new", "%s=\"%s\"\n", "k=\"new\"\n"},
        {"a=1\n", "b", "2", nullptr, "a=1\nb=2\n"},
        {"a=1", "b", "2", nullptr, "a=1\nb=2\n"},
        {"", "b", "2", nullptr, "b=2\n"},
        {"K=1\n", "k", "2", nullptr, "K=1\nk=2\n"},
        {"k=1", "k", "2", nullptr, "k=2\n"},
    };
    for (const WriteCase &c : cases) {
        Put(c.before);
        EXPECT_EQ(VLIBCFileSetKeyValue(file.c_str(), c.key, c.value, c.format), 1) << c.before;
        EXPECT_EQ(Content(), c.after) << c.before;
        EXPECT_EQ(Leftovers(), std::vector<std::string>{}) << c.before;
    }
}

TEST_F(KvFile, WriterCreatesMissingFileWithExactlyTheLine)
{
    ASSERT_EQ(VLIBCFileSetKeyValue(file.c_str(), "key", "value", "%s=\"%s\"\n"), 1);
    EXPECT_EQ(Content(), "key=\"value\"\n");
    EXPECT_EQ(Leftovers(), std::vector<std::string>{});
    char buf[16];
    // The quotes that the format wrote come off again on reading, so "value" gives 6.
    EXPECT_EQ(VLIBCFileGetKeyValue(file.c_str(), "key", buf, sizeof(buf), 0), 6);
    EXPECT_STREQ(buf, "value");
}

// Another writer makes the missing file between the writer's look and its create: the
// writer tries again and sets the key in that file, keeping its other lines.
TEST_F(KvFile, WriterMadeFirstByAnotherSetsTheKeyInTheirFile)
{
    // Another file is made only when the exclusive create is for the target itself; the comparison
    // is by text, because file is a std::string.
    gBeforeExclusiveCreate = [this](const char *szPath) {
        if (szPath == file)
            Put("other=1\nkey=theirs\n");
    };
    EXPECT_EQ(VLIBCFileSetKeyValue(file.c_str(), "key", "ours", nullptr), 1);
    // If the writer never made an exclusive create, the hook would still be set and would hold a
    // pointer to this finished test.
    gBeforeExclusiveCreate = nullptr;
    EXPECT_EQ(Content(), "other=1\nkey=ours\n");
    EXPECT_EQ(Leftovers(), std::vector<std::string>{});
}

// A link at the name of a file the writer would make (its target missing): the writer makes
// nothing through it, on either of its two tries, and says so.
TEST_F(KvFile, WriterMakesNoFileThroughALinkAtAMissingFilesName)
{
    const std::string elsewhere = file + ".elsewhere";
    ASSERT_EQ(symlink(elsewhere.c_str(), file.c_str()), 0);
    EXPECT_EQ(VLIBCFileSetKeyValue(file.c_str(), "k", "v", nullptr), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_OPEN);
    struct stat st;
    // lstat must find nothing at the link's target: a create that followed the link would have
    // made that file.
    EXPECT_NE(lstat(elsewhere.c_str(), &st), 0) << "a file was made through the link";
    ASSERT_EQ(lstat(file.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
}

TEST_F(KvFile, WriterRefusesLineBreaksAndEqualsInKeyOrValueAndChangesNothing)
{
    velmtest::LogCapture cap;
    const char *before = "a=1\n";
    // Each text would break the one-line form: the value "x\nb=2" would add a setting b, and the
    // key "a=b" would read back as key a.
    struct Case {
        const char *key;
        const char *value;
    } cases[] = {
        {"a\nb", "1"}, {"a\rb", "1"}, {"a=b", "1"}, {"", "1"},
        {"a", "x\nb=2"}, {"a", "x\r"}, {nullptr, "1"}, {"a", nullptr},
    };
    for (const Case &c : cases) {
        Put(before);
        VLIBCErrSet(0);
        EXPECT_EQ(VLIBCFileSetKeyValue(file.c_str(), c.key, c.value, nullptr), -1);
        EXPECT_EQ(VLIBCErrGet(), 0x0D00);
        EXPECT_EQ(Content(), before);
        // The same input on a missing file shows that the check comes before the create, as not
        // even an empty file may appear.
        std::string missing = sb.Path("/etc/new.conf");
        EXPECT_EQ(VLIBCFileSetKeyValue(missing.c_str(), c.key, c.value, nullptr), -1);
        EXPECT_FALSE(sb.Exists("/etc/new.conf"));
    }
    EXPECT_TRUE(cap.Contains("Invaild Argument")) << cap.All();
}

TEST_F(KvFile, RemoverDropsEveryLineOfTheKeyAndCountsThem)
{
    // Blanks around the key don't hide it, so "k=2" and " k = 4" count as 2. A bare "k" goes too,
    // commented lines stay, and a last line without a line end is removed like the others.
    struct Case {
        const char *before;
        const char *key;
        int ret;
        const char *after;
    } cases[] = {
        {"a=1\nk=2\nb=3\n k = 4\n", "k", 2, "a=1\nb=3\n"},
        {"#k=1\n;k=2\nk\n", "k", 1, "#k=1\n;k=2\n"},
        {"a=1\nk=2", "k", 1, "a=1\n"},
    };
    for (const Case &c : cases) {
        Put(c.before);
        EXPECT_EQ(VLIBCFileRemoveKey(file.c_str(), c.key), c.ret) << c.before;
        EXPECT_EQ(Content(), c.after) << c.before;
        EXPECT_EQ(Leftovers(), std::vector<std::string>{});
    }
}

TEST_F(KvFile, RemoverOfAnAbsentKeyLeavesTheFileInPlace)
{
    Put("#k=1\nK=2\n");
    struct stat before, after;
    // A rewrite by rename would put a new inode at this name, so an equal inode number proves that
    // the file was left in place even though its text would be the same either way.
    ASSERT_EQ(stat(file.c_str(), &before), 0);
    VLIBCErrSet(0);
    EXPECT_EQ(VLIBCFileRemoveKey(file.c_str(), "k"), 0);
    EXPECT_EQ(VLIBCErrGet(), 0x2000);
    ASSERT_EQ(stat(file.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino) << "the file must not be replaced";
    EXPECT_EQ(Content(), "#k=1\nK=2\n");
    EXPECT_EQ(Leftovers(), std::vector<std::string>{});
}

TEST_F(KvFile, RewritersFailOnMissingFileOrDirectory)
{
    sb.Mkdir("/etc/dir.conf");
    std::string dir = sb.Path("/etc/dir.conf");
    std::string missing = sb.Path("/etc/none.conf");
    // An older error is planted first, so a remover that failed without setting its own code would
    // be caught.
    VLIBCErrSetEx(0x0400, "older.cpp", 1);
    EXPECT_EQ(VLIBCFileRemoveKey(missing.c_str(), "k"), -1);
    EXPECT_EQ(VLIBCErrGet(), 0x0900) << "the remover reports its own failure";
    VLIBCErrSet(0);
    EXPECT_EQ(VLIBCFileRemoveKey(dir.c_str(), "k"), -1);
    EXPECT_EQ(VLIBCErrGet(), 0x0900);
    VLIBCErrSet(0);
    EXPECT_EQ(VLIBCFileSetKeyValue(dir.c_str(), "k", "v", nullptr), -1);
    EXPECT_EQ(VLIBCErrGet(), 0x0900);
    // The directory must also stay empty, with no temporary file put inside it.
    EXPECT_EQ(sb.List("/etc/dir.conf"), std::vector<std::string>{});
}

TEST_F(KvFile, RewritesKeepOwnerGroupAndMode)
{
    Put("a=1\nk=2\n", 02640);
    ASSERT_EQ(chown(file.c_str(), 1234, 5678), 0) << "tests run as root";
    // chown may clear the set-group-ID bit, so the mode is put back after the owner has changed.
    ASSERT_EQ(chmod(file.c_str(), 02640), 0);
    // A rewrite makes a new file that would belong to the caller with a private mode, so owner,
    // group and mode have to be carried over each time. The mask 07777 includes the set-group-ID
    // bit.
    auto expectKept = [&](const char *what) {
        struct stat st;
        ASSERT_EQ(stat(file.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, 1234u) << what;
        EXPECT_EQ(st.st_gid, 5678u) << what;
        EXPECT_EQ(st.st_mode & 07777, 02640u) << what;
        EXPECT_EQ(Leftovers(), std::vector<std::string>{}) << what;
    };
    ASSERT_EQ(VLIBCFileSetKeyValue(file.c_str(), "k", "3", nullptr), 1);
    EXPECT_EQ(Content(), "a=1\nk=3\n");
    expectKept("set");
    ASSERT_EQ(VLIBCFileRemoveKey(file.c_str(), "a"), 1);
    EXPECT_EQ(Content(), "k=3\n");
    expectKept("remove");
}

TEST_F(KvFile, FailedRenameLeavesTargetAndNoTemporaryFile)
{
    Put("a=1\nk=2\n", 0600);
    gFailRename = true;
    VLIBCErrSet(0);
    EXPECT_EQ(VLIBCFileSetKeyValue(file.c_str(), "k", "3", nullptr), -1);
    EXPECT_EQ(VLIBCErrGet(), 0x2800);
    VLIBCErrSet(0);
    EXPECT_EQ(VLIBCFileRemoveKey(file.c_str(), "k"), -1);
    EXPECT_EQ(VLIBCErrGet(), 0x2800);
    // The switch acts on each rename in the process, so it goes off before anything else runs.
    gFailRename = false;
    EXPECT_EQ(Content(), "a=1\nk=2\n");
    EXPECT_EQ(Leftovers(), std::vector<std::string>{});
}

// Runs fn in a child after prepare; the child's exit status is fn's result.
static int InChild(const std::function<bool()> &prepare, const std::function<bool()> &fn)
{
    // Rights and limits given up in the child can't reach later tests. _exit skips destructors, so
    // the child doesn't tear down objects it shares by copy with the parent, such as the sandbox.
    // Results: 0 when fn held, 1 when it did not, 2 when prepare failed and -1 when a signal ended
    // the child. fn reports by its return value, since a failed expectation in the child would not
    // count in the parent.
    pid_t pid = fork();
    if (pid == 0)
        _exit(!prepare() ? 2 : fn() ? 0 : 1);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

static int AsNobody(const std::function<bool()> &fn)
{
    // The group has to change first: once the user is no longer root, setgid would be refused.
    return InChild([] { return setgid(65534) == 0 && setuid(65534) == 0; }, fn);
}

// Writes beyond maxBytes fail with EFBIG, as on a full device.
static int WithFileSizeLimit(rlim_t maxBytes, const std::function<bool()> &fn)
{
    return InChild(
        [maxBytes] {
            // By default this signal ends the process at the limit; ignored, it lets write return
            // an error that the library can handle.
            signal(SIGXFSZ, SIG_IGN);
            struct rlimit lim = {maxBytes, maxBytes};
            return setrlimit(RLIMIT_FSIZE, &lim) == 0;
        },
        fn);
}

TEST_F(KvFile, FailedWriteLeavesTargetAndNoPartialFile)
{
    std::string big;
    // The 2000 lines come to about 26 KiB, well over the limit of 4096 bytes, so a rewrite has to
    // fail partway although key5 stands near the start.
    for (int i = 0; i < 2000; i++)
        big += "key" + std::to_string(i) + "=value\n";
    Put(big);
    std::string missing = sb.Path("/etc/new.conf");
    int status = WithFileSizeLimit(4096, [&] {
        VLIBCErrSet(0);
        bool ok = VLIBCFileSetKeyValue(file.c_str(), "key5", "x", nullptr) == -1 &&
                  VLIBCErrGet() == 0x0B00;
        VLIBCErrSet(0);
        ok &= VLIBCFileRemoveKey(file.c_str(), "key5") == -1 && VLIBCErrGet() == 0x0B00;
        VLIBCErrSet(0);
        // For a missing file the new text is 8192 characters long and also breaks the limit; the
        // file begun under its final name must be removed again.
        ok &= VLIBCFileSetKeyValue(missing.c_str(), "k", std::string(8192, 'v').c_str(),
                                   nullptr) == -1 &&
              VLIBCErrGet() == 0x0B00;
        return ok;
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(Content(), big);
    EXPECT_EQ(Leftovers(), std::vector<std::string>{}) << "no temporary and no half-written new file";
}

TEST_F(KvFile, UnreadableFileIsNeverReplaced)
{
    Put("k=secret\n", 0);
    // In a folder open to all, a rename could replace even a file the user can't read, so only the
    // failed open protects the content.
    ASSERT_EQ(chmod(sb.Path("/etc").c_str(), 0777), 0) << "the temporary file could be made";
    std::string dir = sb.Path("/etc");
    int status = AsNobody([&] {
        if (access(dir.c_str(), W_OK | X_OK) != 0)
            _exit(3);  // the case needs a reachable directory and only the file unreadable
        char buf[16];
        bool ok = true;
        VLIBCErrSet(0);
        ok &= VLIBCFileGetKeyValue(file.c_str(), "k", buf, sizeof(buf), 0) == -1 &&
              VLIBCErrGet() == 0x0900;
        VLIBCErrSet(0);
        ok &= VLIBCFileSetKeyValue(file.c_str(), "k", "v", nullptr) == -1 &&
              VLIBCErrGet() == 0x0900;
        VLIBCErrSet(0);
        ok &= VLIBCFileRemoveKey(file.c_str(), "k") == -1 && VLIBCErrGet() == 0x0900;
        // The check answers 0 and not the default 5: the default is for an absent key, not for a
        // file that can't be read.
        ok &= VLIBCFileCheckKeyValue(file.c_str(), "k", "secret", 5) == 0;
        return ok;
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(Content(), "k=secret\n");
    EXPECT_EQ(Leftovers(), std::vector<std::string>{});
}

TEST_F(KvFile, CheckComparesIgnoringCaseAndFallsBackToDefault)
{
    velmtest::LogCapture cap;
    Put("on=Yes\noff=no\nempty=\nlong=" + std::string(600, 'x') + "\n");
    // The default 7 is used for an absent key or an empty "empty=" line. The value of 600
    // characters can't be read by the check, which gives 0 and a log line, not 7.
    struct Case {
        const char *key;
        const char *value;
        int ret;
    } cases[] = {
        {"on", "yes", 1}, {"on", "no", 0}, {"off", "NO", 1}, {"absent", "yes", 7},
        {"empty", "", 7}, {"long", "x", 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(VLIBCFileCheckKeyValue(file.c_str(), c.key, c.value, 7), c.ret) << c.key;
    EXPECT_TRUE(cap.Contains("VLIBCFileGetKeyValue(long) failed [0x0100 ")) << cap.All();
    // A missing file also gives 0, although a missing key in an existing file gives 7.
    EXPECT_EQ(VLIBCFileCheckKeyValue(sb.Path("/etc/none").c_str(), "on", "yes", 7), 0);
    EXPECT_EQ(VLIBCFileCheckKeyValue(file.c_str(), "on", nullptr, 7), 0);
    EXPECT_EQ(VLIBCErrGet(), 0x0D00);
}

TEST_F(KvFile, TempfileOpenMakesAUniquePrivateFile)
{
    // The six X are replaced in place, so the caller passes a writable string and afterwards finds
    // the real name in it.
    std::string tmpl = file + ".XXXXXX";
    FILE *fp = VLIBCFileTempfileOpen(tmpl.data());
    ASSERT_NE(fp, nullptr);
    EXPECT_NE(tmpl, file + ".XXXXXX");
    EXPECT_NE(fcntl(fileno(fp), F_GETFD) & FD_CLOEXEC, 0) << "a program run meanwhile keeps it";
    EXPECT_EQ(fputs("x", fp) >= 0 && fclose(fp) == 0, true);
    struct stat st;
    ASSERT_EQ(stat(tmpl.c_str(), &st), 0);
    // The file is readable by its owner alone from the start; a rewriter has to widen the mode
    // itself if the target had more.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(velmtest::ReadHostFile(tmpl), "x");

    std::string bad = sb.Path("/no/dir/f.XXXXXX");
    VLIBCErrSet(0);
    // A folder that doesn't exist gives the open error 0x0900, while a null template is a bad
    // argument, 0x0D00.
    EXPECT_EQ(VLIBCFileTempfileOpen(bad.data()), nullptr);
    EXPECT_EQ(VLIBCErrGet(), 0x0900);
    EXPECT_EQ(VLIBCFileTempfileOpen(nullptr), nullptr);
    EXPECT_EQ(VLIBCErrGet(), 0x0D00);
}

}  // namespace
