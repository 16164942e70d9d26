/*
 * Turns a layer type into its name and reads the device the map holds under it; an unknown type
 * and an absent layer both give VLIB_ERR_NOT_FOUND.
 */
#include "velm/vspace.h"
#include "vlib/error.h"
#include "vspace_int.hpp"

int VSpaceLayerDevGet(const VLIB_SZHASH *pMap, int type, char *szOut, int cbOut)
{
    if (!pMap || !szOut || cbOut <= 0) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    const char *name = VSpaceLayerNameGet(type);
    const char *v = name ? velm::VSpaceValue(pMap, name) : nullptr;
    if (!v) {
        VLIB_ERR(VLIB_ERR_NOT_FOUND);
        return -1;
    }
    return velm::VSpaceCopyOut(v, szOut, cbOut);
}
