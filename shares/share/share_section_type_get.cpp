/*
 * Tells reserved section names from share names; null gives -1.
 */
#include "share_int.hpp"

int VELMShareSectionTypeGet(const char *szName)
{
    if (!szName) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    return velm::ShareNameIsReserved(szName) ? VELM_SECTION_RESERVED : VELM_SECTION_SHARE;
}
