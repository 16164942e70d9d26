/*
 * Releases a buffer filled by VLIBCBdbGet or VLIBCBdbCursorGet; null does nothing.
 */
#include <stdlib.h>

#include "vlib/bdb.h"

void VLIBCBdbFree(void *pBuf)
{
    free(pBuf);
}
