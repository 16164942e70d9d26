#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "kvfile_internal.hpp"
#include "vlib/error.h"
#include "vlib/fileutil.h"
#include "vlib/ha.h"
#include "vlib/kvfile.h"
#include "vlib/root.h"

static bool ConfigSaysYes(const char *szFile, const char *szKey)
{
    return VLIBCFileCheckKeyValue(vlib::rooted(szFile).c_str(), szKey, "yes", 0) == 1;
}

static int RunningByFlagsOrSettings(void)
{
    /* Only a flag file this system could have written counts: /tmp is open to everyone. */
    if (VLIBCFileIsRootOwned(vlib::rooted("/tmp/.ha.running").c_str()) == 1)
        return 1;
    std::string notRunning = vlib::rooted("/tmp/.ha.not.running");
    if (VLIBCFileIsRootOwned(notRunning.c_str()) == 1)
        return 0;

    bool configured = ConfigSaysYes("/etc.defaults/velminfo.conf", "support_ha") &&
                      ConfigSaysYes("/etc/velminfo.conf", "runha");
    if (configured)
        return 1;

    /* Whatever someone else planted there is set aside, never written through. */
    int fd = VLIBCFileRootOwnedOpen(notRunning.c_str(), O_WRONLY | O_CREAT, 0644);
    if (fd >= 0)
        close(fd);
    return 0;
}

/* The test leaves the caller's error record as it was. */
static int VELMHAIsRunningBody(void)
{
    int code = VLIBCErrGet();
    const char *szFile = VLIBCErrFileGet();
    int line = VLIBCErrLineGet();
    int running = RunningByFlagsOrSettings();
    VLIBCErrSetEx(code, szFile, line);
    return running;
}

int VELMHAIsRunning(void)
{
    int rc = vlib::NoThrow([&] { return VELMHAIsRunningBody(); });
    return rc < 0 ? 0 : rc;
}
