/* The task scheduler: one fixed-size record per scheduled task, whatever stores it, its
 * stored key-value form, the backends that store tasks (the crontab backend keeps general
 * tasks in its task file and turns the enabled ones into lines of /etc/crontab; the
 * power-schedule backend shows the entries of the power schedule as tasks), the plugin
 * event "task_scheduler" and the next trigger time of a task. */
#ifndef VELM_SCHED_H
#define VELM_SCHED_H

#include <stdint.h>

#include "vlib/plugin.h"
#include "vlib/szhash.h"

#ifdef __cplusplus
extern "C" {
#endif

#define VELM_SCHED_TASK_FILE "/tmp/scheduled_tasks"
#define VELM_SCHED_TASK_FILE_PERSIST "/usr/velm/etc/scheduled_tasks"
#define VELM_SCHED_TASK_RUNNER "/tmp/velmschedtask"
#define VELM_SCHED_POWEROFF_CHECK "/usr/velm/bin/velm_poweroff_feasible_check"

/* Backend numbers stored in a task's backend field. */
#define VELM_SCHED_BACKEND_SCHEDULE (-2)
#define VELM_SCHED_BACKEND_AUTOPOWER (-3)
#define VELM_SCHED_BACKEND_MAX 16

#define VELM_SCHED_ID_NEW (-1)

#define VELM_SCHED_STATE_DISABLED 0
#define VELM_SCHED_STATE_ENABLED 1
#define VELM_SCHED_STATE_NOT_EXISTED 2

#define VELM_SCHED_TYPE_ONCE 0
#define VELM_SCHED_TYPE_DAILY 1
#define VELM_SCHED_TYPE_WEEKLY 2
#define VELM_SCHED_TYPE_MONTHLY 3
#define VELM_SCHED_TYPE_YEARLY 4

/* Sort orders of VELMSchedTaskListSort: 1 ascending, anything else descending. */
#define VELM_SCHED_SORT_ASC 1
#define VELM_SCHED_SORT_DESC 0

/* Status codes of a task run at once. */
#define VELM_SCHED_RUN_OK 3           /* ended with status 0 (or nothing to run) */
#define VELM_SCHED_RUN_NO_SHELL 4     /* the shell could not be started */
#define VELM_SCHED_RUN_SIGNALED 6     /* ended by a signal: the comment holds its number */
#define VELM_SCHED_RUN_FAILED 7       /* non-zero status: the comment holds it */

/* One scheduled task; text fields are NUL-terminated. */
typedef struct _tag_VELM_SCHED_TASK {
    struct _tag_VELM_SCHED_TASK *next;  /* next task of a task list */
    int32_t backend;
    int32_t id;                         /* -1: a new task, not stored yet */
    uint32_t owner;                     /* user number of the owner */
    char szName[4096];
    char szNextTriggerTime[1024];       /* "YYYY-MM-DD hh:mm" or "N/A"; never stored */
    int32_t state;                      /* VELM_SCHED_STATE_* */
    int32_t type;                       /* VELM_SCHED_TYPE_* */
    char szWeek[8];                     /* Sunday first; a day is set unless its character is '0' */
    uint32_t startYear;
    uint32_t startMonth;
    uint32_t startDay;
    uint32_t runHour;
    uint32_t runMin;
    uint32_t repeatHour;                /* 0: one run a day */
    uint32_t lastWorkHour;
    char szEditDialog[1024];
    char szEditForm[1024];
    int32_t simpleEditForm;
    int32_t listable;
    int32_t canEditName;
    int32_t canEditOwner;
    int32_t canRunAppSameTime;
    int32_t canRunTaskSameTime;
    int32_t canRunFromUI;
    int32_t canDeleteFromUI;
    int32_t canEditFromUI;
    char szApp[1024];
    char szAppName[1024];
    char szAppArgs[8192];
    char szAction[1024];
    char szCmd[16384];                  /* run by the crontab backend through the shell */
} VELM_SCHED_TASK, *PVELM_SCHED_TASK;

/* Answers 0 for a task to leave out of a list. */
typedef int (*VELM_SCHED_TASK_FILTER)(PVELM_SCHED_TASK pTask);

/* One slot of the backend table. */
typedef struct _tag_VELM_SCHED_BACKEND {
    int32_t id;
    const char *szName;
    int (*sync)(void);
    int (*create)(PVELM_SCHED_TASK pTask);
    int (*edit)(PVELM_SCHED_TASK pTask);
    int (*remove)(int id);
    int (*get_default)(PVELM_SCHED_TASK pTask);
    int (*is_own_id)(int id);  /* NULL: the backend may hold any id */
    int (*get_by_id)(int id, PVELM_SCHED_TASK pTask);
    int (*run)(PVELM_SCHED_TASK pTask, int *pStatusCode, char *szComment, int cbComment);
    int (*list_get)(PVELM_SCHED_TASK *ppTaskList, VELM_SCHED_TASK_FILTER filter);
} VELM_SCHED_BACKEND;

/* One value of an enum table; a table ends with {-1, NULL}. */
typedef struct _tag_VELM_SCHED_ENUM {
    int value;
    const char *szName;
} VELM_SCHED_ENUM;

/* "disabled", "enabled", "NotExisted"; "once", "daily", "weekly", "monthly", "yearly". */
extern const VELM_SCHED_ENUM gVELMSchedStateEnum[];
extern const VELM_SCHED_ENUM gVELMSchedTypeEnum[];

/* The plugin event of one create or edit. */
typedef struct _tag_VELM_SCHED_PLUGIN {
    VLIB_PLUGIN plugin;
    int result;                  /* handed to the plugins as RESULT */
    PVELM_SCHED_TASK pOldTask;   /* NULL for a creation */
    PVELM_SCHED_TASK pNewTask;
} VELM_SCHED_PLUGIN;

/* A local date and minute. */
typedef struct _tag_VELM_SCHED_DATE {
    uint32_t year;     /* full year */
    uint32_t month;    /* 1 to 12 */
    uint32_t day;      /* 1 to 31 */
    uint32_t weekday;  /* 0 Sunday to 6 Saturday */
    uint32_t hour;
    uint32_t minute;
} VELM_SCHED_DATE;

/* Record: a new record with the crontab backend's default task, or NULL. */
PVELM_SCHED_TASK VELMSchedTaskAlloc(void);
int VELMSchedTaskFree(PVELM_SCHED_TASK pTask);

/* Setters: 0, or -1 (0x0D00) for a NULL argument. Flags store 1 only for the value 1;
 * texts are cut to the field's size less one. No range is checked here. */
int VELMSchedTaskSetTypeOnce(PVELM_SCHED_TASK pTask);
int VELMSchedTaskSetTypeDaily(PVELM_SCHED_TASK pTask);
int VELMSchedTaskSetTypeWeekly(PVELM_SCHED_TASK pTask);
int VELMSchedTaskSetTypeMonthly(PVELM_SCHED_TASK pTask);
int VELMSchedTaskSetTypeYearly(PVELM_SCHED_TASK pTask);
int VELMSchedTaskSetState(PVELM_SCHED_TASK pTask, int value);
int VELMSchedTaskSetListable(PVELM_SCHED_TASK pTask, int value);
int VELMSchedTaskSetCanEditName(PVELM_SCHED_TASK pTask, int value);
int VELMSchedTaskSetCanEditOwner(PVELM_SCHED_TASK pTask, int value);
int VELMSchedTaskSetSimpleEditForm(PVELM_SCHED_TASK pTask, int value);
int VELMSchedTaskSetCanRunAppSameTime(PVELM_SCHED_TASK pTask, int value);
int VELMSchedTaskSetCanRunTaskSameTime(PVELM_SCHED_TASK pTask, int value);
int VELMSchedTaskSetCanRunFromUI(PVELM_SCHED_TASK pTask, int value);
int VELMSchedTaskSetCanDeleteFromUI(PVELM_SCHED_TASK pTask, int value);
int VELMSchedTaskSetCanEditFromUI(PVELM_SCHED_TASK pTask, int value);
int VELMSchedTaskSetOwner(PVELM_SCHED_TASK pTask, uint32_t value);
int VELMSchedTaskSetStartYear(PVELM_SCHED_TASK pTask, uint32_t value);
int VELMSchedTaskSetStartMonth(PVELM_SCHED_TASK pTask, uint32_t value);
int VELMSchedTaskSetStartDay(PVELM_SCHED_TASK pTask, uint32_t value);
int VELMSchedTaskSetRunHour(PVELM_SCHED_TASK pTask, uint32_t value);
int VELMSchedTaskSetRunMin(PVELM_SCHED_TASK pTask, uint32_t value);
int VELMSchedTaskSetRepeatHour(PVELM_SCHED_TASK pTask, uint32_t value);
int VELMSchedTaskSetLastWorkHour(PVELM_SCHED_TASK pTask, uint32_t value);
int VELMSchedTaskSetID(PVELM_SCHED_TASK pTask, int32_t value);
int VELMSchedTaskSetBackend(PVELM_SCHED_TASK pTask, int32_t value);
int VELMSchedTaskSetEditDialog(PVELM_SCHED_TASK pTask, const char *szVal);
int VELMSchedTaskSetEditForm(PVELM_SCHED_TASK pTask, const char *szVal);
int VELMSchedTaskSetName(PVELM_SCHED_TASK pTask, const char *szVal);
int VELMSchedTaskSetAppArgs(PVELM_SCHED_TASK pTask, const char *szVal);
int VELMSchedTaskSetAppName(PVELM_SCHED_TASK pTask, const char *szVal);
int VELMSchedTaskSetApp(PVELM_SCHED_TASK pTask, const char *szVal);
int VELMSchedTaskSetWeek(PVELM_SCHED_TASK pTask, const char *szVal);
int VELMSchedTaskSetCmd(PVELM_SCHED_TASK pTask, const char *szVal);
int VELMSchedTaskSetAction(PVELM_SCHED_TASK pTask, const char *szVal);

/* Getters: the out place first, the record last; 0, or -1 (0x0D00). */
int VELMSchedTaskIsTypeOnce(int *pVal, const VELM_SCHED_TASK *pTask);
int VELMSchedTaskIsTypeDaily(int *pVal, const VELM_SCHED_TASK *pTask);
int VELMSchedTaskIsTypeWeekly(int *pVal, const VELM_SCHED_TASK *pTask);
int VELMSchedTaskIsTypeMonthly(int *pVal, const VELM_SCHED_TASK *pTask);
int VELMSchedTaskIsTypeYearly(int *pVal, const VELM_SCHED_TASK *pTask);
int VELMSchedTaskIsNew(int *pVal, const VELM_SCHED_TASK *pTask);
int VELMSchedTaskIsEnabled(int *pVal, const VELM_SCHED_TASK *pTask);
int VELMSchedTaskGetListable(int *pVal, const VELM_SCHED_TASK *pTask);
int VELMSchedTaskGetCanEditName(int *pVal, const VELM_SCHED_TASK *pTask);
int VELMSchedTaskGetCanEditOwner(int *pVal, const VELM_SCHED_TASK *pTask);
int VELMSchedTaskGetSimpleEditForm(int *pVal, const VELM_SCHED_TASK *pTask);
int VELMSchedTaskGetCanRunAppSameTime(int *pVal, const VELM_SCHED_TASK *pTask);
int VELMSchedTaskGetCanRunTaskSameTime(int *pVal, const VELM_SCHED_TASK *pTask);
int VELMSchedTaskGetCanRunFromUI(int *pVal, const VELM_SCHED_TASK *pTask);
int VELMSchedTaskGetCanDeleteFromUI(int *pVal, const VELM_SCHED_TASK *pTask);
int VELMSchedTaskGetCanEditFromUI(int *pVal, const VELM_SCHED_TASK *pTask);
int VELMSchedTaskGetOwner(uint32_t *pVal, const VELM_SCHED_TASK *pTask);
int VELMSchedTaskGetStartYear(uint32_t *pVal, const VELM_SCHED_TASK *pTask);
int VELMSchedTaskGetStartMonth(uint32_t *pVal, const VELM_SCHED_TASK *pTask);
int VELMSchedTaskGetStartDay(uint32_t *pVal, const VELM_SCHED_TASK *pTask);
int VELMSchedTaskGetRunHour(uint32_t *pVal, const VELM_SCHED_TASK *pTask);
int VELMSchedTaskGetRunMin(uint32_t *pVal, const VELM_SCHED_TASK *pTask);
int VELMSchedTaskGetRepeatHour(uint32_t *pVal, const VELM_SCHED_TASK *pTask);
int VELMSchedTaskGetLastWorkHour(uint32_t *pVal, const VELM_SCHED_TASK *pTask);
int VELMSchedTaskGetID(int32_t *pVal, const VELM_SCHED_TASK *pTask);
int VELMSchedTaskGetBackend(int32_t *pVal, const VELM_SCHED_TASK *pTask);
int VELMSchedTaskGetName(char *szBuf, int cbBuf, const VELM_SCHED_TASK *pTask);
int VELMSchedTaskGetAppArgs(char *szBuf, int cbBuf, const VELM_SCHED_TASK *pTask);
int VELMSchedTaskGetAppName(char *szBuf, int cbBuf, const VELM_SCHED_TASK *pTask);
int VELMSchedTaskGetEditForm(char *szBuf, int cbBuf, const VELM_SCHED_TASK *pTask);
int VELMSchedTaskGetEditDialog(char *szBuf, int cbBuf, const VELM_SCHED_TASK *pTask);
int VELMSchedTaskGetApp(char *szBuf, int cbBuf, const VELM_SCHED_TASK *pTask);
int VELMSchedTaskGetWeek(char *szBuf, int cbBuf, const VELM_SCHED_TASK *pTask);
int VELMSchedTaskGetCmd(char *szBuf, int cbBuf, const VELM_SCHED_TASK *pTask);
int VELMSchedTaskGetAction(char *szBuf, int cbBuf, const VELM_SCHED_TASK *pTask);
int VELMSchedTaskGetNextTriggerTime(char *szBuf, int cbBuf, const VELM_SCHED_TASK *pTask);

/* Stored form: the map is emptied and refilled with one pair per stored key (the command
 * in Base64, line feeds of other values turned into blanks). 0 / -1. */
int VELMSchedInitHashFromTask(PVLIB_SZHASH *ppHash, const VELM_SCHED_TASK *pTask);
/* Sets every stored field from the map (absent keys that are not required take their
 * defaults). A command that does not fit its field fails (0x0100). 0 / -1. */
int VELMSchedInitTaskFromHash(PVELM_SCHED_TASK pTask, const VLIB_SZHASH *pHash);
/* The name of a value, or NULL (0x2000); the value of a name (case counts), or -1. */
const char *VELMSchedEnumToName(const VELM_SCHED_ENUM *pEnumList, int value);
int VELMSchedEnumToValue(const VELM_SCHED_ENUM *pEnumList, const char *szName);
/* The names of the set flags joined by ",", or the flags ("0"/"1") of the names in a comma
 * list (caseless); in static buffers that the next call overwrites; NULL on bad input. */
const char *VELMSchedFlagsToNames(const char *szFlags, const char *const *rgszNames, int count);
const char *VELMSchedNamesToFlags(const char *szList, const char *const *rgszNames, int count);
/* Sorts a task list by a key of the stored form (or by its row number); equal keys keep
 * their order ascending. -1 for a key that is not in the key table. */
int VELMSchedTaskListSort(PVELM_SCHED_TASK *ppTaskList, const char *szKey, int order);
int VELMSchedTaskListSortEx(PVELM_SCHED_TASK *ppTaskList, int row, int order);

/* Operations through the backend table. */
int VELMSchedTaskSave(PVELM_SCHED_TASK pTask);
int VELMSchedTaskLoad(int id, PVELM_SCHED_TASK pTask);
int VELMSchedTaskCreate(PVELM_SCHED_TASK pTask);
int VELMSchedTaskEdit(PVELM_SCHED_TASK pTask);
int VELMSchedTaskGetByID(int id, PVELM_SCHED_TASK pTask);
int VELMSchedTaskGetDefault(PVELM_SCHED_TASK pTask);
void VELMSchedTaskListFree(PVELM_SCHED_TASK *ppTaskList);
int VELMSchedBackendInit(void);

/* The "task_scheduler" plugin event ("task_create", "task_edit"). 0 / -1. */
int VELMSchedTaskPluginInit(VELM_SCHED_PLUGIN *pRecord, const char *szEvent,
                            PVELM_SCHED_TASK pOldTask, PVELM_SCHED_TASK pNewTask);
int VELMSchedTaskPluginRun(int stage, VELM_SCHED_PLUGIN *pRecord);
int VELMSchedTaskPluginExit(VELM_SCHED_PLUGIN *pRecord);

/* Dates: 0 / -1 unless said otherwise. */
int VELMSchedDateGet(VELM_SCHED_DATE *pDate);
int VELMSchedDateNormalize(VELM_SCHED_DATE *pDate);
/* -1, 0 or 1 by year, month and day; -1 also for a NULL argument. */
int VELMSchedDateComp(const VELM_SCHED_DATE *pDate1, const VELM_SCHED_DATE *pDate2);
int VELMSchedDateParse(const char *szDateOrg, VELM_SCHED_DATE *pDate);
int VELMSchedTimeParse(const char *szTimeOrg, VELM_SCHED_DATE *pDate);
int VELMSchedNextTriggerTime(PVELM_SCHED_TASK pTask);
void VELMSchedRandomSeedInit(void);

#ifdef __cplusplus
}
#endif

#endif
