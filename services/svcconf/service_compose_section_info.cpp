/*
 * Deep-copies a section, its texts and both port lists, and puts the copy at the front of the
 * caller's list. The new section shares no port nodes with the source if VELMServicePortListCopy
 * succeeds for both, and it joins the list only once complete.
 */
#include <stdio.h>
#include <stdlib.h>

#include "velm/serviceconf.h"
#include "vlib/error.h"
#include "vlib/log.h"

namespace {

template <size_t N>
void CopyText(char (&dst)[N], const char *src)
{
    // The precision bounds the reading as well as the writing: with N = 8 at most 7 bytes of src
    // are read, so a field of equal size without an end mark is not overrun.
    snprintf(dst, N, "%.*s", (int)(N - 1), src);
}

}  // namespace

int VELMServiceComposeSectionInfo(const VELM_SERVICE_CONF_SECTION *pSection,
                                  VELM_SERVICE_CONF_SECTION **ppList)
{
    if (!pSection || !ppList) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        VLOG_ERR("Bad Parameters![0x%04X %s:%d]", VLIBCErrGet(), VLIBCErrFileGet(),
                 VLIBCErrLineGet());
        return -1;
    }
    // Zeroed memory leaves both port lists null, so a half-made copy can be freed below.
    auto *pCopy = static_cast<VELM_SERVICE_CONF_SECTION *>(calloc(1, sizeof(VELM_SERVICE_CONF_SECTION)));
    if (!pCopy) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        VLOG_ERR("Failed to allocate VELM_SERVICE_CONF_SECTION! [0x%04X %s:%d]", VLIBCErrGet(),
                 VLIBCErrFileGet(), VLIBCErrLineGet());
        return -1;
    }
    CopyText(pCopy->szName, pSection->szName);
    CopyText(pCopy->szTitleKeySection, pSection->szTitleKeySection);
    CopyText(pCopy->szTitleKey, pSection->szTitleKey);
    CopyText(pCopy->szTitle, pSection->szTitle);
    CopyText(pCopy->szDescKeySection, pSection->szDescKeySection);
    CopyText(pCopy->szDescKey, pSection->szDescKey);
    CopyText(pCopy->szDesc, pSection->szDesc);
    pCopy->portForward = pSection->portForward;
    // If the second list fails, the first is already attached to pCopy, and freeing the section
    // covers it.
    if (VELMServicePortListCopy(pSection->pSrc, &pCopy->pSrc) != 0 ||
        VELMServicePortListCopy(pSection->pDst, &pCopy->pDst) != 0) {
        VELMServiceConfSectionFree(pCopy);
        return -1;
    }
    pCopy->pNext = *ppList;
    *ppList = pCopy;
    return 0;
}
