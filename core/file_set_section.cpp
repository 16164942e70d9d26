// Replaces a section's body, and renames it when a new name is given.
#include "vlib/error.h"
#include "vlib/sectfile.h"

int VLIBCFileSetSection(const char *szFile, const char *szSection, const char *szNewName,
                        const VLIB_SZHASH *pHash, const char *szFormat)
{
    if (!pHash) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    return VLIBCFileModifySection(szFile, szSection, szNewName, pHash, VLIB_SECTION_REPLACE,
                                  szFormat);
}
