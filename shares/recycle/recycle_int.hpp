// Pieces shared by the recycle-bin, share-map and file-index functions.
#ifndef VELM_SHARES_RECYCLE_INT_HPP
#define VELM_SHARES_RECYCLE_INT_HPP

#include "velm/share_recycle.h"
#include "vlib/szhash.h"

namespace velm::recycle {

/* A section of the share map that belongs to a disk: it exists, holds no "guid" and its
 * "display name" is absent or another name than the section's (ignoring case). 1 yes,
 * 0 no, -1 the map cannot be read (which refuses too). */
int MapSectionOfDisk(const char *szMap, const char *szSection);
/* A section of the share map that is the own section of a share other than the two
 * names: it holds no "guid" and its "display name" is its own name. 1 / 0 / -1. */
int MapSectionOfShare(const char *szMap, const char *szSection, const char *szName1,
                      const char *szName2);

/* Shares on external disks: their folders begin so. */
bool IsExternalPath(const char *szPath);
/* The share's companion of the suffix into the buffer: its length, or -1. */
int FindexPathGet(const char *szName, const char *szSuffix, char *szBuf, int cbBuf);

struct ShareHolder {
    PVELMSHARE p = nullptr;
    ~ShareHolder() { VELMShareFree(p); }
};
struct HashHolder {
    PVLIB_SZHASH p = nullptr;
    ~HashHolder() { VLIBCSzHashFree(p); }
};

}  // namespace velm::recycle

#endif
