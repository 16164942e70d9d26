/*
 * Stores one code in a record whose item count was set beforehand; it does not grow the record.
 */
#include "vlib/log.h"
#include "vlib/mresult.h"

int VLIBCMResultSetCoreError(VLIB_MRESULT *pMResult, int idx, int code)
{
    VLIB_CHECK_ARG(((void *)0) != pMResult, -1);
    // As unsigned, an idx of -1 becomes 4294967295, so one comparison refuses both ends.
    if ((unsigned)idx >= (unsigned)pMResult->nItems) {
        VLIBCLog(LOG_ERR, "%s:%d Invaild Argument (%s)=[%d]\n", VLIB_SRC_FILE, __LINE__,
                 "idx < pMResult->nItems", 0);
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    pMResult->coreError[idx] = code;
    return 0;
}
