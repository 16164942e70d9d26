// Pieces shared by the recycle-bin, share-map and file-index functions.
#ifndef VELM_SHARES_RECYCLE_INT_HPP
#define VELM_SHARES_RECYCLE_INT_HPP

#include "velm/share_recycle.h"
#include "vlib/szhash.h"

namespace velm::recycle {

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
