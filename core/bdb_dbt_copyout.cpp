#include <stdlib.h>
#include <string.h>

#include "bdb_internal.hpp"
#include "vlib/bdb.h"
#include "vlib/log.h"
#include "vlib/sysinfo.h"

int VLIBCBdbDbtCopyout(const DBT *pDbt, void **ppBuf, size_t *pcbBuf, int decode)
{
    if (!pDbt || !ppBuf || !pcbBuf) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    /* A buffer whose recorded size dropped to 0 (an empty record) starts again. */
    if (*ppBuf && *pcbBuf == 0) {
        free(*ppBuf);
        *ppBuf = nullptr;
    }
    size_t cbNeed = pDbt->size ? pDbt->size : 1;
    if (VLIBCCheckAndRealloc(ppBuf, pcbBuf, cbNeed) != 0) {
        VLOG_ERR("VLIBCCheckAndRealloc failed. velmerr=0x%04X", VLIBCErrGet());
        return -1;
    }
    if (decode) {
        /* The caller sees the value, then zeros up to the buffer's recorded size. */
        unsigned char *pBuf = (unsigned char *)*ppBuf;
        memset(pBuf + pDbt->size, 0, *pcbBuf - pDbt->size);
        if (!vlib::BdbScramble(pDbt->data, pDbt->size, pBuf)) {
            memset(pBuf, 0, pDbt->size);
            return -1;
        }
    } else if (pDbt->size) {
        memcpy(*ppBuf, pDbt->data, pDbt->size);
    }
    *pcbBuf = pDbt->size;
    return 0;
}
