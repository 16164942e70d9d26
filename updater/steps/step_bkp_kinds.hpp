// The kinds of backup task whose schedules the scheduler takes over: their settings file,
// tool and command form, and the scheduler's app and action texts.
#ifndef UPDT_STEP_BKP_KINDS_HPP
#define UPDT_STEP_BKP_KINDS_HPP

namespace steps {

struct BkpKind {
    const char *conf;
    const char *tool;
    const char *form;  // the tool's path and the task's name
    const char *app;
    const char *action;
};

// By type: 0 local, 1 network, 2 S3, 3 local LUN, 4 network LUN.
inline const BkpKind kBkpKinds[] = {
    {"/etc/velmlocalbkp.conf", "/usr/velm/bin/velmlocalbkp", "%s -a \"%s\"",
     "VELM.TWK.BackupApp.LocalBackup", "#tree:leaf_usbbkp#"},
    {"/etc/velmnetbkp.conf", "/usr/velm/bin/velmnetbkp", "%s -a \"%s\"",
     "VELM.TWK.BackupApp.NetBackup", "#netbackup:netbkp_subject#"},
    {"/etc/velmnetbkps3.conf", "/usr/velm/bin/velmnetbkps3", "%s --s3add \"%s\"",
     "VELM.TWK.BackupApp.S3Backup", "#netbackup:netbkp_s3_main_subject#"},
    {"/usr/velm/etc/lunbkp/lunbkptask.conf", "/usr/velm/bin/velmlunbkp", "%s --eq \"%s\"",
     "VELM.TWK.BackupApp.LUNBackup", "#lunbkp:local_lunbkp#"},
    {"/usr/velm/etc/lunbkp/lunbkptask.conf", "/usr/velm/bin/velmlunbkp", "%s --eq \"%s\"",
     "VELM.TWK.BackupApp.LUNBackup", "#lunbkp:net_lunbkp#"},
};
inline constexpr int kBkpKindCount = 5;

}  // namespace steps

#endif
