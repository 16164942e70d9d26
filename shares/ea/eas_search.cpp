/*
 * Finds an attribute's index by exact name, case included, and reports a miss through the error
 * record.
 */
#include <string.h>

#include "ea_int.hpp"
#include "vlib/error.h"

int VELMEASSearch(VELMEASTREAM *pStream, const char *szName)
{
    if (!pStream || !szName) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    // The closing NUL is counted, as it is in nameLen.
    size_t len = strlen(szName) + 1;
    // Runs backwards so that the last entry of a repeated name is found.
    for (int i = (int)pStream->header.numAttrs - 1; i >= 0; i--) {
        const VELMEASENTRY &e = pStream->pEntries[i];
        if (e.szName && e.nameLen == len && memcmp(e.szName, szName, len) == 0)
            return i;
    }
    VLIB_ERR(VLIB_ERR_NOT_FOUND);
    return -1;
}
