/*
 * Hands a configuration back to its type's row; null or an unknown type is ignored.
 */
#include "velm/vspace_op.h"
#include "vspace_op_int.hpp"

void VSpaceConfFree(int type, void *pConfs)
{
    if (!pConfs)
        return;
    if (const VSPACE_IMPLEMENT *row = VSpaceImplementFind(type))
        velm::VSpaceRowConfFree(row, pConfs);
}
