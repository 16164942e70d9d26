// The key table of the stored task form: for every key whether it is stored and required,
// its default text, the record field it fills and how that field turns into text and back.
// Shared by the conversion, the list sort and both backends.
#ifndef VELM_SCHED_PARM_HPP
#define VELM_SCHED_PARM_HPP

#include <stddef.h>

#include "velm/sched.h"

namespace velm {

typedef int (*SchedToHashStr)(const void *field, char *szBuf, int cbBuf);
typedef int (*SchedFromHashStr)(void *field, const char *szStr);
typedef int (*SchedCompare)(const void *a, const void *b);

struct VELM_SCHED_PARM {
    const char *szKey;         // NULL ends the table
    int stored;                // 0: skipped by both conversions
    int required;              // 1: reading fails when the key is absent
    const char *szDefault;
    size_t offset;             // of the field in VELM_SCHED_TASK
    int size;                  // of a text field; 0 for numbers and enums
    const VELM_SCHED_ENUM *pEnum;
    SchedToHashStr ToHashStr;  // NULL for text and enum rows
    SchedFromHashStr fnFromHashStr;
    SchedCompare compare;
};

extern const VELM_SCHED_PARM parm_table[];
/* Rows of parm_table before its end row. */
extern const int kSchedParmRows;

/* The row's field in one record. */
inline void *SchedParmField(const VELM_SCHED_PARM &row, VELM_SCHED_TASK *pTask)
{
    return reinterpret_cast<char *>(pTask) + row.offset;
}
inline const void *SchedParmField(const VELM_SCHED_PARM &row, const VELM_SCHED_TASK *pTask)
{
    return reinterpret_cast<const char *>(pTask) + row.offset;
}

int long_to_str(const void *field, char *szBuf, int cbBuf);
int str_to_long(void *field, const char *szStr);
int unsigned_to_str(const void *field, char *szBuf, int cbBuf);
int str_to_unsigned(void *field, const char *szStr);
int long_cmp(const void *a, const void *b);
int unsigned_cmp(const void *a, const void *b);

/* Step 2 of the map-to-record conversion: every stored field from the map, absent keys
 * that are not required taking the row's default; the command is left as the map has it.
 * 0 / -1. */
int SchedTaskFieldsFromHash(VELM_SCHED_TASK *pTask, const VLIB_SZHASH *pHash);

}  // namespace velm

#endif
