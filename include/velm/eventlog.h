/* The event log: event codes turned into their texts (the text files under
 * /usr/velm/velmsdk/texts/<language>/events), and event records handed to the log
 * daemon over its socket /var/run/syslog (and, on a high-availability pair, to the peer
 * node). */
#ifndef VELM_EVENTLOG_H
#define VELM_EVENTLOG_H

#include <time.h>

#ifdef __cplusplus
extern "C" {
#endif

#define VELM_LOG_EVENTS_DIR "/usr/velm/velmsdk/texts"
#define VELM_LOG_SOCKET "/var/run/syslog"
/* The size of a record on the daemon's socket. */
#define VELM_LOG_RECORD_SIZE 1024

/* Event levels. */
#define VELM_LOG_INFO 1
#define VELM_LOG_WARN 2
#define VELM_LOG_ERR  3

/* Log types. */
#define VELM_LOG_TYPE_SYSTEM            1
#define VELM_LOG_TYPE_SYSTEM2           2
#define VELM_LOG_TYPE_CONNECTION        3
#define VELM_LOG_TYPE_CURRENT_CONNECTION 4
#define VELM_LOG_TYPE_BACKUP            5
#define VELM_LOG_TYPE_USBCOPY           6
#define VELM_LOG_TYPE_NETBACKUP         7

/* One record for the log daemon. */
typedef struct _tag_VELMLOGMSG {
    int facility;
    int severity;
    const char *szTime;  /* local time "%Y-%m-%dT%H:%M:%S" */
    const char *szHost;
    const char *szTag;
    const char *szText;  /* "user:\tevent text" */
} VELMLOGMSG;

/* The text of an event with its arguments in place (a new heap text the caller frees),
 * or NULL. */
char *VELMLogEventTextGet(unsigned int code, const char *szLang, const char *szArg1,
                          const char *szArg2, const char *szArg3, const char *szArg4);
/* "%Y/%m/%d %H:%M:%S" of the local time in a static buffer the next call overwrites. */
const char *VELMLogTimeStrGet(time_t t);
/* Reports an event. 0 / -1. */
int VELMLogSet1(int level, int type, unsigned int code, const char *szArg1, const char *szArg2,
                const char *szArg3, const char *szArg4);
int VELMLogSyslogSend(int level, int type, const char *szEventText);
int VELMLogSyslogSocketWrite(int fd, const VELMLOGMSG *pMsg);

#ifdef __cplusplus
}
#endif

#endif
