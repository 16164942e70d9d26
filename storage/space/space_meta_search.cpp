/*
 * Finds the first record that equals every field the filter sets; a null field matches anything.
 * The record found still belongs to the list. A null filter sets an error but returns 0, like no
 * match.
 */
#include <string.h>

#include "velm/space_meta.h"
#include "vlib/error.h"

static bool FieldMatch(const char *szWanted, const char *szField)
{
    return !szWanted || strcmp(szWanted, szField) == 0;
}

int VELMSpaceMetaSearch(const SPACE_META_FILTER *pFilter, SPACE_META *pList, SPACE_META **ppFound)
{
    if (!pFilter) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return 0;
    }
    for (SPACE_META *rec = pList; rec; rec = rec->next) {
        if (FieldMatch(pFilter->name, rec->name) && FieldMatch(pFilter->desc, rec->desc) &&
            FieldMatch(pFilter->reuse_space_id, rec->reuse_space_id)) {
            if (ppFound)
                *ppFound = rec;
            return 1;
        }
    }
    return 0;
}
