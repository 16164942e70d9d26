/*
 * Does no work and reports failure on every call.
 */
#include "snap_origin_int.hpp"

int SnapOriginStub(void)
{
    return -1;
}
