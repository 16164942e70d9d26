/*
 * Finds a layer's name by its type; an unlisted type gives null.
 */
#include "velm/vspace.h"
#include "vspace_int.hpp"

const char *VSpaceLayerNameGet(int type)
{
    for (const velm::VSpaceLayerRow &row : velm::kVSpaceLayerRows)
        if (row.type == type)
            return row.name;
    return nullptr;
}
