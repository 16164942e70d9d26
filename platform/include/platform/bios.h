/* The board's control device. On the appliance it is the driver's node; elsewhere it
 * is a regular file at the same path under the system root, which tests fill. */
#ifndef PLATFORM_BIOS_H
#define PLATFORM_BIOS_H

#include <sys/ioctl.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PLAT_BIOS_DEVICE "/dev/velmbios"

/* Opens the rooted device with the open(2) flags given; the descriptor, or -1 with errno. */
int PlatBiosOpen(int oflags);

/* Requests of the power schedule and the low-standby mode, all of type 'K' in the
 * read-write direction, built with this host's macro from their number and size. */
#define PLAT_BIOS_REQ(nr, size) _IOC(_IOC_READ | _IOC_WRITE, 'K', (nr), (size))
#define PLAT_BIOS_POWER_ON_SET PLAT_BIOS_REQ(0x13, 308)   /* the power-on schedule */
#define PLAT_BIOS_EVENT_SEND PLAT_BIOS_REQ(0x01, 136)     /* an event code */
#define PLAT_BIOS_EUP_STATE_GET PLAT_BIOS_REQ(0xDA, 4)    /* answers by its return value */
#define PLAT_BIOS_SUPERIO_READ PLAT_BIOS_REQ(0xD8, 3)     /* {4, register, value} */
#define PLAT_BIOS_SUPERIO_WRITE PLAT_BIOS_REQ(0xD9, 3)

/* Issues one of the requests above on the board device fd with its payload (null for
 * PLAT_BIOS_EUP_STATE_GET) and returns the request's result (0 or more), or -1 with errno.
 * On the board's character device the kernel answers. On the regular file that stands in
 * for it, each request is appended to the rooted "/simbios/journal" and answered from
 * the sandbox's settings (see platform/SIMULATED_BOARD.md). */
int PlatBiosRequest(int fd, unsigned long request, void *pArg);

/* Issues a request that reads one int (an _IOR(type, nr, int) request) on the board
 * device fd. On the board's character device the kernel answers; on the regular file that
 * stands in for it, the rooted settings file "/simbios/requests" does: lines
 * "REQUEST VALUE" or "REQUEST errno=N", REQUEST in hexadecimal as this host encodes it;
 * a request without a line answers ENOTTY, as a plain file does. 0, or -1 with errno. */
int PlatBiosRequestInt(int fd, unsigned long request, int *pValue);

#ifdef __cplusplus
}
#endif

#endif
