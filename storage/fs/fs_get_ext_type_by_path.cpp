/*
 * Resolves a volume path to its device, then probes that device for ext3 or ext4.
 */
#include "velm/fs.h"
#include "vlib/log.h"

int VELMFSGetExtTypeByPath(const char *szFSPath)
{
    VLIB_CHECK_ARG(((void *)0) != szFSPath, -1);
    char dev[64];
    if (VELMFSVolPathToDevPath(szFSPath, dev, sizeof(dev)) != 0)
        return -1;
    return VELMFSGetExtType(dev);
}
