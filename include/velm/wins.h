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

#ifdef __cplusplus
}
#endif

#endif
