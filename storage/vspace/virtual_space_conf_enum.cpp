/*
 * Builds an array with the configurations of each layer in the implementation table, in table
 * order. The caller owns it and returns it through VELMVSpaceConfEnumFree.
 */
#include <stdlib.h>

#include "velm/vspace_op.h"
#include "vlib/error.h"
#include "vlib/log.h"
#include "vspace_op_int.hpp"

/* The result on success is the number of layer entries before the closing one. */
int VELMVSpaceConfEnum(VSPACE_CONF_ENTRY **ppOut)
{
    if (!ppOut) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    int n = velm::VSpaceRowCount();
    // The extra zeroed entry has type 0, which closes the array and is where
    // VELMVSpaceConfEnumFree stops.
    VSPACE_CONF_ENTRY *entries = (VSPACE_CONF_ENTRY *)calloc(n + 1, sizeof(*entries));
    if (!entries) {
        VLOG_ERR("failed to calloc, errno=%m");
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return -1;
    }
    for (int i = 0; i < n; ++i) {
        const VSPACE_IMPLEMENT *row = velm::VSpaceRowAt(i);
        entries[i].type = row->type;
        entries[i].pConfs = velm::VSpaceRowConfGet(row);
    }
    *ppOut = entries;
    return n;
}
