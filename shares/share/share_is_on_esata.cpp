/*
 * Looks a share up by name and tests its path; a failed lookup answers 0.
 */
#include "share_int.hpp"

int ShareIsOnESATA(const char *szName)
{
    if (!szName)
        return 0;
    PVELMSHARE pShare = nullptr;
    int ret = VELMShareGet(szName, &pShare) == 0 && velm::SharePathIsOnESATA(pShare->szPath);
    VELMShareFree(pShare);
    return ret;
}
