/*
 * Gets the configuration from the type's row, or null for an unknown type.
 */
#include "velm/vspace_op.h"
#include "vspace_op_int.hpp"

void *VSpaceConfGet(int type)
{
    const VSPACE_IMPLEMENT *row = VSpaceImplementFind(type);
    return row ? velm::VSpaceRowConfGet(row) : nullptr;
}
