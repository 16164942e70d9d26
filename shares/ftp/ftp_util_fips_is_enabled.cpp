#include <strings.h>

#include "ftp_int.hpp"
#include "velm/ftp.h"

int VELMFTPUtilFipsIsEnabled(void)
{
    char szValue[256];
    int ret = velm::FtpKeyGet("ftp_enable_fips", szValue, sizeof(szValue));
    if (ret < 0)
        return -1;
    return ret == 1 && strcasecmp(szValue, "yes") == 0 ? 1 : 0;
}
