/*
 * Closes the library if it is open and clears the shared handle, so a repeated call does nothing
 * and a later open loads it again.
 */
#include <dlfcn.h>

#include "nfs_int.hpp"

void VELMNFSDlClose(void)
{
    if (gNFSDlHandle) {
        dlclose(gNFSDlHandle);
        gNFSDlHandle = nullptr;
    }
}
