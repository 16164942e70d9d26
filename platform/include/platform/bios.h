/* The board's control device. On the appliance it is the driver's node; elsewhere it
 * is a regular file at the same path under the system root, which tests fill. */
#ifndef PLATFORM_BIOS_H
#define PLATFORM_BIOS_H

#ifdef __cplusplus
extern "C" {
#endif

#define PLAT_BIOS_DEVICE "/dev/velmbios"

/* Opens the rooted device with the open(2) flags given; the descriptor, or -1 with errno. */
int PlatBiosOpen(int oflags);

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
