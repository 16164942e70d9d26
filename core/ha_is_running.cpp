#include <errno.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "kvfile_internal.hpp"
#include "vlib/error.h"
#include "vlib/fileutil.h"
#include "vlib/ha.h"
#include "vlib/kvfile.h"
#include "vlib/root.h"

/* 1 when the key says "yes" in any case, 0 when it says another or the key or the file is
 * absent, -1 when the file cannot be read. */
static int ConfigSaysYes(const char *szFile, const char *szKey)
{
    const std::string path = vlib::rooted(szFile);
    char szValue[512] = "";
    const int got = VLIBCFileGetKeyValue(path.c_str(), szKey, szValue, sizeof(szValue), 0);
    if (got < 0)
        return access(path.c_str(), F_OK) != 0 && errno == ENOENT ? 0 : -1;
    return got > 0 && strcasecmp(szValue, "yes") == 0 ? 1 : 0;
}

static int RunningByFlagsOrSettings(void)
{
    /* Only a flag file this system could have written counts: /tmp is open to everyone. */
    if (VLIBCFileIsRootOwned(vlib::rooted("/tmp/.ha.running").c_str()) == 1)
        return 1;
    std::string notRunning = vlib::rooted("/tmp/.ha.not.running");
    if (VLIBCFileIsRootOwned(notRunning.c_str()) == 1)
        return 0;

    const int supported = ConfigSaysYes("/etc.defaults/velminfo.conf", "support_ha");
    const int on = supported == 1 ? ConfigSaysYes("/etc/velminfo.conf", "runha") : 0;
    if (supported == 1 && on == 1)
        return 1;
    /* A setting that could not be read tells nothing to remember: the flag would answer
     * "not running" to every later test, in every process, long after the file reads again. */
    if (supported < 0 || on < 0)
        return 0;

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
