// Removes a section's header and body; the comment lines of the body stay.
#include "vlib/sectfile.h"

int VLIBCFileRemoveSection(const char *szFile, const char *szSection)
{
    return VLIBCFileModifySection(szFile, szSection, nullptr, nullptr, VLIB_SECTION_REMOVE,
                                  nullptr);
}
