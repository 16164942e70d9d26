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

#ifdef __cplusplus
}
#endif

#endif
