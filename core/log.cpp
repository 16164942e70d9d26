// The only caller of syslog in the system. Tests route the lines to a capture; a sandbox run
// names a file in VELM_LOG_FILE, which then takes the lines in syslog's stead. On the
// appliance neither is set and every line goes to syslog.
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "vlib/log.h"

static VLIB_LOG_CAPTURE gLogCapture = nullptr;
static void *gLogCaptureCtx = nullptr;

void VLIBCLogCaptureSet(VLIB_LOG_CAPTURE fn, void *pCtx)
{
    gLogCapture = fn;
    gLogCaptureCtx = pCtx;
}

// The file VELM_LOG_FILE names, opened once for appending; -1 without the setting or when it
// names no regular file of this user's with one name (a link or a FIFO there is not followed
// nor waited on).
static int LogFile()
{
    static const int fd = [] {
        const char *szPath = getenv("VELM_LOG_FILE");
        if (!szPath || !*szPath)
            return -1;
        int f = open(szPath, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                     0600);
        struct stat st;
        if (f >= 0 && (fstat(f, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid() ||
                       st.st_nlink != 1)) {
            close(f);
            f = -1;
        }
        return f;
    }();
    return fd;
}

static const char *LevelName(int priority)
{
    static const char *const kNames[] = {"emerg",   "alert",  "crit", "err",
                                         "warning", "notice", "info", "debug"};
    return kNames[LOG_PRI(priority)];
}

// One line as syslog files it, without its time and host: level, tag, message.
static void WriteLogFile(int fd, int priority, const char *szLine)
{
    size_t len = strlen(szLine);
    while (len > 0 && szLine[len - 1] == '\n')
        --len;
    char szOut[2200];
    int n = snprintf(szOut, sizeof(szOut), "%s %s: %.*s\n", LevelName(priority),
                     program_invocation_short_name, (int)len, szLine);
    if (n <= 0)
        return;
    size_t cb = (size_t)n < sizeof(szOut) ? (size_t)n : sizeof(szOut) - 1;
    ssize_t written = write(fd, szOut, cb);
    (void)written;  // a log line that cannot be written is dropped, as syslog drops it
}

void VLIBCLog(int priority, const char *szFormat, ...)
{
    char szLine[2048];
    va_list ap;
    va_start(ap, szFormat);
    vsnprintf(szLine, sizeof(szLine), szFormat, ap);
    va_end(ap);
    if (gLogCapture) {
        gLogCapture(priority, szLine, gLogCaptureCtx);
        return;
    }
    int saved = errno;  // callers read errno after a log line, as after syslog
    int fd = LogFile();
    if (fd >= 0)
        WriteLogFile(fd, priority, szLine);
    else
        syslog(priority, "%s", szLine);
    errno = saved;
}
