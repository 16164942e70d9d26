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
/* What the three steps above that cannot tell their old form change (CONFIGUPDATESTATE):
 * the stored passwords, the warning levels. */
int UpdateEventPassReEncryptState(char *szState, int cbState);
int UpdateSMSPassReEncryptState(char *szState, int cbState);
int UpdateDiskWarningPercentState(char *szState, int cbState);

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

/* Directory services, file sharing, schedules, backups and old event logs. */
#include <stddef.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

int MigrateCheckDomainConf(void);
int MigrateRemoveSmbMaxProtocol(void);
int MigrateCheckSmbNicList(void);
int UpdateRecycleBinConf(void);
int UpdateNsswitchConf(void);
int UpdateRemoveSmbMaxProtocol(void);
/* 1 when the model supports Windows domains, 0 when not, -1 when its factory defaults
 * cannot be read (logged). */
int IsDomainSupported(void);
/* 1 when the file service is a domain member, 0 when not or unknown (logged). */
int IsDomainEnabled(void);
/* Drops "max protocol" from [global] of the smb.conf file at szPath. 0 / -1. */
int RemoveSmbMaxProtocol(const char *szPath);

int UpdateSmartTasksToSched(void);
int UpdatePoweroffTask(void);
int UpdateBkpSchedToSched(void);
int UpdateAllBackupSchedSetting(void);
int UpdateAutoUpdateTask(void);
/* Moves the crontab line of the backup task szTask (its command line szCmdLine) into a
 * scheduler task of the given kind (0 local, 1 network, 2 S3, 3 local LUN, 4 network LUN)
 * and records its number in the task's section of szConf. 0 / -1. */
int UpdateBkpTaskToSched(const char *szCmdLine, const char *szConf, const char *szTask,
                         int type);
/* Gives the scheduler task of every section of szConf the command of szTool in szForm
 * (the tool and the section name). 0 / -1. */
int UpdateBackupSchedSetting(const char *szConf, const char *szTool, const char *szForm);

int UpdateBkpSharesToFolders(void);
int UpdateFolderBkpMeta(void);
/* Turns "bkp_shares" into "bkp_folders" in every section of szConf. 0 / -1. */
int UpdateBkpConf(const char *szConf);
/* Flags every folder that a folder-based backup archived for a metadata update. 0 / -1. */
int MarkFolderBkpMeta(void);

int UpdateConvertOldLogs(void);
/* Writes the text line of one old log record (its bytes after the length field). 0. */
int ConvertOldLogRecord(FILE *fpOut, const unsigned char *pBody, size_t cbBody);

#ifdef __cplusplus
}
#endif

#endif
