/*
 * Closes the database if one is open, then frees the handle itself.
 */
#include <stdlib.h>

#include "share_int.hpp"

int VELMShareDBClose(PVELMSHAREDB pDb)
{
    if (!pDb) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    if (pDb->pDb)
        VLIBCBdbClose(pDb->pDb);
    free(pDb);
    return 0;
}
