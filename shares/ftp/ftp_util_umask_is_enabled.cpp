#include "ftp_int.hpp"
#include "velm/ftp.h"
#include "vlib/kvfile.h"

int VELMFTPUtilUmaskIsEnabled(void)
{
    return VLIBCFileCheckKeyValue(velm::FtpSettingsPath().c_str(), "ftp_enable_umask", "yes", 0);
}
