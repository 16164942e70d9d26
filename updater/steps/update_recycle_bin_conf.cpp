// The recycle bins of the shares take over the old system-wide switch.
#include "step_log.hpp"
#include "updt/steps.h"
#include "velm/share_recycle.h"

int UpdateRecycleBinConf(void)
{
    if (VELMShareRecycleBinConfUpgrade() < 0) {
        STEP_ERR("Upgrade recycle bin conf failed. [0x%04X %s:%d]", STEP_ERR_ARGS);
        return -1;
    }
    return 0;
}
