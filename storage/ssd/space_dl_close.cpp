/*
 * Closes a library handle; a null one is accepted and ignored.
 */
#include <dlfcn.h>

#include "velm/ssd.h"

void VELMSpaceDlClose(void *handle)
{
    if (handle)
        dlclose(handle);
}
