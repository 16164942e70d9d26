/*
 * Reads the section of one backup task from the configuration into the caller's struct. The
 * section is loaded into a hash under a file lock, and Fill then copies the known keys from it,
 * the texts by way of a table and the numbers one by one. The result is what the section lookup
 * returned, 0 when the configuration does not exist, or -1 when an earlier step fails.
 */
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <syslog.h>

#include <new>
#include <string>

#include "velm/lun.h"
#include "vlib/error.h"
#include "vlib/fileutil.h"
#include "vlib/filelock.h"
#include "vlib/log.h"
#include "vlib/root.h"
#include "vlib/sectfile.h"
#include "vlib/szhash.h"

namespace {

// Names the lock both when it is taken and when it is released; the mode flags are added only for
// taking it.
constexpr unsigned kLockLunBkpTask = 0x4000000;

// Ties a key to a character array of the task struct by position and size, so that one loop can
// fill all the texts.
struct TextField {
    const char *key;
    size_t offset;
    size_t size;
};

// The size must be that of the same member as the offset, or the copy could run into the next
// field. A further text field needs only a row here.
const TextField kTexts[] = {
    {"lunname", offsetof(VELMISCSILUNBKPTASK, szLunName), sizeof(VELMISCSILUNBKPTASK::szLunName)},
    {"full_path", offsetof(VELMISCSILUNBKPTASK, szFullPath), sizeof(VELMISCSILUNBKPTASK::szFullPath)},
    {"backup_user", offsetof(VELMISCSILUNBKPTASK, szBackupUser),
     sizeof(VELMISCSILUNBKPTASK::szBackupUser)},
    {"last_bkp_time", offsetof(VELMISCSILUNBKPTASK, szLastBkpTime),
     sizeof(VELMISCSILUNBKPTASK::szLastBkpTime)},
    {"bkp_server", offsetof(VELMISCSILUNBKPTASK, szBkpServer), sizeof(VELMISCSILUNBKPTASK::szBkpServer)},
    {"bkp_ip", offsetof(VELMISCSILUNBKPTASK, szBkpIP), sizeof(VELMISCSILUNBKPTASK::szBkpIP)},
    {"server_passwd", offsetof(VELMISCSILUNBKPTASK, szServerPasswd),
     sizeof(VELMISCSILUNBKPTASK::szServerPasswd)},
};

// A key that is absent leaves its field as it was, so a caller who wants defaults must set them
// beforehand.
void Fill(const VLIB_SZHASH *pHash, VELMISCSILUNBKPTASK *pTask)
{
    char *base = reinterpret_cast<char *>(pTask);
    // A value too long for its field is cut and still terminated: 16 bytes hold 15 characters. The
    // "%s" keeps percent signs in a value literal.
    for (const TextField &f : kTexts)
        if (const char *v = VLIBCSzHashGetValue(pHash, f.key))
            snprintf(base + f.offset, f.size, "%s", v);
    if (const char *v = VLIBCSzHashGetValue(pHash, "last_bkp_result"))
        pTask->lastBkpResult = (int)strtol(v, nullptr, 10);
    if (const char *v = VLIBCSzHashGetValue(pHash, "stage"))
        pTask->stage = (int)strtol(v, nullptr, 10);
    if (const char *v = VLIBCSzHashGetValue(pHash, "dest_type"))
        pTask->destType = (int)strtol(v, nullptr, 10);
    // Parsed as unsigned long long, because a size above 2147483647 would not fit the int
    // conversions used above.
    if (const char *v = VLIBCSzHashGetValue(pHash, "lunsize"))
        pTask->ullLunSize = strtoull(v, nullptr, 10);
    if (const char *v = VLIBCSzHashGetValue(pHash, "schedule_id"))
        pTask->scheduleId = strtol(v, nullptr, 10);
}

int ConfigGet(const char *szTask, VELMISCSILUNBKPTASK *pTask)
{
    std::string conf = vlib::rooted(VELM_LUNBKP_TASK_CONF);
    // No configuration means no tasks: the result is 0, with no lock taken and the struct
    // untouched.
    if (!VLIBCFileExist(conf.c_str()))
        return 0;
    VLIB_SZHASH *pHash = VLIBCSzHashAlloc(1024);
    if (!pHash) {
        VLOG_ERR("out of memory");
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return -1;
    }
    // Taken after the hash is allocated, so running out of memory leaves no lock to release; a
    // failed lock has only the hash to free.
    if (VLIBCFileLock(kLockLunBkpTask | VLIB_FILE_LOCK_EX | VLIB_FILE_LOCK_NB, 300) != 0) {
        VLOG_ERR("lock %s fail", VELM_LUNBKP_TASK_CONF);
        VLIBCSzHashFree(pHash);
        return -1;
    }
    int keys = VLIBCFileGetSection(conf.c_str(), szTask, &pHash);
    if (keys < 0)
        VLOG_ERR("Failed to get section '%s' of %s, errno=0X%X", szTask, VELM_LUNBKP_TASK_CONF,
                 VLIBCErrGet());
    else if (keys > 0)
        Fill(pHash, pTask);
    // Reached after a failed lookup too, so the hash and the lock are given back whatever keys
    // holds.
    VLIBCSzHashFree(pHash);
    VLIBCFileUnlock(kLockLunBkpTask);
    return keys;
}

}  // namespace

int VELMISCSILunBkpTaskConfigGet(const char *szTask, VELMISCSILUNBKPTASK *pTask)
{
    if (!szTask || !pTask) {
        VLOG_ERR("bad parameter");
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    // The path string is built before the hash and the lock are acquired, so a bad_alloc from it
    // leaves nothing held.
    try {
        return ConfigGet(szTask, pTask);
    } catch (const std::bad_alloc &) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return -1;
    }
}
