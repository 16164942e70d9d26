// Copies onto real file systems of the kernel: loop-mounted ext4 and vfat images, where
// this machine allows loop devices and mounts (else the case says why it skips).
#include <sys/stat.h>
#include <unistd.h>

#include "copy_fixture.hpp"
#include "loop_device.hpp"
#include "velm/fs.h"

namespace {

using copytest::gSeen;
namespace fs = std::filesystem;

// Moves one small tree from a share onto a mounted ext4 image and onto a vfat one, and checks what
// arrives and what stays behind. Each test mounts its image first, then calls Tree, adds a
// symbolic link and runs CopyTree with blMove set. ext4 can hold all of it, so the source goes;
// vfat has no symbolic links, so that move ends as incomplete and the link stays.
class CopyVolumes : public copytest::CopyFixture {
protected:
    // The contents come to 8 + 2 bytes and 9 MiB, the sum the ext4 test expects from the progress
    // callback, so a changed text changes that number too.
    void Tree() const
    {
        Make("/volume1/share/src/a:b?.txt", "odd name");
        Make("/volume1/share/src/sub/b.txt", "bb");
        Make("/volume1/share/src/sub/big.bin", std::string(9u << 20, 'g'));
    }
    int CopyTree(const std::string &dst)
    {
        return VELMCopyFileCopyDirectory(P("/volume1/share/src").c_str(), P(dst).c_str(), &args);
    }
};

TEST_F(CopyVolumes, AMoveOntoAnExt4ImageCopiesAndRemovesTheSource)
{
    box.Mkdir("/images");
    box.Mkdir("/volume2");
    velmtest::Loop loop;
    std::string why;
    if (!velmtest::MountExt4Image(P("/images/v2.img"), 64ull << 20, P("/volume2"), loop, why))
        GTEST_SKIP() << why;
    // An ext4 mount is reported under the ext3 constant.
    ASSERT_EQ(FS_TYPE_EXT3, VELMGetFSType(P("/volume2").c_str(), 0));
    Tree();
    fs::create_symlink("b.txt", P("/volume1/share/src/sub/link"));
    args.blMove = 1;
    velmtest::LogCapture log;
    ASSERT_EQ(0, CopyTree("/volume2/share")) << VLIBCErrGet() << log.All();
    EXPECT_FALSE(fs::exists(P("/volume1/share/src")));
    EXPECT_EQ("odd name", Read(P("/volume2/share/a:b?.txt")));
    EXPECT_EQ(9u << 20, fs::file_size(P("/volume2/share/sub/big.bin")));
    EXPECT_EQ("b.txt", fs::read_symlink(P("/volume2/share/sub/link")).string());
    struct stat st;
    ASSERT_EQ(0, lstat(P("/volume2/share/sub/b.txt").c_str(), &st));
    // uidDefault and gidDefault are still 0 here, and the copy then belongs to 1024:100.
    EXPECT_EQ(1024u, st.st_uid);
    EXPECT_EQ(100u, st.st_gid);
    uint64_t bytes = 0;
    // The first value of a progress call is a step, not a running total, so the steps add up to
    // the tree's size.
    for (const auto &p : gSeen.progress)
        bytes += p.first;
    EXPECT_EQ((9u << 20) + 10u, bytes) << "the data is copied, not renamed";
    EXPECT_TRUE(gSeen.errors.empty());
}

TEST_F(CopyVolumes, OntoAVfatImageNamesAreMadeSafeAndLinksPassedOver)
{
    box.Mkdir("/images");
    box.Mkdir("/volumeUSB1/usbshare");
    velmtest::Loop loop;
    std::string why;
    if (!velmtest::MountVfatImage(P("/images/usb.img"), 64ull << 20, P("/volumeUSB1/usbshare"), loop, why))
        GTEST_SKIP() << why;
    ASSERT_EQ(FS_TYPE_VFAT, VELMGetFSType(P("/volumeUSB1/usbshare").c_str(), 0));
    Tree();
    fs::create_symlink("b.txt", P("/volume1/share/src/sub/link"));
    args.blMove = 1;
    // The link alone makes the move fail; the regular files are still copied, with ':' and '?'
    // each turned into '-'.
    EXPECT_EQ(-1, CopyTree("/volumeUSB1/usbshare/src"));
    EXPECT_EQ(VELM_ERR_COPY_SHORT_WRITE, VLIBCErrGet());
    EXPECT_EQ("odd name", Read(P("/volumeUSB1/usbshare/src/a-b-.txt")));
    EXPECT_EQ("bb", Read(P("/volumeUSB1/usbshare/src/sub/b.txt")));
    EXPECT_TRUE(fs::is_symlink(P("/volume1/share/src/sub/link"))) << "the incomplete move keeps it";

    Make("/volume1/share/huge.bin", "");
    // A sparse file of 4 GiB + 1 byte takes hardly any disk space, yet exceeds the largest file
    // vfat can hold, 4 GiB - 1.
    ASSERT_EQ(0, truncate(P("/volume1/share/huge.bin").c_str(), (off_t)4294967296LL + 1));
    EXPECT_EQ(-1, VELMCopyFileCopy(P("/volume1/share/huge.bin").c_str(),
                                   P("/volumeUSB1/usbshare/huge.bin").c_str(), &args));
    EXPECT_EQ(VELM_ERR_COPY_TOO_LARGE, VLIBCErrGet());
    EXPECT_FALSE(fs::exists(P("/volumeUSB1/usbshare/huge.bin")));
}

}  // namespace
