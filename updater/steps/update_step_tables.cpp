// The tables of configuration steps the updater runs: the versioned table at the end of an
// update and in the configuration mode, the migration table in the configuration mode.
// Table order is the run order (the thresholds are not sorted on purpose). Each ends with
// the row {0, NULL, 5}.
#include "updt/main.h"
#include "updt/steps.h"

const CONFIGUPDATESTEP gUpdateStepTable[] = {
    {0, UpdateUnlinkManUtil, CONFIG_UPDATE_BEFORE_SERVICE_START},
    {0, UpdateUnlinkOldPHPConf, CONFIG_UPDATE_BEFORE_SERVICE_START},
    {0, UpdateCrondConf, CONFIG_UPDATE_BEFORE_SERVICE_START},
    {0, UpdateZoneInfo, CONFIG_UPDATE_BEFORE_SERVICE_START},
    {2170, UpdateSSLInterCert, CONFIG_UPDATE_BEFORE_SERVICE_START},
    {2173, UpdateBkpSharesToFolders, CONFIG_UPDATE_BEFORE_SERVICE_START},
    {2177, UpdateApacheAltPortConf, CONFIG_UPDATE_BEFORE_SERVICE_START},
    {2178, UpdateEventPassCrypt, CONFIG_UPDATE_BEFORE_SERVICE_START},
    {2198, UpdateSmbPasswd, CONFIG_UPDATE_BEFORE_SERVICE_START},
    {2201, UpdateRemovePkgRcScripts, CONFIG_UPDATE_BEFORE_SERVICE_START},
    {2205, UpdateEventPassReEncrypt, CONFIG_UPDATE_BEFORE_SERVICE_START},
    {2205, UpdateSMSPassReEncrypt, CONFIG_UPDATE_BEFORE_SERVICE_START},
    {2520, UpdateNtpToNtpd, CONFIG_UPDATE_BEFORE_SERVICE_START},
    {2532, UpdateSnmpdConf, CONFIG_UPDATE_BEFORE_SERVICE_START},
    {2534, UpdateRecycleBinConf, CONFIG_UPDATE_BEFORE_SERVICE_START},
    {2558, UpdateMailConfBackup, CONFIG_UPDATE_BEFORE_SERVICE_START},
    {2615, UpdateNtpClientServer, CONFIG_UPDATE_BEFORE_SERVICE_START},
    {2615, UpdateDomainDNS, CONFIG_UPDATE_BEFORE_SERVICE_START},
    {2636, UpdateDDNSHeartbeat, CONFIG_UPDATE_BEFORE_SERVICE_START},
    {3199, UpdateNtpConf, CONFIG_UPDATE_BEFORE_SERVICE_START},
    {3134, UpdateSmartTasksToSched, CONFIG_UPDATE_BEFORE_SERVICE_START},
    {3142, UpdateGuestNetConf, CONFIG_UPDATE_BEFORE_SERVICE_START},
    {3157, UpdateNsswitchConf, CONFIG_UPDATE_BEFORE_SERVICE_START},
    {3174, UpdatePoweroffTask, CONFIG_UPDATE_BEFORE_SERVICE_START},
    {3174, UpdateTftpFirewallService, CONFIG_UPDATE_BEFORE_SERVICE_START},
    {3186, UpdateRemoveSmbMaxProtocol, CONFIG_UPDATE_BEFORE_SERVICE_START},
    {3187, UpdateBkpSchedToSched, CONFIG_UPDATE_BEFORE_SERVICE_START},
    {3202, UpdateAllBackupSchedSetting, CONFIG_UPDATE_BEFORE_SERVICE_START},
    {3716, UpdateConvertOldLogs, CONFIG_UPDATE_BEFORE_SERVICE_START},
    {3738, UpdateHostname, CONFIG_UPDATE_BEFORE_NETWORK_START},
    {3736, UpdateAutoUpdateTask, CONFIG_UPDATE_BEFORE_SERVICE_START},
    {3744, UpdateDDNSConfDNSPod, CONFIG_UPDATE_BEFORE_SERVICE_START},
    {3763, UpdateSMSProvider, CONFIG_UPDATE_BEFORE_SERVICE_START},
    {3763, UpdateFolderBkpMeta, CONFIG_UPDATE_BEFORE_SERVICE_START},
    {3767, UpdateDiskWarningPercent, CONFIG_UPDATE_BEFORE_SERVICE_START},
    {3768, UpdateIpsecPath, CONFIG_UPDATE_BEFORE_SERVICE_START},
    {3790, UpdateOpenVPNClientConf, CONFIG_UPDATE_BEFORE_SERVICE_START},
    {3792, UpdateNfsV4Enable, CONFIG_UPDATE_BEFORE_SERVICE_START},
    {3798, UpdateDDNSPassEncrypt, CONFIG_UPDATE_BEFORE_SERVICE_START},
    {0, nullptr, CONFIG_UPDATE_ALL},
};

const CONFIGUPDATESTEP gMigrateStepTable[] = {
    {0, MigrateSetConfigureToNo, CONFIG_UPDATE_BEFORE_SPACE_ASSEMBLE},
    {0, MigrateNoop, CONFIG_UPDATE_BEFORE_SERVICE_START},
    {0, MigrateCheckInfoMaxLanPort, CONFIG_UPDATE_BEFORE_NETWORK_START},
    {0, MigrateCheckDomainConf, CONFIG_UPDATE_BEFORE_SPACE_ASSEMBLE},
    {0, MigrateRemoveWirelessConf, CONFIG_UPDATE_BEFORE_NETWORK_START},
    {0, MigrateCheckDeepSleep, CONFIG_UPDATE_BEFORE_SERVICE_START},
    {0, MigrateRemoveSmbMaxProtocol, CONFIG_UPDATE_BEFORE_SERVICE_START},
    {0, MigrateCheckSmbNicList, CONFIG_UPDATE_BEFORE_SERVICE_START},
    {0, MigrateTruncateDpkgStatus, CONFIG_UPDATE_BEFORE_NETWORK_START},
    {0, nullptr, CONFIG_UPDATE_ALL},
};
