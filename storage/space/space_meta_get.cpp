/*
 * Looks up one record by its exact name, and turns the enumeration's count of 0 into an error for
 * the caller.
 */
#include "velm/space_meta.h"
#include "vlib/error.h"

int VELMSpaceMetaGet(const char *szName, SPACE_META **ppOut)
{
    if (!szName || !ppOut) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    SPACE_META_FILTER filter = {const_cast<char *>(szName), nullptr, nullptr};
    int count = VELMSpaceMetaEnum(&filter, ppOut);
    if (count == 0) {
        VLIB_ERR(VLIB_ERR_SECTION_EMPTY);
        return -1;
    }
    return count < 0 ? -1 : 0;
}
