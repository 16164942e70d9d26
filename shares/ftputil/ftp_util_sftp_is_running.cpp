#include <syslog.h>

#include "velm/ftp.h"
#include "velm/ftputil.h"
#include "vlib/log.h"
#include "vlib/proc.h"

int VELMFTPUtilSFTPIsRunning(void)
{
    VELMSFTPCONF conf;
    if (VELMFTPUtilSFTPConfigGet(VELM_SFTP_CONF_SETTINGS, &conf) != 0) {
        VLIBCLog(LOG_ERR, "%s (%d) Failed to get SFTP original config.", VLIB_SRC_FILE, __LINE__);
        return 0;
    }
    bool enabled = conf.enabled;
    // On port 22 the SFTP server is a part of the SSH daemon.
    const char *szDaemon = conf.port == 22 ? "sshd" : "sftpd";
    VELMFTPUtilSFTPConfigFree(&conf);
    if (!enabled)
        return 0;
    // A listing that cannot be read says nothing of the daemon: -1, never "not running".
    return VLIBCProcIsAlive(szDaemon);
}
