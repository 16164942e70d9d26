/*
 * Points a DBT at the caller's bytes without copying them, so they must outlive its use.
 */
#include "vlib/bdb.h"
#include "vlib/error.h"

int VLIBCBdbDbtSet(DBT *pDbt, const void *pData, size_t cb)
{
    if (!pDbt || !pData) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    pDbt->data = const_cast<void *>(pData);
    pDbt->size = cb;
    return 0;
}
