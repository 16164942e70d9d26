// Files of folders others can write: only a regular file of the superuser with one name,
// closed to writes of group and others, counts; anything planted is refused or set aside.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "planted.hpp"
#include "sandbox.hpp"
#include "vlib/error.h"
#include "vlib/fileutil.h"
#include "vlib/walk.hpp"

using velmtest::LogCapture;
using velmtest::Sandbox;

namespace {

constexpr uid_t kOtherUser = 4321;

struct Planted {
    const char *name;
    std::function<void(const Sandbox &, const std::string &path)> plant;
};

void PrintTo(const Planted &p, std::ostream *os)
{
    *os << p.name;
}

/* What another user (or a careless one) can leave at /tmp/f; /etc/secret stands outside. */
const Planted kPlanted[] = {
    {"LinkToOutsideFile",
     [](const Sandbox &sb, const std::string &p) { ASSERT_EQ(symlink(sb.Path("/etc/secret").c_str(), p.c_str()), 0); }},
    {"FileOfAnotherUser",
     [](const Sandbox &sb, const std::string &p) {
         sb.Write("/tmp/f", "planted\n", 0600);
         ASSERT_EQ(chown(p.c_str(), kOtherUser, kOtherUser), 0);
     }},
    {"RootFileOthersCanWrite", [](const Sandbox &sb, const std::string &) { sb.Write("/tmp/f", "planted\n", 0666); }},
    {"HardLinkToOutsideFile",
     [](const Sandbox &sb, const std::string &p) { ASSERT_EQ(link(sb.Path("/etc/secret").c_str(), p.c_str()), 0); }},
    {"Folder", [](const Sandbox &sb, const std::string &) { sb.Write("/tmp/f/inner", "planted\n"); }},
    {"Fifo", [](const Sandbox &, const std::string &p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }},
};

class RootOwnedPlanted : public ::testing::TestWithParam<Planted> {
protected:
    void SetUp() override
    {
        sb.Write("/etc/secret", "secret\n", 0600);
        sb.Mkdir("/tmp");
        path = sb.Path("/tmp/f");
        GetParam().plant(sb, path);
    }
    void ExpectOutsideUntouched()
    {
        EXPECT_EQ(sb.Read("/etc/secret"), "secret\n");
        struct stat st;
        ASSERT_EQ(stat(sb.Path("/etc/secret").c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, 0u);
        EXPECT_EQ(st.st_mode & 07777, 0600u);
    }
    Sandbox sb;
    std::string path;
};

}  // namespace

TEST_P(RootOwnedPlanted, IsRefusedAndLogged)
{
    LogCapture log;
    EXPECT_EQ(VLIBCFileIsRootOwned(path.c_str()), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_ACCESS);
    EXPECT_TRUE(log.Contains("is not a file of this system")) << log.All();
}

TEST_P(RootOwnedPlanted, ReaderIsRefused)
{
    EXPECT_EQ(VLIBCFileRootOwnedOpen(path.c_str(), O_RDONLY, 0), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_ACCESS);
    ExpectOutsideUntouched();
}

TEST_P(RootOwnedPlanted, WriterSetsItAsideAndMakesItsOwnFile)
{
    int fd = VLIBCFileRootOwnedOpen(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "ours\n", 5), 5);
    close(fd);
    ExpectOutsideUntouched();
    EXPECT_EQ(sb.Read("/tmp/f"), "ours\n");
    struct stat st;
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(st.st_mode & 022, 0u);
    EXPECT_EQ(VLIBCFileIsRootOwned(path.c_str()), 1);
}

TEST_P(RootOwnedPlanted, SetAsideClearsThePath)
{
    EXPECT_EQ(VLIBCFileRootOwnedSetAside(path.c_str()), 1);
    EXPECT_EQ(VLIBCFileIsRootOwned(path.c_str()), 0);
    ExpectOutsideUntouched();
}

INSTANTIATE_TEST_SUITE_P(Tmp, RootOwnedPlanted, ::testing::ValuesIn(kPlanted),
                         [](const ::testing::TestParamInfo<Planted> &i) { return std::string(i.param.name); });

