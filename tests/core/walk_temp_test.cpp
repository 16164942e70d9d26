// New files and folders under random names in a folder others can write: each is made new
// (never an entry that stands there, never through a link), and the walk's "file or folder"
// final entry takes both kinds and nothing else.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <set>
#include <string>

#include "planted.hpp"
#include "sandbox.hpp"
#include "vlib/walk.hpp"

// Lets a test act between the library's mkdirat and what it does next, as another user
// racing it would.
static std::function<void(int, const char *)> gAfterMkdirat;
extern "C" int mkdirat(int dirFd, const char *szName, mode_t mode) noexcept
{
    using MkdiratFn = int (*)(int, const char *, mode_t);
    static MkdiratFn real = (MkdiratFn)dlsym(RTLD_NEXT, "mkdirat");
    int rc = real(dirFd, szName, mode);
    if (rc == 0 && gAfterMkdirat) {
        auto after = std::move(gAfterMkdirat);
        gAfterMkdirat = nullptr;
        after(dirFd, szName);
    }
    return rc;
}

namespace {

class WalkTemp : public ::testing::Test {
protected:
    void SetUp() override
    {
        sb.Mkdir("/share");
        dir.Reset(open(sb.Path("/share").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        ASSERT_TRUE(dir.Ok());
    }
    void TearDown() override { gAfterMkdirat = nullptr; }
    velmtest::Sandbox sb;
    vlib::UniqueFd dir;
};

}  // namespace

TEST_F(WalkTemp, MakesNewFilesAndFoldersUnderFreshNames)
{
    std::set<std::string> names;
    for (int i = 0; i < 20; i++) {
        std::string name;
        vlib::UniqueFd fd(vlib::MakeTempAt(dir.Get(), "f.", 0600, name));
        ASSERT_TRUE(fd.Ok());
        EXPECT_EQ(name.rfind("f.", 0), 0u);
        EXPECT_EQ(name.size(), 8u);
        EXPECT_EQ(write(fd.Get(), "x", 1), 1);
        names.insert(name);
    }
    EXPECT_EQ(names.size(), 20u);
    std::string name;
    vlib::UniqueFd folder(vlib::MakeTempAt(dir.Get(), "d.", 0700, name, true));
    ASSERT_TRUE(folder.Ok());
    struct stat st;
    ASSERT_EQ(fstat(folder.Get(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_EQ(vlib::MakeTempAt(-1, "f.", 0600, name), -1);
}

TEST_F(WalkTemp, FileOrFolderTakesBothKindsAndNothingElse)
{
    sb.Write("/share/file", "x");
    sb.Mkdir("/share/folder");
    ASSERT_EQ(mkfifo(sb.Path("/share/fifo").c_str(), 0666), 0);
    ASSERT_EQ(symlink(sb.Path("/share/folder").c_str(), sb.Path("/share/link").c_str()), 0);
    for (const char *name : {"file", "folder"}) {
        vlib::UniqueFd fd(vlib::WalkOpenAt(dir.Get(), name, O_RDONLY, 0, vlib::kWalkFileOrFolder));
        EXPECT_TRUE(fd.Ok()) << name;
    }
    EXPECT_EQ(vlib::WalkOpenAt(dir.Get(), "folder", O_RDONLY), -1) << "without the flag a folder is refused";
    EXPECT_EQ(vlib::WalkOpenAt(dir.Get(), "fifo", O_RDONLY, 0, vlib::kWalkFileOrFolder), -1);
    EXPECT_EQ(errno, EPERM);
    EXPECT_EQ(vlib::WalkOpenAt(dir.Get(), "link", O_RDONLY, 0, vlib::kWalkFileOrFolder), -1);
    EXPECT_EQ(errno, ELOOP);
    EXPECT_EQ(vlib::WalkOpenAt(dir.Get(), "folder", O_WRONLY, 0, vlib::kWalkFileOrFolder), -1);
}

// In a folder others can write, the new folder can be renamed away and another user's put at
// its name before it is opened: that one is never handed back (whatever is written into it
// would be theirs to redirect), and it stays as they left it.
TEST_F(WalkTemp, FolderSwappedBeforeItIsOpenedIsNotTaken)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "the other user's folder is planted by the superuser's child";
    ASSERT_EQ(chmod(sb.Path("/share").c_str(), 0777), 0);
    std::string swapped;
    gAfterMkdirat = [&](int dirFd, const char *szName) {
        swapped = szName;
        velmtest::PlantAsOther([&] {
            return renameat(dirFd, szName, dirFd, "moved") == 0 && mkdirat(dirFd, szName, 0777) == 0 &&
                   symlinkat("/etc/passwd", dirFd, (std::string(szName) + "/db").c_str()) == 0;
        });
    };
    std::string name;
    vlib::UniqueFd folder(vlib::MakeTempAt(dir.Get(), "d.", 0700, name, true));
    ASSERT_FALSE(swapped.empty());
    ASSERT_TRUE(folder.Ok());
    struct stat st;
    ASSERT_EQ(fstat(folder.Get(), &st), 0);
    EXPECT_EQ(st.st_uid, geteuid());
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    EXPECT_NE(name, swapped);
    ASSERT_EQ(lstat(sb.Path("/share/" + swapped).c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, velmtest::kOtherUser) << "the other user's folder stays where they put it";
    EXPECT_EQ(lstat(sb.Path("/share/" + swapped + "/db").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
}

TEST_F(WalkTemp, LinksAreMadeUnderFreshNamesHoldingTheirText)
{
    std::set<std::string> names;
    for (int i = 0; i < 10; i++) {
        std::string name;
        ASSERT_EQ(vlib::MakeTempLinkAt(dir.Get(), ".l.", "../target", name), 0);
        EXPECT_EQ(name.rfind(".l.", 0), 0u);
        EXPECT_EQ(name.size(), 9u);
        char text[32] = {};
        ASSERT_EQ(readlinkat(dir.Get(), name.c_str(), text, sizeof(text) - 1), 9);
        EXPECT_STREQ(text, "../target");
        names.insert(name);
    }
    EXPECT_EQ(names.size(), 10u);
    std::string name;
    EXPECT_EQ(vlib::MakeTempLinkAt(-1, ".l.", "x", name), -1);
}
