/*
 * Looks the chip's model up by name for its fan count; a chip in error or an unknown model gives
 * -1.
 */
#include "ebox_int.hpp"

int VELMEBoxFanNumGet(EBOX_HANDLE *pHandle)
{
    if (!pHandle || velm::EBoxErrorState(pHandle) != 0 || !pHandle->UniqueGet)
        return -1;
    const velm::EBoxModel *model = velm::EBoxModelByName(pHandle->UniqueGet(pHandle));
    return model ? model->fans : -1;
}
