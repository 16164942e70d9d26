// The common road of the extended status functions, after their argument checks.
#ifndef VLIB_FILE_STAT_IMPL_HPP
#define VLIB_FILE_STAT_IMPL_HPP

#include "vlib/fileutil.h"

namespace vlib {

enum class StatCall { Path, LinkPath, Descriptor };

/* Calls the kernel, and derives a creation time the file system does not hold.
 * 0, or -1 with 0x0A00. */
int ExtendedStat(StatCall call, const char *szPath, int fd, unsigned int flags, VELMSTAT *pSt);

}  // namespace vlib

#endif
