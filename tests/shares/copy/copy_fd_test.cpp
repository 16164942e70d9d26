// Conflict names, the descriptor copy, the regular-file open and the archive bits.
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/fattr.h"
#include "sandbox.hpp"
#include "velm/copy.h"
#include "vlib/error.h"

namespace {

namespace fs = std::filesystem;

// Runs the building blocks of a copy one at a time on files in a sandbox: the choice of a free
// name, the descriptor-to-descriptor copy, the checked open and the clearing of archive bits. The
// fixture turns short names into paths below /data and reads contents and attributes back. The
// copy's callbacks share two globals, the list of reports and the cancel limit, so a test sets
// both before a copy that uses them. Error checks set the code to 0 before the first call they
// look at, so that an older code cannot pass.
class CopyPieces : public ::testing::Test {
protected:
    std::string P(const std::string &name) const { return box.Path("/data/" + name); }
    void Make(const std::string &name, const std::string &text = "x")
    {
        fs::create_directories(fs::path(P(name)).parent_path());
        std::ofstream(P(name)) << text;
    }
    static std::string Read(const std::string &path) { return velmtest::ReadHostFile(path); }
    // A failed stat gives 0xFFFF and not 0, so a file that cannot be read is not taken for one
    // whose bits are clear.
    static unsigned Attr(const std::string &path)
    {
        VELMSTAT st = {};
        if (VLIBCFileStat(path.c_str(), VELMST_BASIC | VELMST_ATTR, &st) != 0)
            return 0xFFFF;
        return st.st_ext[0] & (VELM_FATTR_ARCHIVE | VELM_FATTR_HIDDEN | VELM_FATTR_SYSTEM);
    }
    // A read-only descriptor is enough for the request and also opens a folder, which is how the
    // archive test marks "dir". A failed ASSERT leaves only this helper, not the test that called
    // it.
    static void SetArchive(const std::string &path)
    {
        int fd = open(path.c_str(), O_RDONLY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(0, PLATFileAttrCtl(fd, F_SETSMB_ARCHIVE));
        close(fd);
    }
    velmtest::Sandbox box;
};

// Folds the result and the error code into one string, so a single comparison covers both. cb is
// the real buffer size as well as the size passed on, which lets a caller try a buffer that is one
// byte short.
std::string Conflict(const std::string &path, int cb = 4096)
{
    std::vector<char> out((size_t)cb);
    if (VELMCopyFileConflictNameGet(path.c_str(), out.data(), cb) != 0)
        return "<fail " + std::to_string(VLIBCErrGet()) + ">";
    return out.data();
}

TEST_F(CopyPieces, ConflictNamesKeepTheExtension)
{
    // The number goes before the last dot of the last component. A leading dot starts no extension
    // (".profile"), only the last of several counts ("a.tar (1).gz"), and a dot in a folder's name
    // is ignored ("dir.d/name").
    struct Case {
        const char *given;
        const char *want;
    } cases[] = {{"report.pdf", "report (1).pdf"},
                 {"archive", "archive (1)"},
                 {".profile", ".profile (1)"},
                 {"a.tar.gz", "a.tar (1).gz"},
                 {"dir.d/name", "dir.d/name (1)"}};
    for (const Case &c : cases)
        EXPECT_EQ(P(c.want), Conflict(P(c.given))) << c.given;

    Make("report (1).pdf");
    // A dangling link still occupies its name. A test for existence that followed links would call
    // "report (2).pdf" free; the expected answer is 3.
    fs::create_symlink("/nowhere", P("report (2).pdf"));
    EXPECT_EQ(P("report (3).pdf"), Conflict(P("report.pdf")));
}

TEST_F(CopyPieces, ConflictNamesRunOutOrDoNotFit)
{
    // "f (99)" stays free, yet the call must fail: 98 is the last number tried.
    for (int n = 1; n <= 98; n++)
        Make("f (" + std::to_string(n) + ")");
    EXPECT_EQ("<fail " + std::to_string(VELM_ERR_COPY_NO_FREE_NAME) + ">", Conflict(P("f")));
    std::string path = P("short");
    // The suffix " (1)" takes 4 bytes and the terminator one more, so size + 4 is one byte short
    // and size + 5 is the smallest buffer that works.
    EXPECT_EQ("<fail " + std::to_string(VLIB_ERR_BAD_PARAM) + ">",
              Conflict(path, (int)path.size() + 4));
    EXPECT_EQ(path + " (1)", Conflict(path, (int)path.size() + 5));
    EXPECT_EQ("<fail " + std::to_string(VLIB_ERR_BAD_PARAM) + ">", Conflict(""));
}

// The callbacks take no context argument, so what they record has to live in globals. Each pair
// holds the two numbers of one report in the order they came.
std::vector<std::pair<uint64_t, uint64_t>> gProgress;
// The number of reports after which Cancel answers yes; a negative value means it never does.
int gCancelAfter = -1;
void Progress(uint64_t done, uint64_t total) { gProgress.push_back({done, total}); }
// Counts the entries of gProgress, so a list left over from an earlier copy would cancel the next
// one too soon.
int Cancel() { return gCancelAfter >= 0 && (int)gProgress.size() >= gCancelAfter; }

TEST_F(CopyPieces, DescriptorCopyMovesChunksAndReports)
{
    // 20 MiB + 3 is two full chunks of 8 MiB and a last one of 4194307 bytes, so both whole and
    // partial chunks occur.
    std::string data(20 * 1024 * 1024 + 3, '\0');
    // The i / 4096 term shifts the pattern by one from each page to the next, so neighbouring
    // pages differ and a swap of the two would show.
    for (size_t i = 0; i < data.size(); i++)
        data[i] = (char)(i * 131 + i / 4096);
    Make("big", data);
    gProgress.clear();
    gCancelAfter = -1;
    int src = open(P("big").c_str(), O_RDONLY);
    int dst = open(P("copy").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The count is 100 bytes more than the source holds. Reaching the end of the source early is a
    // success, and the reports add up to what was really copied.
    ASSERT_EQ(0, VELMCopyFileCopyFd(src, dst, data.size() + 100, Progress, Cancel));
    close(src);
    close(dst);
    EXPECT_EQ(data, Read(P("copy")));
    const uint64_t mib8 = 8388608;
    // The first number is the size of the chunk just moved and the second the running total,
    // whatever the callback's parameter names suggest.
    EXPECT_EQ((std::vector<std::pair<uint64_t, uint64_t>>{
                  {mib8, mib8}, {mib8, 2 * mib8}, {data.size() - 2 * mib8, data.size()}}),
              gProgress);

    // A count below the size copies that much.
    src = open(P("big").c_str(), O_RDONLY);
    dst = open(P("part").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_EQ(0, VELMCopyFileCopyFd(src, dst, 10, nullptr, nullptr));
    EXPECT_EQ(data.substr(0, 10), Read(P("part")));

    gProgress.clear();
    // The first chunk is moved and reported, then Cancel answers yes, so exactly one report is
    // left although more data remains.
    gCancelAfter = 1;
    // The descriptor was already used for the 10-byte copy, so it is put back to the start.
    lseek(src, 0, SEEK_SET);
    VLIBCErrSet(0);
    EXPECT_EQ(-1, VELMCopyFileCopyFd(src, dst, data.size(), Progress, Cancel));
    EXPECT_EQ(VELM_ERR_COPY_CANCELLED, VLIBCErrGet());
    EXPECT_EQ(1u, gProgress.size());
    gCancelAfter = -1;
    close(src);
    close(dst);
}

// Where the kernel refuses to move the data itself, the copy goes through a buffer with the
// same chunks and the same report: a device, another file system, an append-only file.
TEST_F(CopyPieces, DescriptorCopyWhereTheKernelRefusesGoesThroughABuffer)
{
    const uint64_t mib8 = 8388608;
    // One full chunk and a second one of 7 bytes.
    std::string body(mib8 + 7, 'b');
    Make("body", body);
    std::string version = Read("/proc/version");
    ASSERT_FALSE(version.empty());
    struct Case {
        // A null source stands for the sandbox file "body".
        const char *what, *from;
        uint64_t count;
        const char *head;  // already in the destination, which is then opened to append
        std::string want;
    } cases[] = {{"a device", "/dev/zero", mib8 + 5, nullptr, std::string(mib8 + 5, '\0')},
                 {"another file system", "/proc/version", 1 << 20, nullptr, version},
                 {"an append-only destination", nullptr, body.size(), "head", "head" + body}};
    for (const Case &c : cases) {
        std::string to = P("to");
        // The destination must exist beforehand, because the open below passes no O_CREAT.
        Make("to", c.head ? c.head : "");
        int src = open(c.from ? c.from : P("body").c_str(), O_RDONLY);
        int dst = open(to.c_str(), O_WRONLY | (c.head ? O_APPEND : O_TRUNC));
        ASSERT_GE(src, 0) << c.what;
        ASSERT_GE(dst, 0) << c.what;
        gProgress.clear();
        gCancelAfter = -1;
        EXPECT_EQ(0, VELMCopyFileCopyFd(src, dst, c.count, Progress, Cancel)) << c.what;
        close(src);
        close(dst);
        // Compared inside EXPECT_TRUE so that a mismatch does not print megabytes of data.
        EXPECT_TRUE(c.want == Read(to)) << c.what;
        // The head was there before the copy and is not part of the reported bytes.
        uint64_t copied = c.want.size() - (c.head ? strlen(c.head) : 0);
        std::vector<std::pair<uint64_t, uint64_t>> chunks;
        // Rebuilds the expected reports from the length: 8388613 bytes from the device give
        // {8388608, 8388608} and {5, 8388613}.
        for (uint64_t done = 0; done < copied;) {
            uint64_t n = copied - done < mib8 ? copied - done : mib8;
            done += n;
            chunks.push_back({n, done});
        }
        EXPECT_EQ(chunks, gProgress) << c.what;
    }
}

TEST_F(CopyPieces, DescriptorCopyFailures)
{
    Make("src", "some bytes");
    int src = open(P("src").c_str(), O_RDONLY);
    int ro = open(P("src").c_str(), O_RDONLY);
    // Writes to /dev/full fail with ENOSPC, which gives a full disk without filling one.
    int full = open("/dev/full", O_WRONLY);
    struct Case {
        const char *what;
        int from, to, code;
    } cases[] = {{"no source", -1, ro, VLIB_ERR_BAD_PARAM},
                 {"no destination", src, -1, VLIB_ERR_BAD_PARAM},
                 {"destination not writable", src, ro, 0x0600},
                 {"destination full", src, full, VLIB_ERR_NO_SPACE}};
    for (const Case &c : cases) {
        // The cases share one source descriptor, and an earlier case may have moved its offset.
        if (c.from >= 0)
            lseek(c.from, 0, SEEK_SET);
        VLIBCErrSet(0);
        EXPECT_EQ(-1, VELMCopyFileCopyFd(c.from, c.to, 10, nullptr, nullptr)) << c.what;
        EXPECT_EQ(c.code, VLIBCErrGet()) << c.what;
    }
    close(src);
    close(ro);
    if (full >= 0)
        close(full);
}

TEST_F(CopyPieces, OpenGivesRegularFilesOnly)
{
    Make("file", "12345");
    SetArchive(P("file"));
    struct stat st;
    VELMSTAT ext = {};
    int fd = VELMCopyOpenAndCheckIsRegular(P("file").c_str(), O_RDONLY, 0, &st, &ext);
    ASSERT_GE(fd, 0);
    close(fd);
    // Both results are filled by the one call: the plain stat gives the size, the extended one the
    // attribute bits.
    EXPECT_EQ(5, st.st_size);
    EXPECT_EQ(VELM_FATTR_ARCHIVE, ext.st_ext[0] & VELM_FATTR_ARCHIVE);

    fs::create_directories(P("dir"));
    ASSERT_EQ(0, mkfifo(P("fifo").c_str(), 0644));
    EXPECT_EQ(-1, VELMCopyOpenAndCheckIsRegular(P("dir").c_str(), O_RDONLY, 0, &st, nullptr));
    // Without O_NONBLOCK, opening a FIFO to read would wait for a writer. Here only the extended
    // result is asked for, in the line before only the plain one.
    EXPECT_EQ(-1, VELMCopyOpenAndCheckIsRegular(P("fifo").c_str(), O_RDONLY | O_NONBLOCK, 0,
                                                nullptr, &ext));
    VLIBCErrSet(0);
    EXPECT_EQ(-1, VELMCopyOpenAndCheckIsRegular(P("missing").c_str(), O_RDONLY, 0, &st, nullptr));
    EXPECT_EQ(VLIB_ERR_OPEN, VLIBCErrGet());
    VLIBCErrSet(0);
    // The file itself is fine; the call is refused because neither result has a place to go.
    EXPECT_EQ(-1, VELMCopyOpenAndCheckIsRegular(P("file").c_str(), O_RDONLY, 0, nullptr, nullptr));
    EXPECT_EQ(VLIB_ERR_BAD_PARAM, VLIBCErrGet());
}

TEST_F(CopyPieces, ArchiveBitsAreCleared)
{
    Make("dir/file");
    SetArchive(P("dir/file"));
    SetArchive(P("dir"));
    ASSERT_EQ(VELM_FATTR_ARCHIVE, Attr(P("dir/file")));
    EXPECT_EQ(0, VELMBackupCleanFileArchiveBit(P("dir/file").c_str()));
    EXPECT_EQ(0u, Attr(P("dir/file")));
    // Clearing the file's bit must leave the folder's own bit set.
    EXPECT_EQ(VELM_FATTR_ARCHIVE, Attr(P("dir")));
    EXPECT_EQ(0, VELMBackupCleanDirArchiveBit(P("dir").c_str()));
    EXPECT_EQ(0u, Attr(P("dir")));

    // A link is not followed to what it names.
    Make("target");
    SetArchive(P("target"));
    fs::create_symlink(P("target"), P("link"));
    // Both functions have the same signature and must refuse the same paths, so one loop covers
    // them.
    for (int (*fn)(const char *) : {VELMBackupCleanFileArchiveBit, VELMBackupCleanDirArchiveBit}) {
        VLIBCErrSet(0);
        EXPECT_EQ(-1, fn(P("link").c_str()));
        EXPECT_EQ(VLIB_ERR_OPEN, VLIBCErrGet());
        EXPECT_EQ(-1, fn(P("missing").c_str()));
    }
    EXPECT_EQ(VELM_FATTR_ARCHIVE, Attr(P("target")));
}

}  // namespace