TEST(RootOwned, AFileOfOursIsKeptAndTruncatedOnlyWhenAsked)
{
    Sandbox sb;
    sb.Write("/tmp/f", "ours\n", 0644);
    std::string path = sb.Path("/tmp/f");
    EXPECT_EQ(VLIBCFileIsRootOwned(path.c_str()), 1);
    EXPECT_EQ(VLIBCFileRootOwnedSetAside(path.c_str()), 0);
    int fd = VLIBCFileRootOwnedOpen(path.c_str(), O_RDONLY, 0);
    ASSERT_GE(fd, 0);
    char buf[8] = {};
    EXPECT_EQ(read(fd, buf, sizeof(buf)), 5);  // blocking mode restored: a plain read
    EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
    close(fd);
    fd = VLIBCFileRootOwnedOpen(path.c_str(), O_WRONLY | O_TRUNC, 0);
    ASSERT_GE(fd, 0);
    close(fd);
    EXPECT_EQ(sb.Read("/tmp/f"), "");
}

TEST(RootOwned, NothingThereIsNoneFoundOrMadeFresh)
{
    Sandbox sb;
    sb.Mkdir("/tmp");
    std::string path = sb.Path("/tmp/f");
    EXPECT_EQ(VLIBCFileIsRootOwned(path.c_str()), 0);
    EXPECT_EQ(VLIBCFileRootOwnedSetAside(path.c_str()), 0);
    EXPECT_EQ(VLIBCFileRootOwnedOpen(path.c_str(), O_RDONLY, 0), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_NO_FILE);
    int fd = VLIBCFileRootOwnedOpen(path.c_str(), O_RDWR | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    close(fd);
    EXPECT_EQ(VLIBCFileIsRootOwned(path.c_str()), 1);
}

TEST(RootOwned, ALookUpFailureIsNotNoneFound)
{
    Sandbox sb;
    sb.Mkdir("/tmp");
    std::string longName = sb.Path("/tmp/") + std::string(300, 'x');
    EXPECT_EQ(VLIBCFileIsRootOwned(longName.c_str()), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_STAT);
    EXPECT_EQ(VLIBCFileRootOwnedSetAside(longName.c_str()), -1);
}

/* A folder of the system's in /tmp (TmpOpen): what else stands at its name is set aside
 * when the folder is made, refused when it is only looked for; a folder on the way that
 * is not ours is refused, never set aside, and nothing is made below it. */
TEST(RootOwned, TmpFoldersOfOthersAreSetAsideWhenMadeAndRefusedOnTheWay)
{
    struct Case {
        const char *what;
        std::function<void(const Sandbox &)> plant;
    } cases[] = {
        {"a link to a folder outside",
         [](const Sandbox &sb) {
             velmtest::PlantAsOther([&] { return symlink(sb.Path("/etc").c_str(), sb.Path("/tmp/d").c_str()) == 0; });
         }},
        {"another user's folder",
         [](const Sandbox &sb) { velmtest::PlantAsOther([&] { return mkdir(sb.Path("/tmp/d").c_str(), 0755) == 0; }); }},
        {"root's folder others can write",
         [](const Sandbox &sb) {
             ASSERT_EQ(mkdir(sb.Path("/tmp/d").c_str(), 0777), 0);
             ASSERT_EQ(chmod(sb.Path("/tmp/d").c_str(), 0777), 0);
         }},
        {"a file", [](const Sandbox &sb) { sb.Write("/tmp/d", "planted\n", 0644); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Sandbox sb;
        sb.Write("/etc/secret", "secret\n", 0600);
        sb.Mkdir("/tmp");
        ASSERT_EQ(chmod(sb.Path("/tmp").c_str(), 01777), 0);
        c.plant(sb);
        EXPECT_EQ(vlib::TmpOpen("/tmp/d", O_RDONLY | O_DIRECTORY), -1);
        EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_ACCESS);
        EXPECT_EQ(vlib::TmpOpen("/tmp/d/f", O_WRONLY | O_CREAT, 0644), -1);
        EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_ACCESS);
        EXPECT_FALSE(sb.Exists("/etc/f"));
        vlib::UniqueFd dir(vlib::TmpOpen("/tmp/d", O_RDONLY | O_DIRECTORY | O_CREAT, 0755));
        ASSERT_TRUE(dir.Ok());
        struct stat st;
        ASSERT_EQ(lstat(sb.Path("/tmp/d").c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode) && st.st_uid == 0 && !(st.st_mode & 022));
        vlib::UniqueFd file(vlib::TmpOpen(sb.Path("/tmp/d/f"), O_WRONLY | O_CREAT, 0666));
        ASSERT_TRUE(file.Ok());
        ASSERT_EQ(fstat(file.Get(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0644u) << "never open to the writes of others";
        EXPECT_EQ(sb.Read("/etc/secret"), "secret\n");
        EXPECT_EQ(sb.List("/etc"), std::vector<std::string>{"secret"});
    }
}
