/* Windows domain queries: membership, controllers, SIDs and names, trusted domains, and
 * the domain user and group lists with their SQLite databases, all kept under
 * "/usr/velm/etc/private/" and fetched through the winbind and Samba tools. */
#ifndef VELM_WINS_H
#define VELM_WINS_H

#include <sqlite3.h>
#include <stddef.h>
#include <stdint.h>

#include "vlib/bdb.h"
#include "vlib/szlist.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Error codes of the domain functions besides the core library's. */
#define VELM_ERR_NOT_OWN_DOMAIN   0x0F00 /* the name is not the member domain's */
#define VELM_ERR_ADDR_TOO_LONG    0x1100 /* a controller address does not fit */
#define VELM_ERR_NO_TRUST_SUPPORT 0xD900 /* the model does not support trusted domains */
#define VELM_ERR_NO_DOMAIN_SID    0xDB00

/* Kinds of the domain account lists. */
#define VELM_DOMAIN_UG_USER  0
#define VELM_DOMAIN_UG_GROUP 1

#define VELM_WIN_PRIVATE_DIR "/usr/velm/etc/private"
#define VELM_WIN_SMB_CONF "/usr/velm/etc/smb.conf"
#define VELM_WIN_DOMAIN_USER_DB "/usr/velm/etc/private/.db.domain_user"
#define VELM_WIN_DOMAIN_GROUP_DB "/usr/velm/etc/private/.db.domain_group"
#define VELM_WIN_KEY_EXPIRE_TIME "#VELM@EXPIRE@TIME"

/* Membership: the realm (security "ads") or workgroup into szBuf, *pIsMember 1 for
 * security "domain" or "ads", *pSambaOn (when given) whether the file service runs. */
int WINIQuery1(char *szBuf, size_t cbBuf, int *pIsMember, int *pSambaOn);
int VELMWinSambaIsEnabled(void);
/* 1 when smb.conf's security is "ads", 0 when it is another or none, -1 when smb.conf cannot
 * be read (or is refused by the file server). */
int VELMWinIsADS(void);
int VELMWinWorkgroupGet(char *szBuf, size_t cbBuf);
int VELMWinIGetKDCIP(char *szBuf, size_t cbBuf);
/* szBuf holds 16 bytes. */
int VELMWinIGetPDCIP(char *szBuf);
int VELMWinGetWbinfoAuthUser(char *szDomain, size_t cbDomain, char *szUser, size_t cbUser,
                             char *szPass, size_t cbPass);
int VELMWinDomainInfoSet(const char *szKey, const char *szFormat, ...)
    __attribute__((format(printf, 2, 3)));
int VELMWinDomainInfoGet(const char *szKey, char *szBuf, size_t cbBuf);
int VELMWinDomainInfoDCGet(const char *szServerKey, const char *szTimeKey, char *szBuf,
                           size_t cbBuf);
int VELMWinDomSidGet(char *szBuf, size_t cbBuf);
int VELMDomainNameGetBySid(const char *szSid, char *szBuf, size_t cbBuf);

/* Trusted domains. */
int VELMWinTrustDomainFQDNGet(const char *szDomain, char *szBuf, size_t cbBuf);
int VELMWinTrustDomainNameGet(const char *szFqdn, char *szBuf, size_t cbBuf);
int VELMWinIsOwnDomain(const char *szDomain);
int VELMWinTrustDomainListBuild(void);
int VELMWinTrustDomainListGet(PVLIB_SZLIST *ppList);
int VELMWinIsEnableTrustDomain(void);
int VELMWinEnableTrustDomainSet(int enable);

/* Domain user and group lists and their databases. */
int VELMWinDomainUGUpdate(int type, const char *szDomain);
int VELMWinGetDomainUGEx(PVLIB_SZLIST *ppDomains, int type);
int VELMUserDomainListRefresh(int force);
int WINIFileIsStale(const char *szPath);
int VELMWinBuildDomainDB(int type);
int VELMWinDBCheckDomainUserExist(sqlite3 *pDb, const char *szName, char *szBuf, size_t cbBuf);
int VELMWinBdbIsNeedToRebuild(VLIB_BDB *pDb);
int VELMWinBdbExpireTimeGet(VLIB_BDB *pDb, int32_t *pValue);
int VELMWinValidShareCacheRemove(void);

/* Joining and leaving a domain. */

/* The join or leave request, zeroed and filled by the caller. */
typedef struct _tag_VELMWINJOIN {
    int join;                    /* 1 join a domain, 0 leave to a workgroup */
    int keepSamba;               /* 1: the caller handles the file service */
    char *szDomain;              /* join: the domain; leave: the workgroup to return to */
    char *szUser;                /* "DOMAIN\\user" and "user@realm" accepted */
    char *szPassword;
    char szPasswordServer[128];  /* optional comma-separated controllers ("*": any) */
    char szDCIP[8196];           /* the controllers found by the join */
    char szRealm[256];           /* optional Kerberos realm */
    char szNetbiosName[128];     /* optional NetBIOS name of the domain */
} VELMWINJOIN;

/* The advanced options of the file service kept in "/usr/velm/etc/smbinfo.conf". */
typedef struct _tag_VELMWINADVCONF {
    int followSymlinks;
    int wideLinks;
    int msdfsRoot;
    int logLevel;
    int enableVetoFiles;
    char szVetoFiles[1024];
    int serverSigning;
    int vfsDirsort;
    int enableNt4Enum;
    int resetOnZeroVc;
    int advancedDomainOption;
    int winbindExpandGroups;     /* 1..99 */
    char szRegisterNic[1024];    /* comma-separated interface names */
} VELMWINADVCONF;

/* Types of VELMWinSetAdvConf. */
#define VELM_WIN_ADV_SHARING 1
#define VELM_WIN_ADV_DOMAIN 2
#define VELM_WIN_ADV_ALL 3

#define VELM_WIN_STATE_FILE "/var/log/winlock.state"

int VELMWinJoin1(VELMWINJOIN *pReq);
int VELMWinSetDomainJoined(int joined);
int VELMWinNsswitchSet(int on);
int VelmWinNetwork(int start);
int VELMWinCheckNic(PVLIB_SZLIST pList);
int VELMWinGetAdvConf(VELMWINADVCONF *pConf);
int VELMWinSetAdvConf(const VELMWINADVCONF *pConf, int type);

/* The steps of a join. */
int VELMWinState1Set(const char *szFunc, const char *szMessage);
int WINIGetHostName(char *szBuf, size_t cbBuf);
int WINIHostNameIsDCName(const char *szName);
int WINIWorkgroup(char *szBuf, size_t cbBuf, const char *szDCList);
int WINIReadADSWorkgroup(char *szBuf, size_t cbBuf);
int WINIAdsInfoByDCList(const char *szDCList);
int VELMWinISearchLDAP(const char *szRealm);
int ErrWINISmbConfModify1(const VELMWINJOIN *pJoin, int ads, int signing);
int WINICheckAndJoinDomain(const VELMWINJOIN *pJoin, int ads, int signing);
int WINICreateKrb5Conf(const VELMWINJOIN *pJoin, int useList, int lookup);
int WINIDoKrb5Login(const VELMWINJOIN *pJoin, int useList);
int WINIAdsJoinSetConf(const VELMWINJOIN *pJoin, int signing);
int WININt4Join(VELMWINJOIN *pJoin);
int VELMWinSetWbinfoAuthUser(const char *szDomain, const char *szUser, const char *szPassword);

#ifdef __cplusplus
}
#endif

#endif
