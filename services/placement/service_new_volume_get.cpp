/*
 * Decides with a null list, so the mounted volumes are the candidates.
 */
#include "velm/serviceplace.h"

int VELMServiceNewVolumeGet(const VELM_SERVICE_INFO *psInfo, char *szBuf, int cbBuf)
{
    return VELMServiceNewVolumeDecide(nullptr, psInfo, szBuf, cbBuf);
}
