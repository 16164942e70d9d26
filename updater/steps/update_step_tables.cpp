// The tables of configuration steps the updater runs: the versioned table at the end of an
// update and in the configuration mode, the migration table in the configuration mode.
// Table order is the run order (the thresholds are not sorted on purpose). Each ends with
// the row {0, NULL, 5}. A row whose step cannot tell its old form from its new one (it sets a
// value, appends, rotates or scrambles whatever it finds), or whose result such a later row
// converts again, carries its name: the runner records it done for the installed build, so
// that no run again converts twice. The other rows (of every build, the migration rows, and
// those whose step converts only an old key, path, line or section, which the new build never
// writes) run at every run: what the old system wrote in the old form after a conversion (it
// runs on until the restart) is converted too.
#include "updt/main.h"
#include "updt/steps.h"

const CONFIGUPDATESTEP gUpdateStepTable[] = {
    {0, UpdateUnlinkManUtil, CONFIG_UPDATE_BEFORE_SERVICE_START, nullptr, nullptr},
    {0, UpdateUnlinkOldPHPConf, CONFIG_UPDATE_BEFORE_SERVICE_START, nullptr, nullptr},
    {0, UpdateCrondConf, CONFIG_UPDATE_BEFORE_SERVICE_START, nullptr, nullptr},
    {0, UpdateZoneInfo, CONFIG_UPDATE_BEFORE_SERVICE_START, nullptr, nullptr},
    {2170, UpdateSSLInterCert, CONFIG_UPDATE_BEFORE_SERVICE_START, nullptr, nullptr},
    {2173, UpdateBkpSharesToFolders, CONFIG_UPDATE_BEFORE_SERVICE_START, nullptr, nullptr},
    {2177, UpdateApacheAltPortConf, CONFIG_UPDATE_BEFORE_SERVICE_START,
     "UpdateApacheAltPortConf", nullptr},
    {2178, UpdateEventPassCrypt, CONFIG_UPDATE_BEFORE_SERVICE_START,
     "UpdateEventPassCrypt", nullptr},
    {2198, UpdateSmbPasswd, CONFIG_UPDATE_BEFORE_SERVICE_START,
     "UpdateSmbPasswd", nullptr},
    {2201, UpdateRemovePkgRcScripts, CONFIG_UPDATE_BEFORE_SERVICE_START,
     "UpdateRemovePkgRcScripts", nullptr},
    {2205, UpdateEventPassReEncrypt, CONFIG_UPDATE_BEFORE_SERVICE_START,
     "UpdateEventPassReEncrypt", UpdateEventPassReEncryptState},
    {2205, UpdateSMSPassReEncrypt, CONFIG_UPDATE_BEFORE_SERVICE_START,
     "UpdateSMSPassReEncrypt", UpdateSMSPassReEncryptState},
    {2520, UpdateNtpToNtpd, CONFIG_UPDATE_BEFORE_SERVICE_START,
     "UpdateNtpToNtpd", nullptr},
    {2532, UpdateSnmpdConf, CONFIG_UPDATE_BEFORE_SERVICE_START,
     "UpdateSnmpdConf", nullptr},
    {2534, UpdateRecycleBinConf, CONFIG_UPDATE_BEFORE_SERVICE_START,
     "UpdateRecycleBinConf", nullptr},
    {2558, UpdateMailConfBackup, CONFIG_UPDATE_BEFORE_SERVICE_START,
     "UpdateMailConfBackup", nullptr},
    {2615, UpdateNtpClientServer, CONFIG_UPDATE_BEFORE_SERVICE_START,
     "UpdateNtpClientServer", nullptr},
    {2615, UpdateDomainDNS, CONFIG_UPDATE_BEFORE_SERVICE_START, nullptr, nullptr},
    {2636, UpdateDDNSHeartbeat, CONFIG_UPDATE_BEFORE_SERVICE_START,
     "UpdateDDNSHeartbeat", nullptr},
    {3199, UpdateNtpConf, CONFIG_UPDATE_BEFORE_SERVICE_START,
     "UpdateNtpConf", nullptr},
    {3134, UpdateSmartTasksToSched, CONFIG_UPDATE_BEFORE_SERVICE_START, nullptr, nullptr},
    {3142, UpdateGuestNetConf, CONFIG_UPDATE_BEFORE_SERVICE_START,
     "UpdateGuestNetConf", nullptr},
    {3157, UpdateNsswitchConf, CONFIG_UPDATE_BEFORE_SERVICE_START,
     "UpdateNsswitchConf", nullptr},
    {3174, UpdatePoweroffTask, CONFIG_UPDATE_BEFORE_SERVICE_START, nullptr, nullptr},
    {3174, UpdateTftpFirewallService, CONFIG_UPDATE_BEFORE_SERVICE_START,
     "UpdateTftpFirewallService", nullptr},
    {3186, UpdateRemoveSmbMaxProtocol, CONFIG_UPDATE_BEFORE_SERVICE_START, nullptr, nullptr},
    {3187, UpdateBkpSchedToSched, CONFIG_UPDATE_BEFORE_SERVICE_START,
     "UpdateBkpSchedToSched", nullptr},
    {3202, UpdateAllBackupSchedSetting, CONFIG_UPDATE_BEFORE_SERVICE_START,
     "UpdateAllBackupSchedSetting", nullptr},
    {3716, UpdateConvertOldLogs, CONFIG_UPDATE_BEFORE_SERVICE_START, nullptr, nullptr},
    {3738, UpdateHostname, CONFIG_UPDATE_BEFORE_NETWORK_START,
     "UpdateHostname", nullptr},
    {3736, UpdateAutoUpdateTask, CONFIG_UPDATE_BEFORE_SERVICE_START, nullptr, nullptr},
    {3744, UpdateDDNSConfDNSPod, CONFIG_UPDATE_BEFORE_SERVICE_START, nullptr, nullptr},
    {3763, UpdateSMSProvider, CONFIG_UPDATE_BEFORE_SERVICE_START, nullptr, nullptr},
    {3763, UpdateFolderBkpMeta, CONFIG_UPDATE_BEFORE_SERVICE_START,
     "UpdateFolderBkpMeta", nullptr},
    {3767, UpdateDiskWarningPercent, CONFIG_UPDATE_BEFORE_SERVICE_START,
     "UpdateDiskWarningPercent", UpdateDiskWarningPercentState},
    {3768, UpdateIpsecPath, CONFIG_UPDATE_BEFORE_SERVICE_START, nullptr, nullptr},
    {3790, UpdateOpenVPNClientConf, CONFIG_UPDATE_BEFORE_SERVICE_START,
     "UpdateOpenVPNClientConf", nullptr},
    {3792, UpdateNfsV4Enable, CONFIG_UPDATE_BEFORE_SERVICE_START, nullptr, nullptr},
    {3798, UpdateDDNSPassEncrypt, CONFIG_UPDATE_BEFORE_SERVICE_START, nullptr, nullptr},
    {0, nullptr, CONFIG_UPDATE_ALL, nullptr, nullptr},
};

