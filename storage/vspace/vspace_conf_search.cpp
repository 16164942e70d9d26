/*
 * Runs the type's search and returns what it stored, or null when row, query or operation is
 * absent.
 */
#include "velm/vspace_op.h"
#include "vspace_op_int.hpp"

void *VSpaceConfSearch(int type, VSPACE_CONF_QUERY *pQuery)
{
    const VSPACE_IMPLEMENT *row = VSpaceImplementFind(type);
    if (!row || !pQuery || !row->pfnConfSearch)
        return nullptr;
    void *found = nullptr;
    row->pfnConfSearch(pQuery, &found);
    return found;
}
