/*
 * Tells whether the layers in mask can all be resized: one without pfnUpdateSize gives 0, an empty
 * mask 1.
 */
#include "velm/vspace_op.h"
#include "vspace_op_int.hpp"

int VSpaceCanUpdateSize(int mask)
{
    for (int i = 0; i < velm::VSpaceRowCount(); ++i) {
        const VSPACE_IMPLEMENT *row = velm::VSpaceRowAt(i);
        if ((row->type & mask) && !row->pfnUpdateSize)
            return 0;
    }
    return 1;
}
