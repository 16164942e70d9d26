// Whether the file service is a member of a Windows domain now.
#include "step_log.hpp"
#include "updt/steps.h"
#include "velm/wins.h"

int IsDomainEnabled(void)
{
    char szName[256] = {0};
    int isMember = 0;
    if (WINIQuery1(szName, sizeof(szName), &isMember, nullptr) < 0) {
        STEP_ERR("Failed to WINIQuery1.[0x%04X %s:%d]", STEP_ERR_ARGS);
        return 0;
    }
    return isMember ? 1 : 0;
}
