/*
 * Queues a media index record without a prefix by handing over to the extended call.
 */
#include "index_int.hpp"

void VELMMediaIndexAdd(const char *szPath, const char *szPath2, int mode)
{
    VELMMediaIndexAddEx(szPath, szPath2, mode, nullptr, 0);
}
