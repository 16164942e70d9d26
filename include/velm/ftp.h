/* FTP and SFTP settings: the keys of /etc/velminfo.conf read into two records, and the
 * users confined to their homes (/usr/velm/etc/ftpchroot.conf). */
#ifndef VELM_FTP_H
#define VELM_FTP_H

#include <stdint.h>

#include "vlib/szlist.h"

#ifdef __cplusplus
extern "C" {
#endif

#define VELM_FTP_CHROOT_CONF "/usr/velm/etc/ftpchroot.conf"

/* SSL modes. */
#define VELM_FTP_SSL_OFF   0
#define VELM_FTP_SSL_PLAIN 1
#define VELM_FTP_SSL_ONLY  2
#define VELM_FTP_SSL_BOTH  3

typedef struct _tag_VELMFTPCONF {
    char szPort[8];             /* "ftpport"; "21" when empty */
    char szAnonRoot[492];       /* "ftpanonymousroot" */
    int32_t extIp;              /* "ftp_trans_ext_ip" */
    int32_t flowControl;        /* "ftpflowcontrol" */
    int32_t maxUploadRate;      /* "ftpmaxuploadrate" */
    int32_t maxDownloadRate;    /* "ftpmaxdownloadrate" */
    int32_t anonLogin;          /* "ftpanonymouslogin" */
    int32_t anonChroot;         /* "ftpanonymouschroot" */
    int32_t lowPort;            /* "ftplowport" */
    int32_t highPort;           /* "ftphighport" */
    int32_t sslMode;            /* VELM_FTP_SSL_* */
    int32_t utf8;               /* "ftpsupportutf8" */
    int32_t maxConnPerIp;       /* "ftpmaxconnperip" */
    int32_t xferLog;            /* "ftpxferlog" */
    int32_t fxp;                /* "ftp_enable_fxp" */
    int32_t userChroot;         /* "ftpUserChroot" */
} VELMFTPCONF;

/* What VELMFTPUtilSFTPConfigGet reads. */
#define VELM_SFTP_CONF_SETTINGS 1
#define VELM_SFTP_CONF_CHROOT_USERS 2

typedef struct _tag_VELMSFTPCONF {
    int32_t enabled;            /* "runsftp" */
    int32_t userChroot;
    int32_t anonLogin;
    int32_t anonChroot;
    int32_t xferLog;
    int32_t port;               /* "sftpPort"; 22 when 0 or absent */
    char *szAnonRoot;           /* NULL when empty */
    PVLIB_SZLIST pChrootUsers;  /* with VELM_SFTP_CONF_CHROOT_USERS, else NULL */
} VELMSFTPCONF;

int VELMFTPUtilFTPConfigGet(VELMFTPCONF *pConf);
/* The record is cleared first and released again on failure. 0 / -1. */
int VELMFTPUtilSFTPConfigGet(int flags, VELMSFTPCONF *pConf);
void VELMFTPUtilSFTPConfigFree(VELMSFTPCONF *pConf);
int VELMFTPUtilChrootUserEnum(PVLIB_SZLIST *ppList);
int VELMFTPUtilTimeoutGet(void);
int VELMFTPUtilFipsIsEnabled(void);
int VELMFTPUtilAsciiModeIsEnabled(void);
int VELMFTPUtilUmaskIsEnabled(void);

#ifdef __cplusplus
}
#endif

#endif
