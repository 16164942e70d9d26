/* The one logging seam over syslog. */
#ifndef VLIB_LOG_H
#define VLIB_LOG_H

#include <syslog.h>
#include "vlib/error.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Formats one message and hands it to syslog (or to the capture, when set). */
void VLIBCLog(int priority, const char *szFormat, ...) __attribute__((format(printf, 2, 3)));

/* A capture receives every formatted line instead of syslog; null restores syslog. */
typedef void (*VLIB_LOG_CAPTURE)(int priority, const char *szLine, void *pCtx);
void VLIBCLogCaptureSet(VLIB_LOG_CAPTURE fn, void *pCtx);

#ifdef __cplusplus
}
#endif

/* "%s:%d " prefix with this source file and line. */
#define VLOG(prio, fmt, ...) VLIBCLog((prio), "%s:%d " fmt, VLIB_SRC_FILE, __LINE__, ##__VA_ARGS__)
#define VLOG_ERR(fmt, ...) VLOG(LOG_ERR, fmt, ##__VA_ARGS__)

/* Argument check: logs the failed condition, sets 0x0D00 and returns ret. */
#define VLIB_CHECK_ARG(cond, ret)                                                         \
    do {                                                                                  \
        if (!(cond)) {                                                                    \
            VLIBCLog(LOG_ERR, "%s:%d Invaild Argument (%s)=[%d]\n", VLIB_SRC_FILE,        \
                     __LINE__, #cond, 0);                                                 \
            VLIBCErrSetEx(VLIB_ERR_BAD_PARAM, VLIB_SRC_FILE, __LINE__);                   \
            return ret;                                                                   \
        }                                                                                 \
    } while (0)

#endif
