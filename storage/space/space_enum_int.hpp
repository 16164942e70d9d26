// Internal helpers of the space enumeration.
#ifndef VELM_SPACE_ENUM_INT_HPP
#define VELM_SPACE_ENUM_INT_HPP

#include "velm/space.h"

namespace velm {

/* A copy of a space refreshed from the live system: a deep copy rebuilds its active
 * arrays and its volume group and recomputes size, device type, redundancy, status and
 * container type; a shallow one has neither arrays nor volume group. NULL, with the error
 * record set, when it cannot be made whole: an array that cannot be read (one that stopped
 * is left out), or memory. */
SPACE_INFO *SpaceInfoRefreshDup(const SPACE_INFO *pSrc, bool shallow);

/* The spaces being built, from the build files of /tmp/space. 0 / -1. */
int SpaceBuildSpacesGet(SPACE_INFO **ppList);

}  // namespace velm

#endif
