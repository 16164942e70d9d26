// Disk images of the sandbox with a partition table and the backup-disk signature.
#ifndef VELM_TEST_USB_FIXTURE_HPP
#define VELM_TEST_USB_FIXTURE_HPP

#include <stdint.h>

#include <string>

#include "sandbox.hpp"

namespace velmtest {

struct BackupDiskImage {
    unsigned char type = 0x83;  /* type byte of partition 1 */
    uint32_t start = 16065;     /* first sector of partition 1 */
    bool dosSignature = true;
    bool backupSignature = true;
};

/* A sparse disk image at abs (such as /dev/sdq) of 16 MiB laid out as told. */
void WriteDiskImage(const Sandbox &sb, const std::string &abs, const BackupDiskImage &img);

}  // namespace velmtest

#endif
