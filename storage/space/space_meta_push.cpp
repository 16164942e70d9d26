/*
 * Appends a record to the tail without copying it, so the list takes it over; on -1 it stays with
 * the caller.
 */
#include "velm/space_meta.h"
#include "vlib/log.h"

int VELMSpaceMetaPush(SPACE_META **ppList, SPACE_META *pRecord)
{
    if (!ppList || !pRecord) {
        VLOG_ERR("Bad parameters");
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    if (!*ppList) {
        *ppList = pRecord;
        return 0;
    }
    SPACE_META *last = *ppList;
    while (last->next)
        last = last->next;
    last->next = pRecord;
    pRecord->next = nullptr;
    return 0;
}
