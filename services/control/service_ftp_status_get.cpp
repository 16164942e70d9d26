/*
 * Answers the FTP status query with the running check's result, unchanged.
 */
#include "velm/servicectl.h"

int VELMServiceFTPStatusGet(void)
{
    return VELMServiceFTPIsRunning();
}
