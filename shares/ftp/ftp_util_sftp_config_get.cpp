#include <stdlib.h>
#include <string.h>

#include "ftp_int.hpp"
#include "velm/ftp.h"
#include "vlib/log.h"

static int Fail(VELMSFTPCONF *pConf)
{
    VELMFTPUtilSFTPConfigFree(pConf);
    return -1;
}

int VELMFTPUtilSFTPConfigGet(int flags, VELMSFTPCONF *pConf)
{
    if (!pConf) {
        VLOG_ERR("bad parameters");
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    memset(pConf, 0, sizeof(*pConf));
    if (flags & VELM_SFTP_CONF_SETTINGS) {
        VELMFTPCONF ftp;
        if (VELMFTPUtilFTPConfigGet(&ftp) != 0) {
            VLOG_ERR("Failed to get ftp config. [0x%04X %s:%d]", VLIBCErrGet(), VLIBCErrFileGet(),
                     VLIBCErrLineGet());
            return Fail(pConf);
        }
        char szPort[16];
        if (velm::FtpKeyGet("sftpPort", szPort, sizeof(szPort)) < 0) {
            VLOG_ERR("Failed to get sftpPort of velminfo.conf. [0x%04X %s:%d]", VLIBCErrGet(),
                     VLIBCErrFileGet(), VLIBCErrLineGet());
            return Fail(pConf);
        }
        pConf->port = atoi(szPort);
        if (pConf->port == 0)
            pConf->port = 22;
        pConf->enabled = velm::FtpKeyIsYes("runsftp");
        pConf->userChroot = ftp.userChroot;
        pConf->anonLogin = ftp.anonLogin;
        pConf->anonChroot = ftp.anonChroot;
        pConf->xferLog = ftp.xferLog;
        if (ftp.szAnonRoot[0]) {
            pConf->szAnonRoot = strdup(ftp.szAnonRoot);
            if (!pConf->szAnonRoot) {
                VLIB_ERR(VLIB_ERR_NO_MEMORY);
                return Fail(pConf);
            }
        }
    }
    if (flags & VELM_SFTP_CONF_CHROOT_USERS) {
        pConf->pChrootUsers = VLIBCSzListAlloc(1024);
        if (!pConf->pChrootUsers) {
            VLOG_ERR("Failed to malloc for list. [0x%04X %s:%d]", VLIBCErrGet(), VLIBCErrFileGet(),
                     VLIBCErrLineGet());
            return Fail(pConf);
        }
        /* Without its list nobody would be confined: the answer is a failure. */
        if (VELMFTPUtilChrootUserEnum(&pConf->pChrootUsers) < 0) {
            VLOG_ERR("Failed to get chroot user list. [0x%04X %s:%d]", VLIBCErrGet(),
                     VLIBCErrFileGet(), VLIBCErrLineGet());
            return Fail(pConf);
        }
    }
    return 0;
}
