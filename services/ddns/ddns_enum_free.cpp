/*
 * Frees a DDNS list; pNext is read before its node goes.
 */
#include <stdlib.h>

#include "velm/ddns.h"

void VELMDDNSEnumFree(DDNS_ENUM *pHead)
{
    while (pHead) {
        DDNS_ENUM *pNext = pHead->pNext;
        free(pHead);
        pHead = pNext;
    }
}
