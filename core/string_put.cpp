// Releases a formatted heap string.
#include <cstdlib>

#include "vlib/strutil.h"

void VLIBCStrPut(char *sz)
{
    std::free(sz);
}
