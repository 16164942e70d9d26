// One-line edits of a line file (the crontab, ntp.conf) through the core line editor.
#include <errno.h>
#include <string.h>
#include <sys/stat.h>
#include <syslog.h>

#include "services_int.hpp"
#include "vlib/linefile.h"
#include "vlib/log.h"

bool velm::HasLineBreak(const char *szText)
{
    return szText && strpbrk(szText, "\r\n") != nullptr;
}

bool velm::LineTextUsable(const char *szText)
{
    return szText && szText[strspn(szText, " \t")] != '\0' && !HasLineBreak(szText);
}

/* A missing file holds no line; the core reader would call it an open failure. */
static bool FileMissing(const char *szFile)
{
    struct stat st;
    return stat(szFile, &st) != 0 && errno == ENOENT;
}

#define LINE_LOG(fmt, ...) \
    VLIBCLog(LOG_ERR, "%s (%d) " fmt, VLIB_SRC_FILE, __LINE__, ##__VA_ARGS__)

int velm::LineFileUpdate(const char *szFile, const char *szWhat, const char *szText,
                         const char *szNewLine)
{
    if (!LineTextUsable(szText)) {
        LINE_LOG("Refused a text that names no line of %s", szWhat);
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    if (HasLineBreak(szNewLine)) {
        LINE_LOG("Refused a line with a line break for %s", szWhat);
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    bool missing = FileMissing(szFile);
    if (!szNewLine) {
        if (!missing && VLIBCFileSetLine(szFile, szText, nullptr, 0) < 0) {
            LINE_LOG("Failed to remove line in %s (0x%x)", szWhat, VLIBCErrGet());
            return -1;
        }
        return 0;
    }
    char szFound[128];
    int found = missing ? 0 : VLIBCFileGetLine(szFile, szText, szFound, sizeof(szFound), 0);
    if (found < 0) {
        LINE_LOG("Failed to get line in %s (0x%x)", szWhat, VLIBCErrGet());
        return -1;
    }
    if (found == 0) {
        if (VLIBCFileAddLine(szFile, nullptr, szNewLine, VLIB_LINE_AFTER) < 0) {
            LINE_LOG("Failed to add line in %s (0x%x)", szWhat, VLIBCErrGet());
            return -1;
        }
        return 0;
    }
    if (VLIBCFileSetLine(szFile, szText, szNewLine, 0) < 0) {
        LINE_LOG("Failed to set line in %s (0x%x)", szWhat, VLIBCErrGet());
        return -1;
    }
    return 0;
}
