// Empties a string list in place, keeping its size and sort flags.
#include "vlib/szlist.h"

void VLIBCSzListReset(PVLIB_SZLIST pList)
{
    if (!pList)
        return;
    pList->nItem = 0;
    pList->offStrTop = static_cast<uint32_t>(pList->cbTotal);
    pList->cbFree = pList->cbTotal - VLIB_SZLIST_HEADER_SIZE;
    reinterpret_cast<char *>(pList)[pList->offEmpty] = '\0';
}
