/* The built-in services that keep their data on a data volume (web pages, photos,
 * network backups, downloads, media, databases, the print spool, surveillance
 * recordings, user homes): their ids, the model's support of each, and the share names
 * that belong to them. */
#ifndef VELM_SERVICE_H
#define VELM_SERVICE_H

#include <stdint.h>

#include "vlib/szhash.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Ids of the built-in services. */
#define VELM_SERVICE_WEB          1
#define VELM_SERVICE_PHOTO        2
#define VELM_SERVICE_NETBACKUP    3
#define VELM_SERVICE_DOWNLOAD     4
#define VELM_SERVICE_VIDEO        5
#define VELM_SERVICE_MUSIC        6
#define VELM_SERVICE_MYSQL        7
#define VELM_SERVICE_PRINTER      8
#define VELM_SERVICE_SURVEILLANCE 9
#define VELM_SERVICE_HOMES        10
#define VELM_SERVICE_PGSQL        11
#define VELM_SERVICE_MAX          11

/* 1 when the model supports the service (one of its capability keys of
 * /etc.defaults/velminfo.conf is "yes"), 0 when not or when it has no key, -1 when the
 * keys cannot be listed. */
int VELMServiceIsSupported(int id);

/* The id of the built-in service whose share the name is (compared without case) when
 * the model supports that service, else 0 (0x0D00 for a missing or empty name). */
int VELMServiceIdGet(const char *szShareName);

/* Data kinds of a service. */
#define VELM_SERVICE_DATA_HIDDEN   0 /* "@<name>" */
#define VELM_SERVICE_DATA_SHARE    1 /* a shared folder */
#define VELM_SERVICE_DATA_DATABASE 2 /* "@database/<name>" */

/* Volume kinds allowed for a service's data. */
#define VELM_SERVICE_VOL_INTERNAL 1
#define VELM_SERVICE_VOL_USB      4
#define VELM_SERVICE_VOL_ESATA    8

#define VELM_SERVICES_DIR "/var/services"

/* One built-in service: the table row and, filled on read, its link and volume. */
typedef struct _tag_VELM_SERVICE_INFO {
    int id;
    int linked;              /* the link exists and points at an existing folder */
    char szName[52];
    char szLinkPath[52];     /* in /var/services */
    char szEnableKey[52];    /* key of /etc/velminfo.conf that says whether it runs */
    char szLinkTarget[52];
    char szVolume[52];
    char szDataFolder[128];  /* folder name on the volume */
    int supported;
    int dataKind;            /* VELM_SERVICE_DATA_* */
    int reserved;
    int volumeKinds;         /* VELM_SERVICE_VOL_* mask; 0 counts as internal */
    int fsExclusions;        /* bit i: file-system code i refused */
    int externalVolume;      /* the volume is a USB or eSATA volume */
} VELM_SERVICE_INFO;

/* Rows 0 (empty) to VELM_SERVICE_MAX. */
extern VELM_SERVICE_INFO gServiceInfoTable[VELM_SERVICE_MAX + 1];

typedef struct _tag_VELM_SERVICE_SHARE_ID {
    const char *szShareName;
    int id;
} VELM_SERVICE_SHARE_ID;

/* Share names of the services, ended by a row without a name (id 12). */
extern const VELM_SERVICE_SHARE_ID gServiceShareIdTable[];

/* A service: 1 linked, 0 not linked, -1 error. */
int VELMServiceSettingGet(int id, VELM_SERVICE_INFO *pInfo);
/* Points the service link at szTarget. 0 / -1. */
int VELMServiceLinkSet(int id, const char *szTarget);
int VELMServiceLinkRemove(int id);
/* Reads a service link: 1 the target is a folder, 0 no link or target missing, -1. */
int VELMServiceVolumeGetByLink(const char *szLinkPath, char *szTarget, int cbTarget,
                               char *szVolume, int cbVolume);
/* After a share got a new name or path. 0 (after bad arguments -1). */
int VELMServiceShareUpdate(const char *szOldName, const char *szNewName, const char *szNewPath);

/* User kinds of a home-path check. */
#define VELM_HOME_USER_LOCAL  1
#define VELM_HOME_USER_DOMAIN 2
#define VELM_HOME_USER_LDAP   8

/* The result of a home-path check, one heap block: the fixed part, then the user name and
 * the home path. Released with VELMServiceHomeCheckResultFree. */
typedef struct _tag_VELM_HOME_CHECK_RESULT {
    int size;           /* of the whole block */
    int shareLookup;
    int userCheck;
    int userKind;       /* VELM_HOME_USER_* */
    char *szUserName;
    char *szHomePath;   /* under /var/services/homes */
    int homeEnabled;
    int expired;
} VELM_HOME_CHECK_RESULT;

/* Keys of the map given to VELMServiceHomeCheckResultAlloc. */
#define VELM_HOME_KEY_USER_NAME "user name"
#define VELM_HOME_KEY_HOME_PATH "home path"

/* 1 the path lies inside a user's home, 0 not, -1 error; *ppResult describes the user. */
int VELMServiceHomePathCheck(const char *szPath, int shareLookup, int userCheck,
                             VELM_HOME_CHECK_RESULT **ppResult);
int VELMServiceHomeCheckResultAlloc(VELM_HOME_CHECK_RESULT **ppResult,
                                    const VLIB_SZHASH *pszConf);
void VELMServiceHomeCheckResultFree(VELM_HOME_CHECK_RESULT *pResult);
/* 1 when homes are served for such a user (pUid: the user's number, or NULL), 0 not. */
int VELMServiceUserHomeIsEnabled(int userKind, const uint32_t *pUid);

#ifdef __cplusplus
}
#endif

#endif
