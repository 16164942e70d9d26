#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "fd_limit.hpp"
#include "planted_others.hpp"
#include "sandbox.hpp"
#include "velm/fs.h"
#include "velm/storage_err.h"
#include "vlib/error.h"

namespace fs = std::filesystem;
using velmtest::Sandbox;

namespace {

TEST(StorageFSGetFullDirSize, SumsRegularFilesWithoutEnteringLinkedFolders)
{
    Sandbox sb;
    sb.Write("/d/a", std::string(100, 'a'));
    sb.Write("/d/.hidden", std::string(7, 'h'));
    sb.Write("/d/sub/b", std::string(30, 'b'));
    sb.Write("/d/sub/deeper/.c", std::string(5, 'c'));
    sb.Write("/outside/big", std::string(1000, 'o'));
    fs::create_directory_symlink(sb.Path("/d"), sb.Path("/d/sub/loop"));      // a loop
    fs::create_directory_symlink(sb.Path("/outside"), sb.Path("/d/elsewhere"));
    fs::create_symlink(sb.Path("/outside/big"), sb.Path("/d/filelink"));     // counts its target
    mkfifo(sb.Path("/d/fifo").c_str(), 0600);

    char before[4096], after[4096];
    ASSERT_NE(getcwd(before, sizeof(before)), nullptr);
    EXPECT_EQ(VELMFSGetFullDirSize(sb.Path("/d").c_str()), 100u + 7u + 30u + 5u + 1000u);
    ASSERT_NE(getcwd(after, sizeof(after)), nullptr);
    EXPECT_STREQ(before, after);
}

// A folder of the tree that cannot be opened (here: no descriptor left, as past about a
// thousand levels, one being held per level) fails the sum: counted as 0 bytes it would
// pass a room check and the move would fill the volume.
TEST(StorageFSGetFullDirSize, FolderThatCannotBeOpenedFailsTheSum)
{
    Sandbox sb;
    std::string deep = "/d";
    for (int i = 0; i < 12; ++i)
        deep += "/l";
    sb.Write(deep + "/f", std::string(10, 'f'));
    sb.Write("/d/a", std::string(5, 'a'));
    ASSERT_EQ(VELMFSGetFullDirSize(sb.Path("/d").c_str()), 15u);
    EXPECT_EQ(VLIBCErrGet(), 0);
    velmtest::FdLimit limit(4);  // four levels open at most
    ASSERT_TRUE(limit.Set());
    uint64_t sum = VELMFSGetFullDirSize(sb.Path("/d").c_str());
    int code = VLIBCErrGet();
    limit.Lift();
    EXPECT_EQ(sum, 0u);
    EXPECT_EQ(code, VLIB_ERR_OPEN);
}

TEST(StorageFSGetFullDirSize, RefusesWhatIsNoDirectory)
{
    Sandbox sb;
    sb.Write("/file", "x");
    sb.Mkdir("/empty");
    EXPECT_EQ(VELMFSGetFullDirSize(sb.Path("/empty").c_str()), 0u);
    VLIBCErrSet(0);
    EXPECT_EQ(VELMFSGetFullDirSize(sb.Path("/file").c_str()), 0u);
    EXPECT_EQ(VLIBCErrGet(), VELM_ERR_NO_VOLUME);
    VLIBCErrSet(0);
    EXPECT_EQ(VELMFSGetFullDirSize(sb.Path("/missing").c_str()), 0u);
    EXPECT_EQ(VLIBCErrGet(), VELM_ERR_NO_VOLUME);
    EXPECT_EQ(VELMFSGetFullDirSize(""), 0u);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
}

mode_t ModeOf(const std::string &p)
{
    struct stat st;
    return stat(p.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

bool IsDir(const std::string &p)
{
    struct stat st;
    return lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

TEST(StorageFSMkdirP, CreatesEveryMissingComponent)
{
    Sandbox sb;
    sb.Mkdir("/a");
    for (std::string rel : {"/a/b/c", "/a/x/y/"}) {
        std::string path = sb.Path(rel);
        char *stop = nullptr;
        ASSERT_EQ(VELMFSMkdirP(path.data(), &stop, 0, (uid_t)-1, (gid_t)-1, (mode_t)-1), 0) << rel;
        EXPECT_TRUE(IsDir(sb.Path(rel)));
        EXPECT_EQ(stop, path.data() + path.size()) << rel;
        EXPECT_STREQ(stop, "") << rel;
    }
    // Existing directories are fine.
    std::string again = sb.Path("/a/b/c");
    EXPECT_EQ(VELMFSMkdirP(again.data(), nullptr, 0, (uid_t)-1, (gid_t)-1, (mode_t)-1), 0);
}

TEST(StorageFSMkdirP, ModeAndOwnerOfCreatedDirectories)
{
    Sandbox sb;
    sb.Mkdir("/a");
    mode_t oldMask = umask(022);
    std::string path = sb.Path("/a/m/n");
    ASSERT_EQ(VELMFSMkdirP(path.data(), nullptr, 0, (uid_t)-1, (gid_t)-1, 0770), 0);
    EXPECT_EQ(ModeOf(sb.Path("/a/m")), 0770u);
    EXPECT_EQ(ModeOf(sb.Path("/a/m/n")), 0770u);
    EXPECT_EQ(umask(022), 022u) << "the mask is restored";
    std::string dflt = sb.Path("/a/d");
    ASSERT_EQ(VELMFSMkdirP(dflt.data(), nullptr, 0, (uid_t)-1, (gid_t)-1, (mode_t)-1), 0);
    EXPECT_EQ(ModeOf(dflt), 0755u);
    if (geteuid() == 0) {
        std::string owned = sb.Path("/a/o/p");
        ASSERT_EQ(VELMFSMkdirP(owned.data(), nullptr, 0, 1234, 4321, (mode_t)-1), 0);
        struct stat st;
        ASSERT_EQ(stat(owned.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, 1234u);
        EXPECT_EQ(st.st_gid, 4321u);
        ASSERT_EQ(stat(sb.Path("/a").c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, 0u) << "only created directories change owner";
    }
    umask(oldMask);
}

TEST(StorageFSMkdirP, NonDirectoryInTheWay)
{
    const struct {
        const char *rel;
        const char *file;
        int replace;
        int result;
        int code;
        int err;
        const char *stopAfter;  // stop points just after this prefix
    } cases[] = {
        {"/a/b/c", "/a/b", 0, -1, VELM_ERR_NOT_DIR_INNER, ENOTDIR, "/a/b"},
        {"/a/b", "/a/b", 0, -1, VELM_ERR_NOT_DIR_LAST, EEXIST, "/a/b"},
        {"/a/b/c", "/a/b", 1, 0, 0, 0, "/a/b/c"},
        {"/a/b", "/a/b", 1, 0, 0, 0, "/a/b"},
    };
    for (auto &c : cases) {
        Sandbox sb;
        sb.Write(c.file, "data");
        std::string path = sb.Path(c.rel);
        char *stop = nullptr;
        VLIBCErrSet(0);
        errno = 0;
        EXPECT_EQ(VELMFSMkdirP(path.data(), &stop, c.replace, (uid_t)-1, (gid_t)-1, (mode_t)-1), c.result)
            << c.rel << " " << c.replace;
        EXPECT_EQ(stop - path.data(), (ptrdiff_t)sb.Path(c.stopAfter).size()) << c.rel;
        if (c.result < 0) {
            EXPECT_EQ(VLIBCErrGet(), c.code);
            EXPECT_EQ(errno, c.err);
            EXPECT_EQ(sb.Read(c.file), "data");
        } else {
            EXPECT_TRUE(IsDir(sb.Path(c.rel)));
        }
    }
}

TEST(StorageFSMkdirP, ForcedCreationNeverFollowsALinkOutOfTheTarget)
{
    Sandbox sb;
    sb.Mkdir("/target");
    sb.Write("/outside/keep", "precious");
    fs::create_directory_symlink(sb.Path("/outside"), sb.Path("/target/dir"));
    fs::create_symlink(sb.Path("/outside/keep"), sb.Path("/target/file"));
    fs::create_symlink(sb.Path("/nowhere"), sb.Path("/target/dangling"));

    // A link to a directory is neither followed nor replaced.
    std::string through = sb.Path("/target/dir/new");
    char *stop = nullptr;
    VLIBCErrSet(0);
    EXPECT_EQ(VELMFSMkdirP(through.data(), &stop, 1, (uid_t)-1, (gid_t)-1, (mode_t)-1), -1);
    EXPECT_EQ(VLIBCErrGet(), VELM_ERR_NOT_DIR_INNER);
    EXPECT_STREQ(stop, "/new");
    EXPECT_FALSE(sb.Exists("/outside/new"));
    EXPECT_TRUE(fs::is_symlink(sb.Path("/target/dir")));

    // Other links stand in the way like files: the link goes, what it names stays.
    for (const char *rel : {"/target/file/sub", "/target/dangling"}) {
        std::string path = sb.Path(rel);
        ASSERT_EQ(VELMFSMkdirP(path.data(), nullptr, 1, (uid_t)-1, (gid_t)-1, (mode_t)-1), 0) << rel;
        EXPECT_TRUE(IsDir(path)) << rel;
    }
    EXPECT_TRUE(IsDir(sb.Path("/target/file")));
    EXPECT_EQ(sb.Read("/outside/keep"), "precious");
    EXPECT_FALSE(sb.Exists("/nowhere"));

    // Without forcing, a link to a directory is an existing directory.
    std::string plain = sb.Path("/target/dir/sub");
    ASSERT_EQ(VELMFSMkdirP(plain.data(), nullptr, 0, (uid_t)-1, (gid_t)-1, (mode_t)-1), 0);
    EXPECT_TRUE(IsDir(sb.Path("/outside/sub")));
}

TEST(StorageFSMkdirP, RefusesMissingOrEmptyPath)
{
    velmtest::LogCapture log;
    char empty[1] = "";
    EXPECT_EQ(VELMFSMkdirP(nullptr, nullptr, 0, (uid_t)-1, (gid_t)-1, (mode_t)-1), -1);
    EXPECT_TRUE(log.Contains("Invaild Argument (((void *)0) != szPath)=[0]"));
    EXPECT_EQ(VELMFSMkdirP(empty, nullptr, 0, (uid_t)-1, (gid_t)-1, (mode_t)-1), -1);
    EXPECT_TRUE(log.Contains("Invaild Argument (0 != *szPath)=[0]"));
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
}

TEST(StorageFSMkdirP, UncreatableComponentStopsThere)
{
    Sandbox sb;
    sb.Mkdir("/ro");
    chmod(sb.Path("/ro").c_str(), 0555);
    std::string path = sb.Path("/ro/a/b");
    char *stop = nullptr;
    if (geteuid() == 0) {
        // root ignores the mode: use a component that cannot exist instead
        path = sb.Path("/ro/") + std::string(300, 'n') + "/b";
    }
    VLIBCErrSet(0);
    EXPECT_EQ(VELMFSMkdirP(path.data(), &stop, 0, (uid_t)-1, (gid_t)-1, (mode_t)-1), -1);
    EXPECT_EQ(VLIBCErrGet(), VELM_ERR_MKDIR);
    EXPECT_EQ(*stop, '/');
    EXPECT_STREQ(stop, "/b");
}

}  // namespace

/* A folder another user owns on the way (a volume's "@database", given to the service user):
 * what that user leaves at the name to make is never followed and never changed for the
 * folder made; root's file and folder outside keep their bytes, mode and owner. */
class StorageFSMkdirPBelowAnotherUsersFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        sb.Mkdir("/volume1");
        std::string db = sb.Path("/volume1/@database");
        ASSERT_EQ(VELMFSMkdirP(db.data(), nullptr, 0, velmtest::kOtherUser, velmtest::kOtherUser, 0755), 0);
        sb.Write("/etc/victim", "root's own\n", 0644);
        sb.Mkdir("/etc/vdir");
        ASSERT_EQ(chmod(sb.Path("/etc/vdir").c_str(), 0700), 0);
        sb.Write("/etc/vdir/kept", "kept\n", 0600);
    }
    /* The state of everything outside the volume that a planted entry could lead to. */
    std::vector<velmtest::HostFileState> Outside() const
    {
        return {velmtest::StateOf(sb.Path("/etc/victim")), velmtest::StateOf(sb.Path("/etc/vdir")),
                velmtest::StateOf(sb.Path("/etc/vdir/kept")), velmtest::StateOf(sb.Path("/home/other.secret"))};
    }
    Sandbox sb;
};

TEST_F(StorageFSMkdirPBelowAnotherUsersFolder, PlantedEntriesAreNeitherFollowedNorChanged)
{
    using velmtest::PlantAsOther;
    sb.Mkdir("/home");
    const std::string at = sb.Path("/volume1/@database/mysql");
    struct Plant {
        const char *name;
        std::function<void()> plant;
        bool folder;  // an entry that leads to a folder (a link) or is one
    } plants[] = {
        {"a link to root's file", [&] { PlantAsOther([&] { return symlink(sb.Path("/etc/victim").c_str(), at.c_str()) == 0; }); }, false},
        {"a link to root's folder", [&] { PlantAsOther([&] { return symlink(sb.Path("/etc/vdir").c_str(), at.c_str()) == 0; }); }, true},
        {"a FIFO", [&] { PlantAsOther([&] { return mkfifo(at.c_str(), 0666) == 0; }); }, false},
        {"a second name of another user's file",
         [&] { velmtest::PlantSecondNameOfOthersFile(at, sb.Path("/home/other.secret"), "theirs\n"); }, false},
    };
    for (const Plant &p : plants) {
        for (const char *rel : {"/volume1/@database/mysql", "/volume1/@database/mysql/data"}) {
            for (int replace : {0, 1}) {
                SCOPED_TRACE(std::string(p.name) + " at " + rel + (replace ? ", replacing" : ""));
                fs::remove_all(at);
                fs::remove(sb.Path("/home/other.secret"));
                p.plant();
                auto before = Outside();
                std::string path = sb.Path(rel);
                bool last = std::string(rel).size() == std::string("/volume1/@database/mysql").size();
                VLIBCErrSet(0);
                velmtest::LogCapture log;
                double t0 = velmtest::MonotonicSeconds();
                char *stop = nullptr;
                int rc = VELMFSMkdirP(path.data(), &stop, replace, velmtest::kOtherUser, 100, 0755);
                EXPECT_LT(velmtest::MonotonicSeconds() - t0, 2.0);
                EXPECT_EQ(Outside(), before);
                EXPECT_FALSE(sb.Exists("/etc/vdir/data"));
                if (replace && !p.folder) {
                    // The name in the way goes, never what it leads to; the new folder is given
                    // its owner and mode.
                    ASSERT_EQ(rc, 0);
                    struct stat st;
                    ASSERT_EQ(lstat(path.c_str(), &st), 0);
                    EXPECT_TRUE(S_ISDIR(st.st_mode));
                    EXPECT_EQ(st.st_uid, velmtest::kOtherUser);
                    EXPECT_EQ(st.st_gid, 100u);
                    EXPECT_EQ(st.st_mode & 07777, 0755u);
                } else {
                    EXPECT_EQ(rc, -1);
                    EXPECT_EQ(VLIBCErrGet(), last ? VELM_ERR_NOT_DIR_LAST : VELM_ERR_NOT_DIR_INNER);
                    EXPECT_EQ(stop - path.data(), (ptrdiff_t)at.size());
                    if (p.folder)
                        EXPECT_TRUE(log.Contains("not followed")) << log.All();
                }
            }
        }
    }
}

/* Another user exchanging each folder root makes with a link to root's file or folder, right
 * after the mkdir, gets nothing outside changed: the owner and mode go to the descriptor of the
 * folder made, and a folder found exchanged is refused. */
TEST_F(StorageFSMkdirPBelowAnotherUsersFolder, ExchangeLoopDuringAFolderMadeWithAnOwner)
{
    const std::string db = sb.Path("/volume1/@database");
    const std::string at = db + "/mysql";
    for (const char *target : {"/etc/victim", "/etc/vdir"}) {
        for (int replace : {0, 1}) {
            SCOPED_TRACE(std::string(target) + (replace ? ", replacing" : ""));
            auto before = Outside();
            int made = 0, refused = 0;
            {
                velmtest::NewEntrySwapper swapper(at, sb.Path(target));
                // Half a second at least, and on a loaded machine until the swapper has had its
                // turn and more than twenty tries were made (ten seconds more at the most).
                double end = velmtest::MonotonicSeconds() + 0.5, last = end + 10;
                for (double now; (now = velmtest::MonotonicSeconds()) < last &&
                                 (now < end || swapper.Swaps() == 0 || made + refused <= 20);) {
                    unlinkat(AT_FDCWD, at.c_str(), AT_REMOVEDIR);
                    unlinkat(AT_FDCWD, at.c_str(), 0);
                    std::string path = at;
                    if (VELMFSMkdirP(path.data(), nullptr, replace, velmtest::kOtherUser, 100, 0755) == 0)
                        made++;
                    else
                        refused++;
                }
                EXPECT_GT(swapper.Swaps(), 0);
            }
            EXPECT_GT(made + refused, 20);
            EXPECT_EQ(Outside(), before);
            fs::remove_all(at);
            for (const auto &e : fs::directory_iterator(db))
                fs::remove_all(e.path());
        }
    }
}
