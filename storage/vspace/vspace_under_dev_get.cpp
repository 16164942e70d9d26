/*
 * Gives the device a layer stands on: that of the nearest lower row present in the map, else the
 * map's "SPACE". With rows A, B, C and only A and C present, C stands on A's device and A on the
 * space's.
 */
#include "velm/vspace_op.h"
#include "vlib/error.h"
#include "vlib/log.h"
#include "vspace_int.hpp"
#include "vspace_op_int.hpp"

int VSpaceUnderDevGet(int type, const VLIB_SZHASH *pMap, char *szOut, int cbOut)
{
    if (!pMap || !szOut || cbOut <= 0)
        return VSPACE_BAD_PARAMS();
    int target = velm::VSpaceTargetIndex(type);
    if (target < 0)
        return -1;
    for (int i = target - 1; i >= 0; --i)
        if (const char *dev = velm::VSpaceValue(pMap, velm::VSpaceRowAt(i)->szName))
            return velm::VSpaceOut(dev, szOut, cbOut);
    const char *space = velm::VSpaceValue(pMap, "SPACE");
    if (!space) {
        VLOG_ERR("Failed to load [%s] for layer [%X]", "SPACE", type);
        VLIB_ERR(VLIB_ERR_NOT_FOUND);
        return -1;
    }
    return velm::VSpaceOut(space, szOut, cbOut);
}
