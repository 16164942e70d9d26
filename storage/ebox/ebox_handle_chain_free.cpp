/*
 * Frees a handle and those chained behind it, so each must be heap-allocated.
 */
#include <stdlib.h>

#include "ebox_int.hpp"

void VELMEBoxHandleChainFree(EBOX_HANDLE *pChain)
{
    while (pChain) {
        EBOX_HANDLE *next = pChain->pNext;
        free(pChain);
        pChain = next;
    }
}
