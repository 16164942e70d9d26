// A new empty string map of 31 buckets.
#include "vlib/szhash.h"

PVLIB_SZHASH VLIBCSzHashAlloc(int cbStrings)
{
    if (cbStrings < VLIB_SZHASH_MIN_STRINGS)
        cbStrings = VLIB_SZHASH_MIN_STRINGS;
    return VLIBCSzHashAllocator(VLIB_SZHASH_INIT_BUCKETS, cbStrings);
}
