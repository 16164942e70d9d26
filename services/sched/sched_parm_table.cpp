// The key table of the stored task form, its converters and the two enum tables.
#include <errno.h>
#include <limits.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "sched_parm.hpp"
#include "vlib/log.h"

// The names are the text written to the stored form, so a renamed one no longer matches tasks
// already stored. No real state may be -1: SchedTaskFieldsFromHash takes that value as "no such
// name" and leaves the field as it was.
const VELM_SCHED_ENUM gVELMSchedStateEnum[] = {
    {VELM_SCHED_STATE_DISABLED, "disabled"},
    {VELM_SCHED_STATE_ENABLED, "enabled"},
    {VELM_SCHED_STATE_NOT_EXISTED, "NotExisted"},
    {-1, nullptr},
};

const VELM_SCHED_ENUM gVELMSchedTypeEnum[] = {
    {VELM_SCHED_TYPE_ONCE, "once"},     {VELM_SCHED_TYPE_DAILY, "daily"},
    {VELM_SCHED_TYPE_WEEKLY, "weekly"}, {VELM_SCHED_TYPE_MONTHLY, "monthly"},
    {VELM_SCHED_TYPE_YEARLY, "yearly"}, {-1, nullptr},
};

// Reads exactly 32 bits, so a row may use it only for a field of that width.
int velm::long_to_str(const void *private_data, char *str, int cbBuf)
{
    VLIB_CHECK_ARG(((void *)0) != private_data, -1);
    VLIB_CHECK_ARG(NULL != str, -1);
    int n = snprintf(str, (size_t)cbBuf, "%ld", (long)*static_cast<const int32_t *>(private_data));
    // snprintf returns the length without the NUL, so a result equal to cbBuf is already cut:
    // "12345" needs six bytes, and with five n is 5 and the call fails.
    if (n < 0 || n >= cbBuf) {
        VLIB_ERR(VLIB_ERR_BUFFER_SMALL);
        return -1;
    }
    return 0;
}

// More lenient than str_to_unsigned: text after the number is ignored and text without digits
// gives 0, so the only failures are null arguments.
int velm::str_to_long(void *private_data, const char *str)
{
    VLIB_CHECK_ARG(((void *)0) != private_data, -1);
    VLIB_CHECK_ARG(NULL != str, -1);
    errno = 0;
    long value = strtol(str, nullptr, 10);
    // A long may be wider than the field, and a plain cast could change the sign; "3000000000" is
    // stored as 2147483647 instead.
    if (value > INT32_MAX)
        value = INT32_MAX;
    if (value < INT32_MIN)
        value = INT32_MIN;
    *static_cast<int32_t *>(private_data) = (int32_t)value;
    return 0;
}

int velm::unsigned_to_str(const void *private_data, char *str, int cbBuf)
{
    VLIB_CHECK_ARG(((void *)0) != private_data, -1);
    VLIB_CHECK_ARG(NULL != str, -1);
    int n = snprintf(str, (size_t)cbBuf, "%lu",
                     (unsigned long)*static_cast<const uint32_t *>(private_data));
    if (n < 0 || n >= cbBuf) {
        VLIB_ERR(VLIB_ERR_BUFFER_SMALL);
        return -1;
    }
    return 0;
}

/* Digits only, within 32 bits: a sign, a letter after the number or a value that wraps
 * would store a number the text does not say. */
int velm::str_to_unsigned(void *private_data, const char *str)
{
    VLIB_CHECK_ARG(((void *)0) != private_data, -1);
    VLIB_CHECK_ARG(NULL != str, -1);
    const char *p = str;
    while (*p == ' ' || *p == '\t')
        ++p;
    char *end = nullptr;
    errno = 0;
    // strtoul would accept "-1" and wrap it, so it is called only when a digit comes first.
    // Otherwise end stays null and the next test refuses the text, the empty one included.
    unsigned long value = (*p >= '0' && *p <= '9') ? strtoul(p, &end, 10) : 0;
    // Both range tests are needed: where long has 64 bits, "4294967296" parses without ERANGE and
    // only the comparison with UINT32_MAX stops it; where it has 32, only ERANGE tells.
    if (!end || end == p || *end != '\0' || errno == ERANGE || value > UINT32_MAX) {
        VLIB_ERR(VLIB_ERR_MALFORMED);
        return -1;
    }
    *static_cast<uint32_t *>(private_data) = (uint32_t)value;
    return 0;
}

// Compares instead of subtracting, since INT32_MIN minus 1 would overflow. The enum rows use it
// too, so they order by value and not by name.
int velm::long_cmp(const void *a, const void *b)
{
    int32_t x = *static_cast<const int32_t *>(a), y = *static_cast<const int32_t *>(b);
    return x < y ? -1 : (x > y ? 1 : 0);
}

