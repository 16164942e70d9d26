// One-line edits of a line file (the crontab, ntp.conf) through the core line editor.
#include <errno.h>
#include <string.h>
#include <sys/stat.h>
#include <syslog.h>

#include <algorithm>
#include <string>

#include "services_int.hpp"
#include "vlib/log.h"
#include "vlib/rewrite.hpp"

bool velm::HasLineBreak(const char *szText)
{
    return szText && strpbrk(szText, "\r\n") != nullptr;
}

bool velm::LineTextUsable(const char *szText)
{
    return szText && szText[strspn(szText, " \t")] != '\0' && !HasLineBreak(szText);
}

namespace {

/* A comment line of the file's readers: cron and ntpd take a line whose first character
 * other than a blank is '#' for one, the core line files one that begins with ';' too. */
bool IsComment(const std::string &line)
{
    const size_t first = line.find_first_not_of(" \t");
    return (!line.empty() && line[0] == ';') || (first != std::string::npos && line[first] == '#');
}

/* The start of the first line holding szText that is no comment, or npos; its length
 * (without the line end) into cbLine. */
size_t FirstMatch(const std::string &text, const char *szText, size_t &cbLine)
{
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(at, end - at);
        if (!IsComment(line) && line.find(szText) != std::string::npos) {
            cbLine = line.size();
            return at;
        }
        at = end + 1;
    }
    return std::string::npos;
}

}  // namespace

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
    std::string text;
    if (!FileText(szFile, text)) {
        VLIB_ERR(VLIB_ERR_READ);
        LINE_LOG("Failed to get line in %s (0x%x)", szWhat, VLIBCErrGet());
        return -1;
    }
    size_t cbLine = 0;
    const size_t at = FirstMatch(text, szText, cbLine);
    if (!szNewLine) {
        if (at == std::string::npos)
            return 0;
        text.erase(at, std::min(text.size() - at, cbLine + 1));
    } else if (at == std::string::npos) {
        if (!text.empty() && text.back() != '\n')
            text += '\n';
        text += std::string(szNewLine) + "\n";
    } else if (cbLine >= 128) {
        // Looked up in a 128-byte buffer: a longer line is not replaced on a guess.
        VLIB_ERR(VLIB_ERR_BUFFER_SMALL);
        LINE_LOG("Failed to get line in %s (0x%x)", szWhat, VLIBCErrGet());
        return -1;
    } else {
        text.replace(at, cbLine, szNewLine);
    }
    if (vlib::ReplaceFile(szFile, text) != 0) {
        LINE_LOG("Failed to %s line in %s (0x%x)", szNewLine ? "set" : "remove", szWhat, VLIBCErrGet());
        return -1;
    }
    return 0;
}
