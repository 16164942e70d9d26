// The iSCSI LUN backup task settings. Input: the task file, then the task name.
// Invariants: the result is the section's key count or 0 / -1; every text field of the
// record stays terminated inside its size; a record is untouched unless keys were read.
#include <string.h>

#include <string>

#include "fuzz_support.hpp"
#include "velm/lun.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::vector<std::string> parts = velmfuzz::Split(data, size, 2);
    std::string task = parts[1].substr(0, parts[1].find_first_of(std::string("\r\n\0", 3)));
    velmfuzz::Box().Mkdir("/tmp/lock");
    velmfuzz::Put(VELM_LUNBKP_TASK_CONF, parts[0]);
    VELMISCSILUNBKPTASK t;
    memset(&t, 0, sizeof(t));
    int rc = VELMISCSILunBkpTaskConfigGet(task.c_str(), &t);
    FUZZ_CHECK(rc >= -1, "result " + std::to_string(rc));
    if (rc <= 0) {
        VELMISCSILUNBKPTASK zero;
        memset(&zero, 0, sizeof(zero));
        FUZZ_CHECK(memcmp(&t, &zero, sizeof(t)) == 0, "record touched without keys");
        return 0;
    }
    FUZZ_CHECK(memchr(t.szLunName, 0, sizeof(t.szLunName)) && memchr(t.szFullPath, 0, sizeof(t.szFullPath)) &&
                   memchr(t.szBackupUser, 0, sizeof(t.szBackupUser)) &&
                   memchr(t.szLastBkpTime, 0, sizeof(t.szLastBkpTime)) &&
                   memchr(t.szBkpServer, 0, sizeof(t.szBkpServer)) && memchr(t.szBkpIP, 0, sizeof(t.szBkpIP)) &&
                   memchr(t.szServerPasswd, 0, sizeof(t.szServerPasswd)),
               "text field not terminated");
    return 0;
}
