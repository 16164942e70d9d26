/*
 * Forwards to the library's VELMHAGetPartitionSize; an unavailable library reads as size 0.
 */
#include "ha_internal.hpp"

uint64_t VELMHADlGetPartitionSize(const char *szDisk, int selector)
{
    return vlib::HACall<uint64_t (*)(const char *, int), uint64_t>(
        "VELMHAGetPartitionSize", (uint64_t)0, szDisk, selector);
}
