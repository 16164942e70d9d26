/*
 * Formats a message as a syslog line and sends it as one block of fixed size, filled up with zero
 * bytes; a longer line is cut.
 */
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>

#include "velm/eventlog.h"
#include "vlib/log.h"

int VELMLogSyslogSocketWrite(int fd, const VELMLOGMSG *pMsg)
{
    if (!pMsg || !pMsg->szTime || !pMsg->szTag || !pMsg->szText) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    char record[VELM_LOG_RECORD_SIZE] = {0};
    // The number in front is facility times 8 plus severity: 1 and 6 give "<14>".
    snprintf(record, sizeof(record), "<%i>%s %s %s", pMsg->facility * 8 + pMsg->severity,
             pMsg->szTime, pMsg->szTag, pMsg->szText);
    // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE that could end
    // the process.
    ssize_t sent = send(fd, record, sizeof(record), MSG_NOSIGNAL);
    if (sent != (ssize_t)sizeof(record)) {
        VLOG_ERR("Fail to send syslog message to socket: %s",
                 sent < 0 ? strerror(errno) : "short write");
        VLIB_ERR(VLIB_ERR_WRITE);
        return -1;
    }
    return 0;
}
