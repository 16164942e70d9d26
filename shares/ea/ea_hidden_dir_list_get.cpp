#include "ea_int.hpp"
#include "vlib/error.h"

int VELMEAHiddenDirListGet(PVLIB_SZLIST *ppList)
{
    if (!ppList || !*ppList) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    for (const char *name : velm::ea::kHiddenDirs)
        if (VLIBCSzListPush(ppList, name) < 0)
            return -1;
    return 0;
}
