// The only caller of syslog in the system; tests route the lines to a capture.
#include <stdarg.h>
#include <stdio.h>

#include "vlib/log.h"

static VLIB_LOG_CAPTURE gLogCapture = nullptr;
static void *gLogCaptureCtx = nullptr;

void VLIBCLogCaptureSet(VLIB_LOG_CAPTURE fn, void *pCtx)
{
    gLogCapture = fn;
    gLogCaptureCtx = pCtx;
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
    syslog(priority, "%s", szLine);
}
