#include <stdlib.h>

#include "ftp_int.hpp"
#include "velm/ftp.h"
#include "vlib/log.h"

int VELMFTPUtilTimeoutGet(void)
{
    constexpr int kDefault = 300;
    char szValue[16];
    if (velm::FtpKeyGet("ftptimeout", szValue, sizeof(szValue)) != 1 || !szValue[0])
        return kDefault;
    int timeout = atoi(szValue);
    if (timeout >= 1 && timeout <= 7200)
        return timeout;
    VLOG_ERR("FTP timeout setting %d is out of range, set it to default value to run ftpd.", timeout);
    return kDefault;
}
