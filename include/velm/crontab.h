/* Schedule lines of the system crontab /etc/crontab: one line runs one command at
 * given weekdays and hours. A line is found by a piece of its text (as a rule the
 * command's path), never by its number. */
#ifndef VELM_CRONTAB_H
#define VELM_CRONTAB_H

#ifdef __cplusplus
extern "C" {
#endif

#define VELM_CRONTAB_PATH "/etc/crontab"
#define VELM_CROND_PID_PATH "/var/run/crond.pid"

/* Weekday bits: Sunday bit 0 ... Saturday bit 6. */
#define VELM_SCHEDULE_EVERY_DAY 127

typedef struct _tag_VELMSCHEDULE {
    int weekdayMask;
    int startHour;
    int hourInterval;   /* 0: once a day */
    int lastHour;
    int minute;
    int runsPerDay;     /* filled by VELMScheduleGet only */
    char szCommand[1024];
} VELMSCHEDULE, *PVELMSCHEDULE;

/* Replaces the first line holding szText by szNewLine (appends it when no line holds
 * the text), or deletes that line when szNewLine is null. The crontab gets mode 0644;
 * with signalFlag 1 the cron daemon is told to reload. 0 / -1. A new line holding a
 * line feed or carriage return is refused (0x0D00). */
int VELMCrontabUpdate(const char *szText, const char *szNewLine, int signalFlag);

/* Reads the first schedule line holding szCommand. 1 found (pSchedule filled; the
 * command is the line's first command word), 0 none (0x2000), -1 on error. Lines whose
 * time fields use forms this family does not write ("*", ranges, lists or steps where
 * a number stands) are passed over and left as they are. */
int VELMScheduleGet(const char *szCommand, PVELMSCHEDULE pSchedule);

/* Writes the schedule's line: appended with appendFlag set, else in place of the first
 * schedule line holding the command (appended when there is none). SetNoHup leaves
 * the cron daemon alone; Set tells it to reload. 0 / -1. */
int VELMScheduleSetNoHup(const VELMSCHEDULE *pSchedule, int appendFlag);
int VELMScheduleSet(const VELMSCHEDULE *pSchedule, int appendFlag);

/* Deletes the first schedule line holding szCommand (none is no error). Remove tells
 * the cron daemon to reload, RemoveNoHup does not. 0 / -1. */
int VELMScheduleRemove(const char *szCommand);
int VELMScheduleRemoveNoHup(const char *szCommand);

#ifdef __cplusplus
}
#endif

#endif
