/* Disk command requests: ATA drive commands and the kernel's identify data of the ATA
 * layer, and SCSI requests (SCSI generic, and the host's private request). The request
 * numbers are this host's (HDIO_DRIVE_CMD, HDIO_GET_IDENTITY, SG_IO,
 * SCSI_IOCTL_SEND_COMMAND). */
#ifndef PLATFORM_DRIVE_H
#define PLATFORM_DRIVE_H

#include <linux/hdreg.h>
#include <scsi/scsi_ioctl.h>
#include <scsi/sg.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Issues one of the four requests on the disk device fd with its argument (as ioctl
 * takes it). On a block device the kernel answers. On a regular file standing for a disk
 * whose sandbox folder "/simdrive/<name>" exists, a simulated drive answers and journals
 * the request (platform/SIMULATED_DRIVE.md); any other regular file answers ENOTTY, as a
 * plain file does. The request's result (0 or more), or -1 with errno. */
int PlatDriveRequest(int fd, unsigned long request, void *pArg);

#ifdef __cplusplus
}
#endif

#endif