// A difference would wrap: 0 minus 1 is a large positive number.
int velm::unsigned_cmp(const void *a, const void *b)
{
    uint32_t x = *static_cast<const uint32_t *>(a), y = *static_cast<const uint32_t *>(b);
    return x < y ? -1 : (x > y ? 1 : 0);
}

namespace {

// Brings strcmp's result, of which only the sign is defined, to the same -1, 0 and 1 as the number
// comparers.
int TextCompare(const void *a, const void *b)
{
    int r = strcmp(static_cast<const char *>(a), static_cast<const char *>(b));
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

using velm::VELM_SCHED_PARM;

#define PARM_SIGNED(key, stored, required, def, field)                                      \
    {key, stored, required, def, offsetof(VELM_SCHED_TASK, field), 0, nullptr,             \
     velm::long_to_str, velm::str_to_long, velm::long_cmp}
#define PARM_UNSIGNED(key, stored, required, def, field)                                    \
    {key, stored, required, def, offsetof(VELM_SCHED_TASK, field), 0, nullptr,             \
     velm::unsigned_to_str, velm::str_to_unsigned, velm::unsigned_cmp}
// The size comes from the field itself and bounds both the copy in and the read out. With no enum
// table and no converters, the conversions fall through to their plain text branch.
#define PARM_TEXT(key, stored, required, def, field)                                        \
    {key, stored, required, def, offsetof(VELM_SCHED_TASK, field),                         \
     (int)sizeof(VELM_SCHED_TASK::field), nullptr, nullptr, nullptr, TextCompare}
// Enum rows are always stored. Their table does the work of the converters, and the conversions
// test for it first.
#define PARM_ENUM(key, required, def, field, table)                                         \
    {key, 1, required, def, offsetof(VELM_SCHED_TASK, field), 0, table, nullptr, nullptr,  \
     velm::long_cmp}

}  // namespace

// A required row's default is not used by SchedTaskFieldsFromHash, which fails when the key is
// absent. "cmd" has to stay stored and required, because VELMSchedInitTaskFromHash decodes its
// value without a null test of its own. The row with the null key must stay last, as the
// conversions loop until they meet it.
const VELM_SCHED_PARM velm::parm_table[] = {
    PARM_SIGNED("id", 1, 1, "-1", id),
    PARM_SIGNED("backend", 0, 0, "-1", backend),
    PARM_SIGNED("can edit owner", 1, 0, "1", canEditOwner),
    PARM_SIGNED("can edit name", 1, 0, "1", canEditName),
    PARM_SIGNED("listable", 1, 0, "1", listable),
    PARM_SIGNED("can run from ui", 1, 0, "1", canRunFromUI),
    PARM_SIGNED("can delete from ui", 1, 0, "1", canDeleteFromUI),
    PARM_SIGNED("can edit from ui", 1, 0, "1", canEditFromUI),
    PARM_SIGNED("can run app same time", 1, 0, "1", canRunAppSameTime),
    PARM_SIGNED("can run task same time", 1, 0, "0", canRunTaskSameTime),
    PARM_SIGNED("simple edit form", 1, 0, "0", simpleEditForm),
    PARM_UNSIGNED("owner", 1, 0, "0", owner),
    PARM_UNSIGNED("start year", 1, 0, "2012", startYear),
    PARM_UNSIGNED("start month", 1, 0, "1", startMonth),
    PARM_UNSIGNED("start day", 1, 0, "1", startDay),
    PARM_UNSIGNED("run hour", 1, 1, "0", runHour),
    PARM_UNSIGNED("run min", 1, 1, "0", runMin),
    PARM_UNSIGNED("repeat hour", 1, 0, "0", repeatHour),
    PARM_UNSIGNED("last work hour", 1, 0, "0", lastWorkHour),
    PARM_TEXT("name", 1, 1, "", szName),
    PARM_TEXT("edit form", 1, 0, "", szEditForm),
    PARM_TEXT("edit dialog", 1, 0, "VELM.TWK.TaskScheduler.EditDialog", szEditDialog),
    PARM_TEXT("app", 1, 1, "", szApp),
    PARM_TEXT("app name", 1, 1, "", szAppName),
    PARM_TEXT("app args", 1, 0, "", szAppArgs),
    PARM_TEXT("action", 1, 1, "", szAction),
    PARM_TEXT("week", 1, 0, "1111111", szWeek),
    PARM_TEXT("cmd", 1, 1, "", szCmd),
    PARM_TEXT("next trigger time", 0, 0, "", szNextTriggerTime),
    PARM_ENUM("state", 1, "enabled", state, gVELMSchedStateEnum),
    PARM_ENUM("type", 1, "daily", type, gVELMSchedTypeEnum),
    {nullptr, 0, 0, nullptr, 0, 0, nullptr, nullptr, nullptr, nullptr},
};

// The subtracted one is the end row, so the count follows when rows are added.
const int velm::kSchedParmRows = (int)(sizeof(parm_table) / sizeof(parm_table[0])) - 1;
