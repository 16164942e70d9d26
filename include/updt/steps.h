/* The configuration conversion steps. Each takes no argument and returns 0 or -1; the step
 * tables name them. */
#ifndef UPDT_STEPS_H
#define UPDT_STEPS_H

#ifdef __cplusplus
extern "C" {
#endif

/* Settings keys, DDNS and SMS settings and stored passwords. */
int MigrateSetConfigureToNo(void);
int MigrateCheckInfoMaxLanPort(void);
int MigrateCheckDeepSleep(void);
int UpdateEventPassCrypt(void);
int UpdateEventPassReEncrypt(void);
int UpdateSMSPassReEncrypt(void);
int UpdateDDNSHeartbeat(void);
int UpdateDDNSConfDNSPod(void);
int UpdateSMSProvider(void);
int UpdateDiskWarningPercent(void);
int UpdateDDNSPassEncrypt(void);

/* Time, NTP, DNS, wireless, guest-network and host-name settings. */
int MigrateRemoveWirelessConf(void);
int UpdateZoneInfo(void);
int UpdateNtpToNtpd(void);
int UpdateNtpClientServer(void);
int UpdateDomainDNS(void);
int UpdateNtpConf(void);
int UpdateGuestNetConf(void);
int UpdateHostname(void);

/* System files, packages and daemon settings. */
int MigrateNoop(void);
int MigrateTruncateDpkgStatus(void);
int UpdateUnlinkManUtil(void);
int UpdateUnlinkOldPHPConf(void);
int UpdateCrondConf(void);
int UpdateSSLInterCert(void);
int UpdateApacheAltPortConf(void);
int UpdateSmbPasswd(void);
int UpdateRemovePkgRcScripts(void);
int UpdateSnmpdConf(void);
int UpdateMailConfBackup(void);
int UpdateTftpFirewallService(void);
int UpdateIpsecPath(void);
int UpdateOpenVPNClientConf(void);
int UpdateNfsV4Enable(void);

#ifdef __cplusplus
}
#endif

#endif
