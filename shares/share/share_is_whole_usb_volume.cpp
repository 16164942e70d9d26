/*
 * Answers by name whether a share's path is a whole USB volume; a failed lookup gives 0.
 */
#include "share_int.hpp"

int ShareIsWholeUSBVolume(const char *szName)
{
    if (!szName)
        return 0;
    PVELMSHARE pShare = nullptr;
    int ret = VELMShareGet(szName, &pShare) == 0 && velm::SharePathIsWholeUSBVolume(pShare->szPath);
    VELMShareFree(pShare);
    return ret;
}
