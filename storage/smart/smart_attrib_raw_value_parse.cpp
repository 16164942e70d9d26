// The raw value of one attribute entry: the temperatures are raw byte 0, every other
// attribute the six raw bytes as a 48-bit number, least significant byte first.
#include <inttypes.h>
#include <stdio.h>

#include "velm/smart.h"
#include "vlib/log.h"

namespace {

constexpr int kRawOffset = 5;
constexpr size_t kTextSize = 21;

}  // namespace

int64_t SmartAttribRawValueParse(char *szText, const void *entry)
{
    if (!szText || !entry) {
        VLOG_ERR("Invalid input !");
        return -1;
    }
    const auto *e = static_cast<const uint8_t *>(entry);
    const uint8_t *raw = e + kRawOffset;
    if (e[0] == 190 || e[0] == 194) {
        snprintf(szText, kTextSize, "%d", raw[0]);
        return raw[0];
    }
    int64_t value = 0;
    for (int i = 5; i >= 0; --i)
        value = (value << 8) | raw[i];
    snprintf(szText, kTextSize, "%" PRId64, value);
    return value;
}
