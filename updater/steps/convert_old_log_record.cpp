// One record of an old event log as one line of the text log: the level word, the local
// time, the event's source and the English text of the event with its arguments.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "step_log.hpp"
#include "updt/steps.h"
#include "velm/eventlog.h"

namespace {

// Offsets in the record body (the record without its length field); big-endian numbers.
constexpr size_t kLevel = 0, kTime = 2, kLen1 = 6, kLen2 = 8, kCode = 10, kLen3 = 14;
constexpr size_t kHeader = 22;
constexpr int kStrings = 6;

uint32_t Be16(const unsigned char *p)
{
    return (uint32_t)p[0] << 8 | (uint32_t)p[1];
}

uint32_t Be32(const unsigned char *p)
{
    return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | (uint32_t)p[3];
}

const char *LevelWord(uint32_t level)
{
    return level == 3 ? "err" : level == 2 ? "warning" : "info";
}

// The text log is read one event a line, its fields split at tabs: a control character
// that a record carried (in a name a remote user typed) becomes a blank.
std::string OneField(const char *szText)
{
    std::string out(szText);
    for (char &c : out)
        if ((unsigned char)c < 0x20 || c == 0x7f)
            c = ' ';
    return out;
}

}  // namespace

int ConvertOldLogRecord(FILE *fpOut, const unsigned char *pBody, size_t cbBody)
{
    if (!fpOut || !pBody || cbBody < kHeader)
        return 0;
    const size_t lenAt[kStrings] = {kLen1, kLen2, kLen3, kLen3 + 2, kLen3 + 4, kLen3 + 6};
    size_t total = kHeader;
    for (size_t at : lenAt)
        total += Be16(pBody + at);
    if (cbBody < total)
        return 0;
    std::string strings[kStrings];
    const unsigned char *p = pBody + kHeader;
    for (int i = 0; i < kStrings; i++) {
        size_t len = Be16(pBody + lenAt[i]);
        // A string ends at its first zero byte, as the old writer's terminators did.
        strings[i].assign((const char *)p, strnlen((const char *)p, len));
        p += len;
    }
    char *szText = VELMLogEventTextGet(Be32(pBody + kCode), "enu", strings[2].c_str(),
                                       strings[3].c_str(), strings[4].c_str(),
                                       strings[5].c_str());
    if (szText && *szText)
        fprintf(fpOut, "%s\t%s\t%s:\t%s\n", LevelWord(Be16(pBody + kLevel)),
                VELMLogTimeStrGet((time_t)Be32(pBody + kTime)), OneField(strings[1].c_str()).c_str(),
                OneField(szText).c_str());
    free(szText);
    return 0;
}
