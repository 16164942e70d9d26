// The raw value of one attribute entry in the byte order a format name gives: '0' to '5'
// the raw bytes, 'r' the reserved byte, 'v' the current and 'w' the worst value, most
// significant first.
#include <inttypes.h>
#include <stdio.h>
#include <string.h>

#include "velm/smart.h"
#include "vlib/log.h"

namespace {

constexpr size_t kTextSize = 21;

const char *ByteOrder(const char *szFormat)
{
    if (szFormat && strcmp(szFormat, "msec24hour32") == 0)
        return "r543210";
    if (szFormat && (strcmp(szFormat, "raw64") == 0 || strcmp(szFormat, "hex64") == 0))
        return "543210wv";
    return "543210";
}

uint8_t ByteOf(const uint8_t *e, char c)
{
    switch (c) {
    case 'r':
        return e[11];
    case 'v':
        return e[3];
    case 'w':
        return e[4];
    default:
        return e[5 + (c - '0')];
    }
}

}  // namespace

int64_t SmartAttribRawValueFormat(char *szText, const void *entry, const char *szFormat)
{
    if (!szText || !entry) {
        VLOG_ERR("Invalid input !");
        return -1;
    }
    const auto *e = static_cast<const uint8_t *>(entry);
    uint64_t value = 0;
    for (const char *c = ByteOrder(szFormat); *c; ++c)
        value = (value << 8) | ByteOf(e, *c);
    int64_t shown;
    switch (e[0]) {
    case 3:
    case 5:
    case 196:
        shown = (int64_t)(value & 0xFFFF);
        break;
    case 9:
        shown = (int64_t)(value & 0xFFFFFFFFu);
        break;
    case 190:
    case 194:
        shown = e[5];
        break;
    default:
        shown = (int64_t)value;
    }
    snprintf(szText, kTextSize, "%" PRId64, shown);
    return shown;
}
