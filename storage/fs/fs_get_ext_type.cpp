/*
 * Tells ext3 from ext4 by reading the superblock off the device itself, so the volume need not be
 * mounted. The probe reads 256 bytes at offset 1024 and looks for an HFS signature before the ext
 * magic. The public function lets only the two ext codes through and turns everything else into
 * -1.
 */
#include <fcntl.h>
#include <stdint.h>
#include <unistd.h>

#include "storage_int.hpp"
#include "velm/fs.h"
#include "velm/storage_err.h"
#include "vlib/log.h"

namespace {

constexpr off_t kSuperBlockOffset = 1024;
constexpr size_t kProbeBytes = 256;

// Unsigned value of up to four bytes, the first byte least significant.
uint32_t FSGetLEValue(const unsigned char *p, int n)
{
    // Going from the last byte down puts p[0] lowest: the bytes 53 EF give 0xEF, then 0xEF53.
    uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

// 2 ext3, 3 ext4, 6 an HFS Plus or HFSX volume header, -1 otherwise (error set).
int FSExtTypeProbe(const char *szDevPath)
{
    int fd = open(velm::HostPath(szDevPath).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        VLIB_ERR(VLIB_ERR_OPEN);
        return -1;
    }
    unsigned char sb[kProbeBytes];
    int result = -1;
    if (lseek(fd, kSuperBlockOffset, SEEK_SET) != kSuperBlockOffset) {
        VLIB_ERR(VLIB_ERR_CHILD);
    } else if (read(fd, sb, sizeof(sb)) != (ssize_t)sizeof(sb)) {
        VLIB_ERR(VLIB_ERR_READ);
    } else {
        uint32_t hfsSig = ((uint32_t)sb[0] << 8) | sb[1];  // big-endian in HFS Plus
        if (hfsSig == 0x482B || hfsSig == 0x4858)
            result = FS_TYPE_HFSPLUS;
        else if (FSGetLEValue(sb + 56, 2) == 0xEF53)
            result = (FSGetLEValue(sb + 96, 4) & 0x40) ? FS_TYPE_EXT4 : FS_TYPE_EXT3;
        else
            VLIB_ERR(VELM_ERR_NOT_EXT);
    }
    close(fd);
    return result;
}

}  // namespace

int VELMFSGetExtType(const char *szDevPath)
{
    VLIB_CHECK_ARG(((void *)0) != szDevPath, -1);
    int kind = FSExtTypeProbe(szDevPath);
    // An HFS volume ends here as -1 although the probe recognised it and set no error.
    return kind == FS_TYPE_EXT3 || kind == FS_TYPE_EXT4 ? kind : -1;
}
