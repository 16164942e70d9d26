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

#include "platform/openat2.h"
#include "vlib/log.h"

static VLIB_LOG_CAPTURE gLogCapture = nullptr;
static void *gLogCaptureCtx = nullptr;

void VLIBCLogCaptureSet(VLIB_LOG_CAPTURE fn, void *pCtx)
{
    gLogCapture = fn;
    gLogCaptureCtx = pCtx;
}

// The file VELM_LOG_FILE names, opened once for appending; -1 without the setting or when it
// names no regular file of this user's with one name (a link at any component of the path
// is not followed, a FIFO not waited on).
static int LogFile()
{
    static const int fd = [] {
        const char *szPath = getenv("VELM_LOG_FILE");
        if (!szPath || !*szPath)
            return -1;
        const int flags = O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
        int f = VELMPlatOpenat2(AT_FDCWD, szPath, flags, 0600, VELM_RESOLVE_NO_SYMLINKS);
        if (f < 0 && errno == ENOSYS)  // a kernel without the call: the last component only
            f = open(szPath, flags, 0600);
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

// One line as syslog files it, without its time and host: level, tag, message. A control
// character of the message (a line end inside a name it quotes) is written as '#' and its
// three octal digits, as the syslog daemon files it, so that each message stays one line.
static void WriteLogFile(int fd, int priority, const char *szLine)
{
    size_t len = strlen(szLine);
    while (len > 0 && szLine[len - 1] == '\n')
        --len;
    char szOut[2200];
    int n = snprintf(szOut, sizeof(szOut), "%s %s: ", LevelName(priority),
                     program_invocation_short_name);
    if (n <= 0)
        return;
    size_t cb = (size_t)n < sizeof(szOut) ? (size_t)n : sizeof(szOut) - 1;
    for (size_t i = 0; i < len && cb + 5 < sizeof(szOut); ++i) {
        unsigned char c = (unsigned char)szLine[i];
        if (c < 0x20 || c == 0x7f)
            cb += (size_t)snprintf(szOut + cb, 5, "#%03o", c);
        else
            szOut[cb++] = (char)c;
    }
    szOut[cb++] = '\n';  // cb < sizeof(szOut) here: a cut line still ends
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
