/*
 * Splits an entry such as SPACE:/v,HA:/dev/x into name and value pairs for a map, a linked list or
 * both. The entry is copied first, because strtok_r writes into its text. The list is handed over
 * only after a complete parse and is then the caller's to release with VELMVSpaceLayerListFree;
 * map values set before a bad item stay.
 */
#include <stdlib.h>
#include <string.h>

#include "velm/vspace.h"
#include "vlib/error.h"
#include "vlib/log.h"
#include "vspace_int.hpp"

namespace {

int TypeOfName(const char *szName)
{
    for (const velm::VSpaceLayerRow &row : velm::kVSpaceLayerRows)
        if (strcmp(row.name, szName) == 0)
            return row.type;
    // SPACE and REFERENCE are no layers, so their items carry -1.
    return -1;
}

/* Appends an item at *ppTail; false when it cannot be allocated. */
bool ItemAppend(VSPACE_LAYER_ITEM ***pppTail, const char *szName, const char *szValue)
{
    VSPACE_LAYER_ITEM *p = (VSPACE_LAYER_ITEM *)calloc(1, sizeof(*p));
    if (!p)
        return false;
    p->type = TypeOfName(szName);
    p->szName = strdup(szName);
    p->szValue = strdup(szValue);
    **pppTail = p;
    *pppTail = &p->pNext;
    // The item is linked before this test, so a half-filled one is freed with the list.
    return p->szName && p->szValue;
}

}  // namespace

int VELMVSpaceLayerEntryParse(const char *szEntry, PVLIB_SZHASH *ppMap, VSPACE_LAYER_ITEM **ppItems)
{
    if (!szEntry || (ppMap && !*ppMap)) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    char *copy = strdup(szEntry);
    if (!copy) {
        VLOG_ERR("failed to strdup entry [%s], errno=%m", szEntry);
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return -1;
    }
    VSPACE_LAYER_ITEM *pList = nullptr;
    VSPACE_LAYER_ITEM **ppTail = &pList;
    bool complete = true;
    char *save = nullptr;
    for (char *item = strtok_r(copy, ",", &save); item; item = strtok_r(nullptr, ",", &save)) {
        // Only the first colon splits: HA:/dev/x:1 gives HA and /dev/x:1.
        char *colon = strchr(item, ':');
        if (!colon) {
            VLOG_ERR("bad entry [%s]", szEntry);
            complete = false;
            break;
        }
        *colon = '\0';
        if (ppMap)
            VLIBCSzHashSetValue(ppMap, item, colon + 1);
        if (ppItems && !ItemAppend(&ppTail, item, colon + 1)) {
            complete = false;
            break;
        }
    }
    free(copy);
    if (ppItems && complete)
        *ppItems = pList;
    else
        VELMVSpaceLayerListFree(&pList);
    return 0;
}
