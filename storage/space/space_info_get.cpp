/*
 * Enumerates the spaces matching one path and reduces the count to 1 for found or 0 for none, with
 * -1 for failure; the list pointer must be null on entry.
 */
#include "velm/space.h"
#include "vlib/error.h"
#include "vlib/log.h"

int VELMSpaceInfoGet(const char *szPath, SPACE_INFO **ppList)
{
    if (!szPath || !ppList || *ppList) {
        VLOG_ERR("Bad parameters");
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    SPACE_FILTER filter{};
    filter.szSpacePath = szPath;
    int n = VELMSpaceInfoEnum(&filter, ppList);
    if (n < 0) {
        VLOG(LOG_DEBUG, "Failed to FILTER space info: %s", szPath);
        return -1;
    }
    return n > 0 ? 1 : 0;
}
