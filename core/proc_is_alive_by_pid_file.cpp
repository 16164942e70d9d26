/*
 * Asks with signal 0, which delivers nothing; any nonzero result counts as not alive.
 */
#include "vlib/proc.h"

int VLIBCProcIsAliveByPidFile(const char *szPath)
{
    return VLIBCProcSignalByPidFile(szPath, 0) == 0 ? 1 : 0;
}
