/*
 * Turns a type into its table row by index; an unknown type is logged and gives null.
 */
#include "velm/vspace_op.h"
#include "vlib/log.h"
#include "vspace_op_int.hpp"

const VSPACE_IMPLEMENT *VSpaceImplementFind(int type)
{
    int i = velm::VSpaceRowIndex(type);
    if (i < 0) {
        VLOG_ERR("Not found implementation of %d", type);
        return nullptr;
    }
    return velm::VSpaceRowAt(i);
}
