#include "velm/sched.h"
#include "vlib/log.h"

/* Releases the plugin handle; the caller frees the record. */
int VELMSchedTaskPluginExit(VELM_SCHED_PLUGIN *pRecord)
{
    if (!pRecord) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    if (VLIBPluginExit(&pRecord->plugin) != 0) {
        VLOG_ERR("Fail to do plugin exit[0x%04X %s:%d]", VLIBCErrGet(), VLIBCErrFileGet(),
                 VLIBCErrLineGet());
        return -1;
    }
    return 0;
}
