// Releases a string map.
#include <cstdlib>

#include "vlib/szhash.h"

void VLIBCSzHashFree(PVLIB_SZHASH pHash)
{
    std::free(pHash);
}
