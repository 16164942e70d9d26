/* Service control: stopping, starting, restarting and reloading the daemons through their
 * start-up scripts, the "service" plugin event around network changes, and the small
 * controls of the FTP, PPPoE and dynamic-DNS daemons. */
#ifndef VELM_SERVICECTL_H
#define VELM_SERVICECTL_H

#include "vlib/plugin.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Actions of VLIBNetService. */
#define VLIB_SERVICE_STOP 1
#define VLIB_SERVICE_START 2
#define VLIB_SERVICE_RESTART 3
#define VLIB_SERVICE_RELOAD 4

/* Service mask bits (what to act on). */
#define VLIB_SERVICE_AFP 0x1
#define VLIB_SERVICE_KVW 0x2
#define VLIB_SERVICE_SMB 0x4
#define VLIB_SERVICE_CROND 0x8
#define VLIB_SERVICE_FTP 0x10
#define VLIB_SERVICE_APPS 0x20
#define VLIB_SERVICE_WEB_USER 0x40
#define VLIB_SERVICE_THUMB 0x80
#define VLIB_SERVICE_NETBKP 0x100
#define VLIB_SERVICE_PRINTER 0x400
#define VLIB_SERVICE_INDEX 0x1000
#define VLIB_SERVICE_SURVEILLANCE 0x2000
#define VLIB_SERVICE_FLV 0x4000
#define VLIB_SERVICE_NFS 0x8000
#define VLIB_SERVICE_RECOVERY 0x10000
#define VLIB_SERVICE_AVAHI 0x20000
#define VLIB_SERVICE_RELAYD 0x40000
#define VLIB_SERVICE_LOGD 0x80000
#define VLIB_SERVICE_ISCSI 0x100000
#define VLIB_SERVICE_PPPOE_RELAY 0x200000
#define VLIB_SERVICE_WEBDAV 0x400000
#define VLIB_SERVICE_LDAP_CLIENT 0x800000
#define VLIB_SERVICE_LDAP_SERVER 0x2000000
#define VLIB_SERVICE_SFTP 0x4000000
#define VLIB_SERVICE_WEB_SYS 0x80000000u

/* Result bits of VLIBNetService (a numbering of their own). */
#define VLIB_SERVICE_DONE_AFP 0x1
#define VLIB_SERVICE_DONE_SMB 0x4
#define VLIB_SERVICE_DONE_FTP 0x8
#define VLIB_SERVICE_DONE_MYSQL 0x10
#define VLIB_SERVICE_DONE_PGSQL 0x20
#define VLIB_SERVICE_DONE_NETBKP 0x80
#define VLIB_SERVICE_DONE_KVW 0x100
#define VLIB_SERVICE_DONE_WEB 0x200
#define VLIB_SERVICE_DONE_PRINTER 0x800
#define VLIB_SERVICE_DONE_INDEX 0x2000
#define VLIB_SERVICE_DONE_CROND 0x4000
#define VLIB_SERVICE_DONE_THUMB 0x8000
#define VLIB_SERVICE_DONE_SURVEILLANCE 0x10000
#define VLIB_SERVICE_DONE_FLV 0x20000
#define VLIB_SERVICE_DONE_NFS 0x40000
#define VLIB_SERVICE_DONE_AVAHI 0x80000
#define VLIB_SERVICE_DONE_RELAYD 0x100000
#define VLIB_SERVICE_DONE_LOGD 0x200000
#define VLIB_SERVICE_DONE_ISCSI 0x400000
#define VLIB_SERVICE_DONE_PPPOE_RELAY 0x800000
#define VLIB_SERVICE_DONE_LDAP_CLIENT 0x1000000
#define VLIB_SERVICE_DONE_LDAP_SERVER 0x8000000
#define VLIB_SERVICE_DONE_SFTP 0x10000000

/* Change flags of a network change. */
#define VLIB_NET_CHANGE_IP 0x1
#define VLIB_NET_CHANGE_HOSTNAME 0x2
#define VLIB_NET_CHANGE_MTU 0x4

/* A network change that the daemons depend on; the plugins of the "service" event run
 * around the actions. Only changeFlags is read from the caller's record: the function
 * works on a copy of its own. */
typedef struct _tag_VLIB_NET_SERVICE_EVENT {
    VLIB_PLUGIN plugin;
    int changeFlags;
    int daemonAction;
    int result;
} VLIB_NET_SERVICE_EVENT;

/* Acts on the daemons of mask with action, in the fixed order of the service table,
 * under the service-manager lock. Returns the mask of what was acted on (result bits),
 * or -1 (bad argument 0x0D00, lock not obtained, plugin initialisation failure). */
int VLIBNetService(unsigned int mask, int action, VLIB_NET_SERVICE_EVENT *pEvent);
/* Reload of AFP, SMB, FTP, NFS and SFTP after a share change. */
int VELMServiceFileShareReload(void);

/* Dynamic-DNS daemon: 1 stop, 2 or 3 restart, 4 reload. 1 done (also for actions that
 * do nothing), 0 the daemon does not run (stop, reload), -1 failure. */
int VELMServiceDDNSDaemonAction(int action);

/* 1 when "runftpd" is "yes", else 0. */
int VELMServiceFTPIsEnabled(void);
/* 1 enabled and an ftpd process exists, 0 not, -1 error. */
int VELMServiceFTPIsRunning(void);
int VELMServiceFTPStatusGet(void);
/* 0 stop, 1 start (the setting is written and the script run). 0 / -1. */
int VELMServiceFTPAction(int op);

typedef struct _tag_VELM_PPPOE_CONF {
    char szInterface[16];
    char szUser[256];
    char szPassword[32];
} VELM_PPPOE_CONF;

#define VELM_PPPOE_CONF_PATH "/etc/ppp/pppoe.conf"
#define VELM_PAP_SECRETS_PATH "/etc/ppp/pap-secrets"

/* 1 enabled and connected, 0 not, -1 error; with repairFlag an enabled setting without a
 * connection is turned off. */
int VELMServicePPPoEIsRunning(int repairFlag);
int VELMServicePPPoEStatusGet(void);
int VELMServicePPPoEConfGet(VELM_PPPOE_CONF *pConf);
int VELMServicePPPoEConfSet(const VELM_PPPOE_CONF *pConf);
/* 0 disconnect, 1 connect. 0, 19 (the connect script's own status 19) or -1. */
int VELMServicePPPoEAction(int op);

#ifdef __cplusplus
}
#endif

#endif
