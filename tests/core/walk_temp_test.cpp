// New files and folders under random names in a folder others can write: each is made new
// (never an entry that stands there, never through a link), and the walk's "file or folder"
// final entry takes both kinds and nothing else.
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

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

namespace {

constexpr char kNameAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

uint64_t XorShift(uint64_t s)
{
    s ^= s << 13;
    s ^= s >> 7;
    s ^= s << 17;
    return s;
}

/* What another user who watches a run of names guesses the next one to be, were the names
 * drawn from a kept 64-bit xorshift state, one step a character: the parity of a character's
 * place in the alphabet (of even size) is the state's lowest bit, a linear function of the
 * first state, so enough characters give that state by elimination over GF(2). "" when the
 * characters fit no such state. */
std::string GuessNextName(const std::string &chars)
{
    std::vector<std::pair<uint64_t, int>> rows;  // bits of the first state, parity
    uint64_t images[64];
    for (int i = 0; i < 64; ++i)
        images[i] = 1ull << i;
    for (char c : chars) {
        uint64_t row = 0;
        for (int i = 0; i < 64; ++i) {
            images[i] = XorShift(images[i]);
            row |= (images[i] & 1) << i;
        }
        rows.push_back({row, (int)(strchr(kNameAlphabet, c) - kNameAlphabet) & 1});
    }
    uint64_t state = 0;
    size_t rank = 0;
    for (int bit = 63; bit >= 0; --bit) {
        size_t pivot = rank;
        while (pivot < rows.size() && !((rows[pivot].first >> bit) & 1))
            ++pivot;
        if (pivot == rows.size())
            return "";
        std::swap(rows[rank], rows[pivot]);
        for (size_t r = 0; r < rows.size(); ++r) {
            if (r != rank && ((rows[r].first >> bit) & 1)) {
                rows[r].first ^= rows[rank].first;
                rows[r].second ^= rows[rank].second;
            }
        }
        ++rank;
    }
    for (size_t r = rank; r < rows.size(); ++r)
        if (rows[r].second)
            return "";
    for (size_t r = 0; r < rank; ++r)
        state |= (uint64_t)rows[r].second << (63 - __builtin_clzll(rows[r].first));
    for (size_t k = 0; k < chars.size(); ++k)
        state = XorShift(state);
    std::string next;
    for (int k = 0; k < 6; ++k) {
        state = XorShift(state);
        next += kNameAlphabet[state % (sizeof(kNameAlphabet) - 1)];
    }
    return next;
}

}  // namespace

// Twenty names in a row tell nothing of the next: each character is drawn from the kernel,
// not from a state the process keeps, which the parities of the characters would give away.
TEST_F(WalkTemp, NoRunOfNamesTellsTheNext)
{
    std::string seen, name;
    for (int i = 0; i < 20; ++i) {
        vlib::UniqueFd fd(vlib::MakeTempAt(dir.Get(), "p.", 0600, name));
        ASSERT_TRUE(fd.Ok());
        seen += name.substr(2);
        unlinkat(dir.Get(), name.c_str(), 0);
    }
    vlib::UniqueFd fd(vlib::MakeTempAt(dir.Get(), "p.", 0600, name));
    ASSERT_TRUE(fd.Ok());
    EXPECT_NE(GuessNextName(seen), name.substr(2));
    std::map<char, int> counts;
    for (char c : seen)
        ++counts[c];
    EXPECT_GT(counts.size(), 40u) << "the characters spread over the alphabet";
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
