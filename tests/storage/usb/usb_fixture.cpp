/*
 * Builds a sparse disk image whose partition entry and signatures can each be made wrong, for the
 * backup-disk tests.
 */
#include "usb_fixture.hpp"

#include <fcntl.h>
#include <string.h>
#include <unistd.h>

#include <gtest/gtest.h>

void velmtest::WriteDiskImage(const Sandbox &sb, const std::string &abs, const BackupDiskImage &img)
{
    sb.Write(abs, "");
    int fd = open(sb.Path(abs).c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, 16 << 20), 0);
    unsigned char mbr[512] = {};
    mbr[450] = img.type;
    // The start is stored low byte first: 16065 is 0x3EC1, giving C1 3E 00 00.
    for (int i = 0; i < 4; ++i)
        mbr[454 + i] = (unsigned char)(img.start >> (8 * i));
    if (img.dosSignature) {
        mbr[510] = 0x55;
        mbr[511] = 0xAA;
    }
    ASSERT_EQ(pwrite(fd, mbr, sizeof(mbr), 0), 512);
    if (img.backupSignature) {
        unsigned char sig[512] = {};
        memcpy(sig, "U6S5B4B3K2P1M0G", 16);
        // Sector 16064, just before the default start, whatever img.start says.
        ASSERT_EQ(pwrite(fd, sig, sizeof(sig), (off_t)16064 * 512), 512);
    }
    close(fd);
}
