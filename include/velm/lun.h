/* Settings of the iSCSI LUN backup tasks: one section per task, named after it, in
 * /usr/velm/etc/lunbkp/lunbkptask.conf. */
#ifndef VELM_LUN_H
#define VELM_LUN_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define VELM_LUNBKP_TASK_CONF "/usr/velm/etc/lunbkp/lunbkptask.conf"

/* Destination types of a task. */
#define VELM_LUNBKP_DEST_LOCAL 0
#define VELM_LUNBKP_DEST_NETWORK 1

typedef struct _tag_VELMISCSILUNBKPTASK {
    char szLunName[256];       /* "lunname" */
    char szFullPath[4095];     /* "full_path" */
    char szBackupUser[1024];   /* "backup_user" */
    char szLastBkpTime[24];    /* "last_bkp_time" */
    char szBkpServer[256];     /* "bkp_server": empty for a local backup */
    char szBkpIP[20];          /* "bkp_ip": empty for a local backup */
    char szServerPasswd[1024]; /* "server_passwd", as stored */
    int lastBkpResult;         /* "last_bkp_result" */
    int stage;                 /* "stage" */
    int destType;              /* "dest_type" */
    uint64_t ullLunSize;       /* "lunsize" */
    long scheduleId;           /* "schedule_id": the task scheduler's number, -1 for none */
} VELMISCSILUNBKPTASK;

/* Fills the fields of pTask (zeroed by the caller) whose keys the task's section holds,
 * under the LUN-backup lock. Returns the section's key count when it was read, 0 when
 * the file does not exist or holds no such section (pTask untouched), -1 on error. */
int VELMISCSILunBkpTaskConfigGet(const char *szTask, VELMISCSILUNBKPTASK *pTask);

#ifdef __cplusplus
}
#endif

#endif
