// Internal helpers of the volume family.
#ifndef VELM_VOLUME_INT_HPP
#define VELM_VOLUME_INT_HPP

#include <string>

namespace velm {

/* The first n components of an absolute path ("/volumeUSB1/usbshare/x", 2 gives
 * "/volumeUSB1/usbshare"); false when the path is not absolute or has fewer components. */
bool VolPathCut(const std::string &path, int n, std::string &out);

/* The device mounted for the volume that holds a USB or eSATA path: the mount at the
 * path's first two components, else at its first, as the mounted-volume look-up reads
 * external volumes. 0 / -1 (0x0D00 the path does not cut, 0x0600 not mounted). */
int ExtVolMountDevGet(const std::string &path, std::string &device);

}  // namespace velm

#endif
