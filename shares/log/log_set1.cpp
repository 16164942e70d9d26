/*
 * Turns an event code and its arguments into the "enu" text, sends it to the log daemon and, once
 * that has worked and the pair is running, hands it to PairLog. A missing text or user name, or a
 * failure in either step, gives -1.
 */
#include <stdlib.h>

#include "velm/eventlog.h"
#include "velm/user.h"
#include "vlib/ha.h"
#include "vlib/log.h"

namespace {

/* An absent argument keeps its placeholder; an empty one becomes a blank. */
const char *Arg(const char *sz)
{
    // VELMLogEventTextGet skips empty arguments, so "" leaves "@1" standing in the text while a
    // single blank replaces it.
    if (!sz)
        return "";
    return *sz ? sz : " ";
}

/* The pair's other node and log store: role 2 sends, 1 writes, 3 does both. -1. */
int PairLog(int level, int type, const char *szText, const char *szUser)
{
    // With role 3 a failed write does not stop the sending; either failure alone makes the result
    // -1.
    int ret = 0;
    const int role = VELMHADlNodeRoleGet();
    if ((role == 1 || role == 3) && VELMHADlLogMessageWrite(level, type, szUser, szText) < 0) {
        VLOG_ERR("Failed to write syslog to database.");
        ret = -1;
    }
    if ((role == 2 || role == 3) && VELMHADlLogMessageSend(level, type, szUser, szText) < 0) {
        VLOG_ERR("Failed to send syslog to remote node.");
        ret = -1;
    }
    return ret;
}

}  // namespace

int VELMLogSet1(int level, int type, unsigned int code, const char *szArg1, const char *szArg2,
                const char *szArg3, const char *szArg4)
{
    char *szText = VELMLogEventTextGet(code, "enu", Arg(szArg1), Arg(szArg2), Arg(szArg3),
                                       Arg(szArg4));
    const char *szUser = VELMLogUserNameGet();
    if (!szText || !szUser) {
        VLOG_ERR("Fail to convert event key.");
        // The text may have been made even though the user name is missing, so it is freed here
        // too.
        free(szText);
        return -1;
    }
    int ret = 0;
    if (VELMLogSyslogSend(level, type, szText) != 0) {
        VLOG_ERR("Fail to send syslog to remote server.");
        ret = -1;
    } else if (VELMHAIsRunning() && PairLog(level, type, szText, szUser) != 0) {
        ret = -1;
    }
    free(szText);
    return ret;
}
