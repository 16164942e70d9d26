#include "ftp_int.hpp"
#include "velm/ftp.h"
#include "vlib/kvfile.h"

int VELMFTPUtilAsciiModeIsEnabled(void)
{
    return VLIBCFileCheckKeyValue(velm::FtpSettingsPath().c_str(), "ftp_enable_ascii_mode", "yes", 0);
}
