#include <string.h>
#include <unistd.h>

#include "vlib/error.h"
#include "vlib/ha.h"
#include "vlib/proc.h"

/* The kernel keeps at most this many characters of a command name. */
static const size_t kCommandNameMax = 15;

static const char *const kStorageCGIs[] = {"iscsi.cgi",          "iscsihandler.cgi",
                                           "poolhandler.cgi",    "sparehandler.cgi",
                                           "storagehandler.cgi", "volumehandler.cgi"};

int VELMHAIsStorageCGICaller(void)
{
    if (!VELMHAIsRunning())
        return 0;
    int code = VLIBCErrGet();
    const char *szFile = VLIBCErrFileGet();
    int line = VLIBCErrLineGet();
    VLIB_PROC_INFO *pInfo = nullptr;
    if (VLIBCProcGetByPid(getpid(), &pInfo) != 0) {
        VLIBCErrSetEx(code, szFile, line);
        return 0;
    }
    /* The command name must be a listed name, cut as the kernel cuts it. */
    int found = 0;
    size_t n = strlen(pInfo->name);
    for (const char *szProg : kStorageCGIs) {
        size_t want = strlen(szProg) < kCommandNameMax ? strlen(szProg) : kCommandNameMax;
        if (n == want && strncmp(pInfo->name, szProg, want) == 0)
            found = 1;
    }
    VLIBCProcInfoFree(pInfo);
    return found;
}
