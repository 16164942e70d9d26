// Setting all of a folder's rules and moving them: /etc/exports, and the exports map
// under the disk's key for external folders and on models with expansion units.
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "nfs_fixture.hpp"

namespace {

const char kRule[] = "(rw,sync,no_wdelay,no_root_squash,insecure_locks,sec=sys,anonuid=1025,anongid=100)";

class NfsSetAll : public velmtest::NfsTest {
protected:
    void SetUp() override
    {
        NfsTest::SetUp();
        sb.Write("/proc/mounts", "/dev/vg1/volume_1 /volume1 ext4 rw 0 0\n"
                                 "/dev/sdq2 /volumeUSB1/usbshare1-2 ext4 rw 0 0\n"
                                 "/dev/sdr1 /volumeUSB2/usbshare ext4 rw 0 0\n");
        for (const char *dir : {"/volume1", "/volumeUSB1/usbshare1-2", "/volumeUSB2/usbshare"})
            sb.Mkdir(dir);
        sb.Write("/etc.defaults/velminfo.conf", "usbportcfg=\"0x30000\"\n");
        sb.Write("/tmp/usbguidtab", "sdq=\"GUID-Q\"\nsdr=\"GUID-R\"\n");
    }
    VELMNFSRULELIST *One(const std::string &path, const std::string &client)
    {
        return Basic(path, {{client, 1, 0, 1}});
    }
};

TEST_F(NfsSetAll, InternalFolderOnlyInTheExportTable)
{
    VELMNFSRULELIST *l = One("/volume1/a", "h");
    ASSERT_EQ(VELMNFSRuleSetAll("/volume1/a", l), 0);
    EXPECT_EQ(Read("/etc/exports"), std::string("\n/volume1/a\th") + kRule);
    EXPECT_FALSE(sb.Exists("/etc/exports_map"));
    VELMNFSRuleListFree(l);
}

TEST_F(NfsSetAll, ExternalFoldersAreKeptUnderTheirDiskInTheMap)
{
    VELMNFSRULELIST *a = One("/volumeUSB1/usbshare1-2/x", "h1");
    VELMNFSRULELIST *b = One("/volumeUSB2/usbshare", "h2");
    ASSERT_EQ(VELMNFSRuleSetAll("/volumeUSB1/usbshare1-2/x", a), 0);
    ASSERT_EQ(VELMNFSRuleSetAll("/volumeUSB2/usbshare", b), 0);
    EXPECT_EQ(Read("/etc/exports"), std::string("\n/volumeUSB1/usbshare1-2/x\th1") + kRule +
                                        "\n/volumeUSB2/usbshare\th2" + kRule);
    EXPECT_EQ(Read("/etc/exports_map"), std::string("\nGUID-Q|2\th1") + kRule + "\nGUID-R|\th2" + kRule);
    /* Setting again replaces the disk's entries. */
    ASSERT_EQ(VELMNFSRuleSetAll("/volumeUSB2/usbshare", a), 0);
    EXPECT_EQ(Read("/etc/exports_map"), std::string("\nGUID-Q|2\th1") + kRule + "\nGUID-R|\th1" + kRule);
    VELMNFSRuleListFree(a);
    VELMNFSRuleListFree(b);
}

TEST_F(NfsSetAll, ModelsWithExpansionUnitsMapInternalFoldersByPath)
{
    EBoxSupported();
    VELMNFSRULELIST *l = One("/volume1/a", "h");
    ASSERT_EQ(VELMNFSRuleSetAll("/volume1/a", l), 0);
    EXPECT_EQ(Read("/etc/exports_map"), std::string("\n/volume1/a\th") + kRule);
    VELMNFSRuleListFree(l);
}

/* Both tables change or neither: a disk without a key fails before the first is written, and
 * a map that cannot be written puts the export table back. */
TEST_F(NfsSetAll, ADiskWithoutAKeyOrAMapThatCannotFollowChangesNeitherTable)
{
    VELMNFSRULELIST *l = One("/volumeUSB5/usbshare", "h");
    sb.Write("/etc/exports", std::string("\n/volumeUSB5/usbshare\told") + kRule);
    const std::string before = Read("/etc/exports");
    EXPECT_EQ(VELMNFSRuleSetAll("/volumeUSB5/usbshare", l), -1);
    EXPECT_EQ(Read("/etc/exports"), before);
    EXPECT_FALSE(sb.Exists("/etc/exports_map"));
    VELMNFSRULELIST *usb = One("/volumeUSB1/usbshare1-2/x", "h");
    sb.Mkdir("/etc/exports_map");
    EXPECT_EQ(VELMNFSRuleSetAll("/volumeUSB1/usbshare1-2/x", usb), -1);
    EXPECT_EQ(Read("/etc/exports"), before);
    VELMNFSRuleListFree(usb);
    EXPECT_EQ(VELMNFSRuleSetAll(nullptr, l), -1);
    VELMNFSRuleListFree(l);
}

TEST_F(NfsSetAll, ChangePathMovesTheRulesAndKeepsTheOthers)
{
    EBoxSupported();
    sb.Write("/etc/exports", std::string("\n/volume1/old\th") + kRule + "\tg" + kRule + "\n/volume1/other\to" + kRule);
    sb.Write("/etc/exports_map", std::string("\n/volume1/old\th") + kRule);
    ASSERT_EQ(VELMNFSRuleChangePath(Exports().c_str(), "/volume1/old", "/volume1/new"), 0);
    EXPECT_EQ(Read("/etc/exports"),
              std::string("\n/volume1/other\to") + kRule + "\n/volume1/new\th" + kRule + "\tg" + kRule);
    EXPECT_EQ(Read("/etc/exports_map"), std::string("\n/volume1/new\th") + kRule + "\tg" + kRule);
    /* A folder without rules changes nothing. */
    const std::string before = Read("/etc/exports");
    ASSERT_EQ(VELMNFSRuleChangePath(Exports().c_str(), "/volume1/none", "/volume1/x"), 0);
    EXPECT_EQ(Read("/etc/exports"), before);
    EXPECT_EQ(VELMNFSRuleChangePath(Exports().c_str(), "/home/a", "/volume1/x"), -1);
    EXPECT_EQ(VELMNFSRuleChangePath(Exports().c_str(), "/volume1/a", "/tmp/x"), -1);
    EXPECT_EQ(VELMNFSRuleChangePath(nullptr, "/volume1/a", "/volume1/b"), -1);
    std::string tooLong = "/volume1/" + std::string(510, 'n');
    EXPECT_EQ(VELMNFSRuleChangePath(Exports().c_str(), "/volume1/new", tooLong.c_str()), -1);
    EXPECT_EQ(VLIBCErrGet(), VLIB_ERR_BAD_PARAM);
    EXPECT_EQ(Read("/etc/exports"), before);
}

/* A path the rules of a folder cannot hold (508 bytes, one over the longest) is refused, and
 * so is a move that would give a folder inside it such a path: nothing moves, neither to the
 * path nor to a part of it. The longest path there is moves. */
TEST_F(NfsSetAll, ChangePathOverTheLongestPathMovesNothing)
{
    EBoxSupported();
    const size_t kLongest = sizeof(VELMNFSRULELIST::szPath) - 1;
    const std::string old = "/volume1/old", longest = "/volume1/" + std::string(kLongest - 9, 'n');
    ASSERT_EQ(longest.size(), kLongest);
    const struct {
        const char *what;
        std::string table, newPath;
    } refused[] = {
        {"one byte over", "\n" + old + "\th" + kRule, longest + "n"},
        {"a folder inside it one byte over",
         "\n" + old + "\th" + kRule + "\n" + old + "/sub\tg" + kRule, longest.substr(0, kLongest - 3)},
    };
    for (const auto &c : refused) {
        SCOPED_TRACE(c.what);
        sb.Write("/etc/exports", c.table);
        sb.Write("/etc/exports_map", c.table);
        EXPECT_EQ(VELMNFSRuleChangePath(Exports().c_str(), old.c_str(), c.newPath.c_str()), -1);
        EXPECT_EQ(Read("/etc/exports"), c.table);
        EXPECT_EQ(Read("/etc/exports_map"), c.table);
    }
    sb.Write("/etc/exports", "\n" + old + "\th" + kRule);
    ASSERT_EQ(VELMNFSRuleChangePath(Exports().c_str(), old.c_str(), longest.c_str()), 0);
    EXPECT_EQ(Read("/etc/exports"), "\n" + longest + "\th" + kRule);
}

/* Folders are compared by whole components: a folder whose name begins with the moved one's
 * keeps its rules where they are, and so does one that begins with the new path's. */
TEST_F(NfsSetAll, ChangePathMovesOnlyTheFolderAndTheFoldersInsideIt)
{
    const std::string table = std::string("\n/volume1/old\th") + kRule + "\n/volume1/old/sub\tg" + kRule +
                              "\n/volume1/older\to" + kRule + "\n/volume1/newer\tn" + kRule;
    sb.Write("/etc/exports", table);
    ASSERT_EQ(VELMNFSRuleChangePath(Exports().c_str(), "/volume1/old", "/volume1/new"), 0);
    EXPECT_EQ(Read("/etc/exports"), std::string("\n/volume1/older\to") + kRule + "\n/volume1/newer\tn" + kRule +
                                        "\n/volume1/new\th" + kRule + "\n/volume1/new/sub\tg" + kRule);
}

TEST_F(NfsSetAll, ChangePathOfAnExternalFolderKeepsItsDiskKey)
{
    sb.Write("/etc/exports", std::string("\n/volumeUSB2/usbshare/a\th") + kRule);
    sb.Write("/etc/exports_map", std::string("\nGUID-R|\th") + kRule);
    ASSERT_EQ(VELMNFSRuleChangePath(Exports().c_str(), "/volumeUSB2/usbshare/a", "/volumeUSB2/usbshare/b"), 0);
    EXPECT_EQ(Read("/etc/exports"), std::string("\n/volumeUSB2/usbshare/b\th") + kRule);
    EXPECT_EQ(Read("/etc/exports_map"), std::string("\nGUID-R|\th") + kRule);
}

/* A folder moved onto a path that has entries of its own is exported there only as its
 * moved rules say, and paths are compared exactly: another folder whose path differs in
 * letter case keeps its rules, in a move and in a removal. */
TEST_F(NfsSetAll, AMoveLeavesTheTargetOnlyTheMovedRulesAndPathsCompareExactly)
{
    EBoxSupported();
    const std::string wide = "(rw,sync,no_wdelay,no_root_squash,insecure_locks,anonuid=1025,anongid=100)";
    sb.Write("/etc/exports", std::string("\n/volume1/data\th") + kRule + "\n/volume1/papers\t*" + wide +
                                 "\n/volume1/Data\to" + kRule);
    sb.Write("/etc/exports_map", std::string("\n/volume1/data\th") + kRule + "\n/volume1/papers\t*" + wide);
    ASSERT_EQ(VELMNFSRuleChangePath(Exports().c_str(), "/volume1/data", "/volume1/papers"), 0);
    EXPECT_EQ(Read("/etc/exports"), std::string("\n/volume1/Data\to") + kRule + "\n/volume1/papers\th" + kRule);
    EXPECT_EQ(Read("/etc/exports_map"), std::string("\n/volume1/papers\th") + kRule);
    ASSERT_EQ(VELMNFSRuleRemove(Exports().c_str(), "/volume1/data"), 0);
    ASSERT_EQ(VELMNFSRuleRemove(Exports().c_str(), "/volume1/PAPERS"), 0);
    EXPECT_EQ(Read("/etc/exports"), std::string("\n/volume1/Data\to") + kRule + "\n/volume1/papers\th" + kRule);
}

/* Two processes writing the table at once: every folder either set stands. */
TEST_F(NfsSetAll, TwoWritersAtOnceLoseNothing)
{
    constexpr int kEach = 120;
    pid_t kids[2];
    for (int k = 0; k < 2; k++) {
        kids[k] = fork();
        ASSERT_GE(kids[k], 0);
        if (kids[k] == 0) {
            int failed = 0;
            for (int i = 0; i < kEach; i++) {
                const std::string path = "/volume1/w" + std::to_string(k) + "_" + std::to_string(i);
                VELMNFSRULELIST *l = One(path, "h");
                failed += (i % 2 ? VELMNFSRuleSetAll(path.c_str(), l) : VELMNFSRuleSet(Exports().c_str(), path.c_str(), l)) != 0;
                VELMNFSRuleListFree(l);
            }
            _exit(failed ? 1 : 0);
        }
    }
    for (pid_t kid : kids) {
        int status = -1;
        ASSERT_EQ(waitpid(kid, &status, 0), kid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    const std::string table = Read("/etc/exports");
    int missing = 0;
    for (int k = 0; k < 2; k++)
        for (int i = 0; i < kEach; i++)
            missing += table.find("\n/volume1/w" + std::to_string(k) + "_" + std::to_string(i) + "\t") == std::string::npos;
    EXPECT_EQ(missing, 0);
}

}  // namespace
