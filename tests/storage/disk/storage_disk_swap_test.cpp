// The swap list "swap_disks" of the settings file and its cache copy under /tmp.
#include <dlfcn.h>
#include <errno.h>
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "disk_fixture.hpp"
#include "files_fork.hpp"
#include "velm/disk.h"
#include "vlib/error.h"
#include "vlib/velminfo.h"

// Lets a test make the placing of a file at one name fail, as a failing disk would.
static const char *gFailRenameAtTo = nullptr;
extern "C" int renameat(int fromDir, const char *szFrom, int toDir, const char *szTo) noexcept
{
    if (gFailRenameAtTo && strcmp(szTo, gFailRenameAtTo) == 0) {
        errno = EIO;
        return -1;
    }
    using RenameatFn = int (*)(int, const char *, int, const char *);
    static RenameatFn real = (RenameatFn)dlsym(RTLD_NEXT, "renameat");
    return real(fromDir, szFrom, toDir, szTo);
}

namespace {

const char *kConf = "/etc/velminfo.conf";
const char *kCache = "/tmp/swap_disks";

class DiskSwap : public disktest::DiskTest {
protected:
    void SetUp() override
    {
        DiskTest::SetUp();
        sb.Mkdir("/tmp");
    }
    std::string Conf() const { return sb.Read(kConf); }
};

TEST_F(DiskSwap, AddsAndRemovesKeepTheKeyAndItsCacheCopy)
{
    sb.Write(kConf, "hostname=\"box\"\n");
    const struct {
        const char *disk;
        int op;
        const char *value;  // nullptr: the key is gone
    } steps[] = {
        {"sdb", VELM_SWAP_ADD, "2"},
        {"/dev/sda3", VELM_SWAP_ADD, "2 1"},
        {"sdb", VELM_SWAP_ADD, "2 1"},        // already listed
        {"sdd", VELM_SWAP_REMOVE, "2 1"},     // not listed
        {"sdb", VELM_SWAP_REMOVE, "1"},
        {"sdc", VELM_SWAP_ADD, "1 3"},
        {"sda", VELM_SWAP_REMOVE, "3"},
        {"sdc", VELM_SWAP_REMOVE, nullptr},   // last one drops the key
        {"sdc", VELM_SWAP_REMOVE, nullptr},
    };
    for (const auto &s : steps) {
        SCOPED_TRACE(std::string(s.disk) + (s.op == VELM_SWAP_ADD ? " add" : " remove"));
        ASSERT_EQ(VELMDiskAssignToSwap(s.disk, s.op), 0);
        if (s.value) {
            EXPECT_EQ(Conf(), std::string("hostname=\"box\"\nswap_disks=\"") + s.value + "\"\n");
            EXPECT_EQ(sb.Read(kCache), s.value);
            EXPECT_EQ(VELMDiskIsAssignedToSwap(s.disk), s.op == VELM_SWAP_ADD ? 1 : 0);
        } else {
            EXPECT_EQ(Conf(), "hostname=\"box\"\n");
            EXPECT_FALSE(sb.Exists(kCache));
            EXPECT_EQ(VELMDiskIsAssignedToSwap(s.disk), 2);
        }
    }
}

// A cache copy that cannot be made again is dropped: readers go by it, and the old one
// would keep telling the list from before the change.
TEST_F(DiskSwap, ACacheCopyThatCannotBeMadeIsDropped)
{
    sb.Write(kConf, "swap_disks=\"2\"\n");
    ASSERT_EQ(VELMDiskAssignToSwap("sdb", VELM_SWAP_ADD), 0);
    ASSERT_EQ(sb.Read(kCache), "2");
    gFailRenameAtTo = "swap_disks";
    const int rc = VELMDiskAssignToSwap("sdc", VELM_SWAP_ADD);
    gFailRenameAtTo = nullptr;
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(Conf(), "swap_disks=\"2 3\"\n");
    EXPECT_FALSE(sb.Exists(kCache));
}

// Readers go by the cache copy, which holds 63 characters: a list of about 22 disks and
// more is refused whole, the settings and the copy keeping the list they agree on.
TEST_F(DiskSwap, AListTooLongForTheCacheIsRefused)
{
    std::string list;
    for (int i = 10; i <= 30; ++i)
        list += (list.empty() ? "" : " ") + std::to_string(i);
    ASSERT_EQ(list.size(), 62u);
    sb.Write(kConf, "swap_disks=\"" + list + "\"\n");
    ASSERT_EQ(VLIBCINFOCopyKeyValToTmp("swap_disks"), 0);
    VLIBCErrSet(0);
    EXPECT_EQ(VELMDiskAssignToSwap("sdb", VELM_SWAP_ADD), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BUFFER_SMALL);
    EXPECT_EQ(Conf(), "swap_disks=\"" + list + "\"\n");
    EXPECT_EQ(sb.Read(kCache), list);
    EXPECT_EQ(VELMDiskIsAssignedToSwap("sdb"), 0);
    // A list that shrinks back is taken, in both.
    sb.Write(kConf, "swap_disks=\"" + list + " 2\"\n");
    ASSERT_EQ(VELMDiskAssignToSwap("sdb", VELM_SWAP_REMOVE), 0);
    EXPECT_EQ(Conf(), "swap_disks=\"" + list + "\"\n");
    EXPECT_EQ(sb.Read(kCache), list);
}

TEST_F(DiskSwap, ListedUnlistedAndNoList)
{
    sb.Write(kConf, "swap_disks=\"4 2\"\n");
    sb.Write(kCache, "4 2\n");
    const struct {
        const char *disk;
        int listed;
    } cases[] = {
        {"sdb", 1}, {"/dev/sdd1", 1}, {"sda", 0}, {"sdc", 0},
        {"sdq", 0},  // a USB disk is never on the list
    };
    for (const auto &c : cases)
        EXPECT_EQ(VELMDiskIsAssignedToSwap(c.disk), c.listed) << c.disk;
    sb.Write(kCache, "");
    EXPECT_EQ(VELMDiskIsAssignedToSwap("sdb"), 2);
}

TEST_F(DiskSwap, FirstCallFallsBackToTheSettingsFileLaterOnesDoNot)
{
    sb.Write(kConf, "swap_disks=\"3\"\n");
    EXPECT_EQ(VELMDiskIsAssignedToSwap("sdc"), 1);
    EXPECT_EQ(sb.Read(kCache), "3");  // copied for the next readers
    EXPECT_EQ(VELMDiskIsAssignedToSwap("sda"), 0);
    ASSERT_EQ(unlink(sb.Path(kCache).c_str()), 0);
    EXPECT_EQ(VELMDiskIsAssignedToSwap("sdc"), 2);  // an unreadable copy: no list
}

TEST_F(DiskSwap, FirstCallWithoutTheKeyOrTheFile)
{
    sb.Write(kConf, "hostname=\"box\"\n");
    EXPECT_EQ(VELMDiskIsAssignedToSwap("sdb"), 2);
    EXPECT_FALSE(sb.Exists(kCache));
    disktest::DiskTest::Reset();
    ASSERT_EQ(unlink(sb.Path(kConf).c_str()), 0);
    velmtest::LogCapture log;
    EXPECT_EQ(VELMDiskIsAssignedToSwap("sdb"), -1);
    EXPECT_TRUE(log.Contains("Error happened when trying to get key swap_disks from /etc/velminfo.conf"));
    EXPECT_EQ(VELMDiskAssignToSwap("sdb", VELM_SWAP_ADD), -1);
}

TEST_F(DiskSwap, BadDisksAndArguments)
{
    sb.Write(kConf, "");
    velmtest::LogCapture log;
    EXPECT_EQ(VELMDiskIsAssignedToSwap(nullptr), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
    VLIBCErrSet(0);
    EXPECT_EQ(VELMDiskAssignToSwap(nullptr, VELM_SWAP_ADD), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
    EXPECT_EQ(VELMDiskAssignToSwap("sdb", 7), -1);
    EXPECT_EQ(VELMDiskIsAssignedToSwap("hda"), -1);
    EXPECT_EQ(VELMDiskAssignToSwap("hda", VELM_SWAP_ADD), -1);
    EXPECT_TRUE(log.Contains("Failed to parse disk hda topology"));
    EXPECT_EQ(VELMDiskAssignToSwap("sdq", VELM_SWAP_ADD), -1);  // not an internal disk
    EXPECT_EQ(Conf(), "");
}

TEST_F(DiskSwap, ConcurrentChangesAllLand)
{
    sb.Write(kConf, "swap_disks=\"1\"\n");
    const std::vector<std::string> disks = {"sdb", "sdc", "sdd"};
    std::vector<pid_t> children;
    for (int round = 0; round < 20; ++round) {
        for (const auto &d : disks) {
            children.push_back(velmtest::ForkRun([&] {
                int add = VELMDiskAssignToSwap(d.c_str(), VELM_SWAP_ADD);
                int del = VELMDiskAssignToSwap(d.c_str(), VELM_SWAP_REMOVE);
                return add == 0 && del == 0 ? 0 : 1;
            }));
        }
        for (pid_t pid : children)
            EXPECT_EQ(velmtest::WaitChild(pid), 0);
        children.clear();
        ASSERT_EQ(Conf(), "swap_disks=\"1\"\n") << "round " << round;
    }
    for (const auto &d : disks)
        children.push_back(velmtest::ForkRun([&] { return VELMDiskAssignToSwap(d.c_str(), VELM_SWAP_ADD); }));
    for (pid_t pid : children)
        EXPECT_EQ(velmtest::WaitChild(pid), 0);
    for (const auto &d : disks)
        EXPECT_EQ(VELMDiskIsAssignedToSwap(d.c_str()), 1) << d;
}

}  // namespace
