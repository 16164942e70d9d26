// A task record and its stored form, a string map with one pair per stored key of the
// key table; the command is kept in Base64 so that it may hold any byte.
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "sched_parm.hpp"
#include "services_int.hpp"
#include "vlib/base64.h"
#include "vlib/log.h"

namespace {

const size_t kNumberBuf = 4095;
const size_t kCmdEncodedMax = 32768;

bool IsCmdRow(const velm::VELM_SCHED_PARM &row)
{
    return strcmp(row.szKey, "cmd") == 0;
}

/* The text of a text field, never beyond the field even without its NUL. */
std::string FieldText(const velm::VELM_SCHED_PARM &row, const VELM_SCHED_TASK *pTask)
{
    const char *p = static_cast<const char *>(velm::SchedParmField(row, pTask));
    return std::string(p, strnlen(p, (size_t)row.size));
}

/* Stored values hold no line feed: a line feed would end the key's line in the file. */
void RemoveNewLine(std::string &value)
{
    std::replace(value.begin(), value.end(), '\n', ' ');
}

/* The stored text of one row; false when the row is left out (an enum value without
 * a name) or on failure (failed set). */
bool RowValue(int i, const VELM_SCHED_TASK *pTask, std::string &value, bool &failed)
{
    const velm::VELM_SCHED_PARM &row = velm::parm_table[i];
    failed = false;
    if (row.pEnum) {
        const char *name =
            VELMSchedEnumToName(row.pEnum, *static_cast<const int32_t *>(SchedParmField(row, pTask)));
        if (!name)
            return false;
        value = name;
        return true;
    }
    if (row.ToHashStr) {
        char buf[kNumberBuf];
        if (row.ToHashStr(SchedParmField(row, pTask), buf, (int)sizeof(buf)) != 0) {
            VLOG_ERR("parm_table[%d].ToHashStr failed.", i);
            failed = true;
            return false;
        }
        value = buf;
        return true;
    }
    value = FieldText(row, pTask);
    if (!IsCmdRow(row)) {
        RemoveNewLine(value);
        return true;
    }
    std::vector<char> encoded(kCmdEncodedMax);
    if (VELMEncodingBase64Encode(value.data(), value.size(), encoded.data(), encoded.size(), 1) != 1) {
        VLOG_ERR("Base64 encoding failed. [%s] [0x%04X %s:%d]", value.c_str(), VLIBCErrGet(),
                 VLIBCErrFileGet(), VLIBCErrLineGet());
        failed = true;
        return false;
    }
    value = encoded.data();
    return true;
}

int HashFromTask(PVLIB_SZHASH *ppHash, const VELM_SCHED_TASK *pTask)
{
    VLIBCSzHashClear(*ppHash);
    for (int i = 0; velm::parm_table[i].szKey; ++i) {
        const velm::VELM_SCHED_PARM &row = velm::parm_table[i];
        if (!row.stored)
            continue;
        std::string value;
        bool failed = false;
        if (!RowValue(i, pTask, value, failed)) {
            if (failed)
                return -1;
            continue;
        }
        if (VLIBCSzHashSetValue(ppHash, row.szKey, value.c_str()) < 0) {
            VLOG_ERR("Set hash value failed. key:[%s], val:[%s]. [0x%04X %s:%d]", row.szKey,
                     value.c_str(), VLIBCErrGet(), VLIBCErrFileGet(), VLIBCErrLineGet());
            return -1;
        }
    }
    return 0;
}

/* The command from the whole stored Base64 text; one that does not fit the field fails
 * instead of being cut (a cut command would still run). */
int DecodeCmd(VELM_SCHED_TASK *pTask, const char *szEncoded)
{
    size_t cbIn = strlen(szEncoded);
    std::vector<char> plain(cbIn / 4 * 3 + 4);
    size_t cbOut = plain.size();
    if (VELMEncodingBase64Decode(szEncoded, cbIn, plain.data(), &cbOut) != 1) {
        VLIB_ERR(VLIB_ERR_MALFORMED);
        VLOG_ERR("Base64 decoding failed. [%s] [0x%04X %s:%d]", szEncoded, VLIBCErrGet(),
                 VLIBCErrFileGet(), VLIBCErrLineGet());
        return -1;
    }
    if (cbOut >= sizeof(pTask->szCmd)) {
        VLIB_ERR(VLIB_ERR_BUFFER_SMALL);
        VLOG_ERR("Base64 decoding failed. [%s] [0x%04X %s:%d]", szEncoded, VLIBCErrGet(),
                 VLIBCErrFileGet(), VLIBCErrLineGet());
        return -1;
    }
    memcpy(pTask->szCmd, plain.data(), cbOut);
    pTask->szCmd[cbOut] = '\0';
    return 0;
}

}  // namespace

int velm::SchedTaskFieldsFromHash(VELM_SCHED_TASK *pTask, const VLIB_SZHASH *pHash)
{
    for (int i = 0; parm_table[i].szKey; ++i) {
        const VELM_SCHED_PARM &row = parm_table[i];
        if (!row.stored)
            continue;
        const char *value = VLIBCSzHashGetValue(pHash, row.szKey);
        if (!value) {
            if (row.required) {
                VLIB_ERR(VLIB_ERR_NOT_FOUND);
                VLOG_ERR("Get hash value failed. key:[%s]. [0x%04X %s:%d]", row.szKey,
                         VLIBCErrGet(), VLIBCErrFileGet(), VLIBCErrLineGet());
                return -1;
            }
            value = row.szDefault;
        }
        void *field = SchedParmField(row, pTask);
        if (row.pEnum) {
            int v = VELMSchedEnumToValue(row.pEnum, value);
            if (v != -1)
                *static_cast<int32_t *>(field) = v;
        } else if (row.fnFromHashStr) {
            if (row.fnFromHashStr(field, value) != 0) {
                VLOG_ERR("parm_table[%d].fnFromHashStr failed.", i);
                return -1;
            }
        } else {
            snprintf(static_cast<char *>(field), (size_t)row.size, "%s", value);
        }
    }
    return 0;
}

int VELMSchedInitHashFromTask(PVLIB_SZHASH *ppHash, const VELM_SCHED_TASK *pTask)
{
    VLIB_CHECK_ARG(((void *)0) != ppHash, -1);
    VLIB_CHECK_ARG(((void *)0) != *ppHash, -1);
    VLIB_CHECK_ARG(NULL != pTask, -1);
    return velm::Guarded(-1, [&] { return HashFromTask(ppHash, pTask); });
}

int VELMSchedInitTaskFromHash(PVELM_SCHED_TASK pTask, const VLIB_SZHASH *pHash)
{
    VLIB_CHECK_ARG(((void *)0) != pHash, -1);
    VLIB_CHECK_ARG(NULL != pTask, -1);
    return velm::Guarded(-1, [&] {
        if (velm::SchedTaskFieldsFromHash(pTask, pHash) != 0)
            return -1;
        return DecodeCmd(pTask, VLIBCSzHashGetValue(pHash, "cmd"));
    });
}
