// Shared steps of the stand-in for the extended status calls.
#ifndef PLATFORM_CTIME_IMPL_HPP
#define PLATFORM_CTIME_IMPL_HPP

#include <string>

#include "platform/ctime.h"

namespace velmplat {

/* errno forced for call nr by a test, or 0. */
int ForcedError(int nr);

/* The existing path that matches szPath when letter case is ignored, component by
 * component; false with errno set when there is none. */
bool CaselessResolve(const char *szPath, std::string &out);

/* The call itself: statx of (dirfd, path, atFlags) into the record; the creation time
 * comes from our attribute (read through the same road) or from the birth time. */
int ExtendedStat(int dirfd, const char *szPath, int atFlags, unsigned int flags, VELMSTAT *pSt);

/* The by-path calls 419 and 421: a forced result, the caseless look-up, then the call. */
int PathStat(int nr, const char *szPath, int atFlags, unsigned int flags, VELMSTAT *pSt);

}  // namespace velmplat

#endif
