#include <stdlib.h>
#include <string.h>
#include <strings.h>

#include "ftp_int.hpp"
#include "user/user_int.hpp"
#include "velm/ftp.h"
#include "vlib/kvfile.h"

namespace {

/* A yes/no key: 1 for "yes" in any case. */
int Flag(const char *szKey, int32_t &out)
{
    char szValue[256];
    int ret = velm::FtpKeyGet(szKey, szValue, sizeof(szValue));
    out = ret == 1 && strcasecmp(szValue, "yes") == 0;
    return ret < 0 ? -1 : 0;
}

int Number(const char *szKey, int32_t &out, bool viaStrtol)
{
    char szValue[64];
    int ret = velm::FtpKeyGet(szKey, szValue, sizeof(szValue));
    out = viaStrtol ? (int32_t)strtol(szValue, nullptr, 10) : atoi(szValue);
    return ret < 0 ? -1 : 0;
}

int SslMode(int32_t &mode)
{
    char szSsl[64], szRun[64], szOnly[64];
    int ssl = velm::FtpKeyGet("ftpenablessl", szSsl, sizeof(szSsl));
    if (velm::FtpKeyGet("runftpd", szRun, sizeof(szRun)) < 0 ||
        velm::FtpKeyGet("ftponlyssl", szOnly, sizeof(szOnly)) < 0)
        return -1;
    const bool on = strcasecmp(szRun, "yes") == 0;
    mode = VELM_FTP_SSL_OFF;
    if (!on)
        return 0;
    if (ssl == 1) {
        if (strcmp(szSsl, "nosecure") == 0)
            mode = VELM_FTP_SSL_PLAIN;
        else if (strcmp(szSsl, "onlysecure") == 0)
            mode = VELM_FTP_SSL_ONLY;
        else if (strcmp(szSsl, "both") == 0)
            mode = VELM_FTP_SSL_BOTH;
    } else {
        mode = strcasecmp(szOnly, "yes") == 0 ? VELM_FTP_SSL_ONLY : VELM_FTP_SSL_BOTH;
    }
    return 0;
}

}  // namespace

int VELMFTPUtilFTPConfigGet(VELMFTPCONF *pConf)
{
    if (!pConf) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    return velm::NoThrow([&] {
        memset(pConf, 0, sizeof(*pConf));
        if (velm::FtpKeyGet("ftpport", pConf->szPort, sizeof(pConf->szPort)) < 0 ||
            velm::FtpKeyGet("ftpanonymousroot", pConf->szAnonRoot, sizeof(pConf->szAnonRoot)) < 0)
            return -1;
        if (!pConf->szPort[0])
            strcpy(pConf->szPort, "21");
        if (Flag("ftp_trans_ext_ip", pConf->extIp) || Flag("ftpflowcontrol", pConf->flowControl) ||
            Number("ftpmaxuploadrate", pConf->maxUploadRate, true) ||
            Number("ftpmaxdownloadrate", pConf->maxDownloadRate, true) ||
            Flag("ftpanonymouslogin", pConf->anonLogin) ||
            Flag("ftpanonymouschroot", pConf->anonChroot) ||
            Number("ftplowport", pConf->lowPort, false) ||
            Number("ftphighport", pConf->highPort, false) || SslMode(pConf->sslMode) ||
            Flag("ftpsupportutf8", pConf->utf8) ||
            Number("ftpmaxconnperip", pConf->maxConnPerIp, true) ||
            Flag("ftpxferlog", pConf->xferLog))
            return -1;
        pConf->fxp = VLIBCFileCheckKeyValue(velm::FtpSettingsPath().c_str(), "ftp_enable_fxp", "yes", 0);
        return Flag("ftpUserChroot", pConf->userChroot);
    });
}
