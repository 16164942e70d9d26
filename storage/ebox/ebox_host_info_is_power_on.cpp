#include "ebox_int.hpp"

// A state that cannot be read (-1) counts as powered: the disks may still be there.
int VELMEBoxHostInfoIsPowerOn(EBOX_HOST_INFO *pInfo)
{
    if (!pInfo || !pInfo->handle.IsPowerOn)
        return 0;
    return pInfo->handle.IsPowerOn(&pInfo->handle, nullptr) != 0 ? 1 : 0;
}
