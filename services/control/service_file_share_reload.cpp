/*
 * Reloads the five file-sharing services; with no event passed, no plugin runs and the mask is not
 * widened.
 */
#include "velm/servicectl.h"

int VELMServiceFileShareReload(void)
{
    return VLIBNetService(VLIB_SERVICE_AFP | VLIB_SERVICE_SMB | VLIB_SERVICE_FTP | VLIB_SERVICE_NFS |
                              VLIB_SERVICE_SFTP,
                          VLIB_SERVICE_RELOAD, nullptr);
}