const CONFIGUPDATESTEP gMigrateStepTable[] = {
    {0, MigrateSetConfigureToNo, CONFIG_UPDATE_BEFORE_SPACE_ASSEMBLE, nullptr, nullptr},
    {0, MigrateNoop, CONFIG_UPDATE_BEFORE_SERVICE_START, nullptr, nullptr},
    {0, MigrateCheckInfoMaxLanPort, CONFIG_UPDATE_BEFORE_NETWORK_START, nullptr, nullptr},
    {0, MigrateCheckDomainConf, CONFIG_UPDATE_BEFORE_SPACE_ASSEMBLE, nullptr, nullptr},
    {0, MigrateRemoveWirelessConf, CONFIG_UPDATE_BEFORE_NETWORK_START, nullptr, nullptr},
    {0, MigrateCheckDeepSleep, CONFIG_UPDATE_BEFORE_SERVICE_START, nullptr, nullptr},
    {0, MigrateRemoveSmbMaxProtocol, CONFIG_UPDATE_BEFORE_SERVICE_START, nullptr, nullptr},
    {0, MigrateCheckSmbNicList, CONFIG_UPDATE_BEFORE_SERVICE_START, nullptr, nullptr},
    {0, MigrateTruncateDpkgStatus, CONFIG_UPDATE_BEFORE_NETWORK_START, nullptr, nullptr},
    {0, nullptr, CONFIG_UPDATE_ALL, nullptr, nullptr},
};
