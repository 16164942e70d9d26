/*
 * Reports whether file indexing is supported, and whether the share holding a path has it switched
 * on.
 */
#include "index_int.hpp"

namespace velm::index {

extern int gSupportFileIndex;

int FileIndexSupported()
{
    VELMIndexSupportLoad();
    return gSupportFileIndex;
}

}  // namespace velm::index

int FileIndexShareIsEnabled(const char *szPath)
{
    if (!szPath)
        return 0;
    velm::index::ShareHolder share;
    // A failed lookup reads as disabled.
    if (VELMShareGetByAttrStr(szPath, VELM_SHARE_ATTR_PATH, &share.p) != 0)
        return 0;
    return (share.p->status & VELM_SHARE_STATUS_FILEINDEX) ? 1 : 0;
}
