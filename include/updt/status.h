/* The updater's reports to the user interface: progress record, message file, update log. */
#ifndef UPDT_STATUS_H
#define UPDT_STATUS_H

#ifdef __cplusplus
extern "C" {
#endif

#define UPDT_PROGRESS_FILE "/tmp/update.progress"
#define UPDT_MESSAGE_FILE "/tmp/update.message"
#define UPDT_UPDATE_LOG "/var/log/velmupdate.log"
/* The key under which the user interface finds the updater's one message,
 * and the line format the message file is written with. */
#define UPDT_MSG_KEY "extramsg"
#define UPDT_MSG_LINE_FORMAT "%s=\"%s\"\n"
/* The update log is emptied at the start of a run once it grows beyond this. */
#define UPDT_UPDATE_LOG_MAX 10000

/* Stage letter of a progress record. */
typedef enum {
    UPDT_STAGE_ANALYSIS = 'A',
    UPDT_STAGE_PATCH = 'P',
    UPDT_STAGE_COPY = 'C',
    UPDT_STAGE_RESULT = 'R'
} UPDTSTAGE;

/* Writes szText over the start of szPath (created when missing, never truncated)
 * under an exclusive flock. 0, -1 open failed, -2 lock not obtained, -3 write failed. */
int UPDTWriteStatusFile(const char *szPath, const char *szText, int fRetry);

/* Writes "%c:%d:      " into the progress file, with retry. */
int UPDTSetProgress(UPDTSTAGE stage, int value);

/* Writes key="value" (no line end) into the message file, with retry. */
int UPDTSetMessage(const char *szKey, const char *szValue);

/* Sets "extramsg" in the message file (UPDT_MSG_LINE_FORMAT), keeping its other lines. The
 * file lies in /tmp: a link, a FIFO or another user's file planted at its name is set aside
 * first, never read nor written through. 0 / -1. */
int UPDTSetExtraMessage(const char *szText);
/* Removes "extramsg" from the message file, keeping its other lines (nothing is written when
 * it holds none). 0 / -1. */
int UPDTClearExtraMessage(void);

/* Appends "<local time>\t<message>" to the update log; nothing for a null message. */
void UPDTWriteUpdateLog(const char *szMessage);

/* Empties the update log when it is larger than UPDT_UPDATE_LOG_MAX bytes. */
void UPDTTruncateUpdateLog(void);

#ifdef __cplusplus
}
#endif

#endif
