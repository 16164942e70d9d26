#include "afp_int.hpp"
#include "velm/afp.h"
#include "vlib/unicode.h"

int VELMAFPUtilTimeMachineSet(const char *szOldName, const char *szNewName)
{
    char szCurrent[492];
    if (!velm::TimeMachineCurrent(szNewName, szCurrent))
        return -1;
    // A rename of another share leaves the setting alone.
    if (szOldName && VLIBCUnicodeUTF8StrCaseCmp(szOldName, szCurrent) != 0)
        return 0;
    return velm::TimeMachineWrite(szNewName, true);
}
