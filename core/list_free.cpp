// Releases a string list.
#include <cstdlib>

#include "vlib/szlist.h"

void VLIBCSzListFree(PVLIB_SZLIST pList)
{
    std::free(pList);
}
