#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "kvfile_internal.hpp"
#include "vlib/error.h"
#include "vlib/ha.h"
#include "vlib/kvfile.h"
#include "vlib/root.h"

static bool ConfigSaysYes(const char *szFile, const char *szKey)
{
    return VLIBCFileCheckKeyValue(vlib::rooted(szFile).c_str(), szKey, "yes", 0) == 1;
}

static int VELMHAIsRunningBody(void)
{
    struct stat st;
    if (stat(vlib::rooted("/tmp/.ha.running").c_str(), &st) == 0 && S_ISREG(st.st_mode))
        return 1;
    std::string notRunning = vlib::rooted("/tmp/.ha.not.running");
    if (lstat(notRunning.c_str(), &st) == 0)
        return 0;

    int code = VLIBCErrGet();
    const char *szFile = VLIBCErrFileGet();
    int line = VLIBCErrLineGet();
    bool configured = ConfigSaysYes("/etc.defaults/velminfo.conf", "support_ha") &&
                      ConfigSaysYes("/etc/velminfo.conf", "runha");
    VLIBCErrSetEx(code, szFile, line);
    if (configured)
        return 1;

    /* Never through a link someone else planted there. */
    int fd = open(notRunning.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd >= 0)
        close(fd);
    return 0;
}

int VELMHAIsRunning(void)
{
    int rc = vlib::NoThrow([&] { return VELMHAIsRunningBody(); });
    return rc < 0 ? 0 : rc;
}
