#include "afp_int.hpp"
#include "velm/afp.h"
#include "vlib/unicode.h"

int VELMAFPUtilTimeMachineDel(const char *szName)
{
    char szCurrent[492];
    if (!velm::TimeMachineCurrent(szName, szCurrent))
        return -1;
    if (!szCurrent[0] || VLIBCUnicodeUTF8StrCaseCmp(szName, szCurrent) != 0)
        return 0;
    // The zero-configuration copy of the name stays as it was.
    return velm::TimeMachineWrite("", false);
}
