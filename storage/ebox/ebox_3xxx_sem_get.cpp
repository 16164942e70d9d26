// The host's semaphore set: one semaphore, value 1, shared by every process and handle
// of the host. It is the superuser's alone: used only when root made and owns it and no one
// else may use it; any other set at the host's key is removed and made anew.
#include <stdio.h>

#include "ebox_int.hpp"
#include "platform/pm.h"
#include "storage_int.hpp"

int VELMEBox3xxxSemGet(EBOX_HANDLE *pHandle, int *pSemid)
{
    if (!pHandle || !pSemid)
        return 0;
    char what[32];
    snprintf(what, sizeof(what), "expansion-unit host %d", pHandle->hostNo);
    int id = velm::SemSetGet((key_t)PlatPmSemKey(pHandle->hostNo), what);
    if (id < 0)
        return 0;
    *pSemid = id;
    return 1;
}
