// Command lines of the flash phase and their runner.
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <string>

#include "flash_int.hpp"
#include "updt/interrupt.h"
#include "updt/main.h"
#include "updt/status.h"
#include "vlib/root.h"
#include "vlib/walk.hpp"

namespace updtflash {

bool CommandFits(const std::string &cmd, const char *szFunc, int lineNo)
{
    if (cmd.size() + 1 > kCmdMax) {
        VLIBCLog(LOG_ERR, "%s(%d): command line too long (%zu bytes)", szFunc, lineNo, cmd.size());
        return false;
    }
    return true;
}

// The lines a command wrote into its output file, each a log line of its own.
static void LogOutput(int fd, const char *szFunc)
{
    char buf[4096];
    ssize_t n = pread(fd, buf, sizeof(buf), 0);
    std::string text(buf, n > 0 ? (size_t)n : 0);
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        if (end > at)
            VLIBCLog(LOG_INFO, "%s: %s", szFunc, text.substr(at, end - at).c_str());
        at = end + 1;
    }
}

bool ExecuteLogged(const std::string &cmd, const char *szFunc, int lineNo)
{
    vlib::UniqueFd out(memfd_create("updater-output", MFD_CLOEXEC));
    std::string full = out.Ok() ? cmd + " 2>" + ShellQuote(vlib::FdPath(out.Get())) : cmd;
    if (!CommandFits(full, szFunc, lineNo))
        return false;
    VLIBCLog(LOG_INFO, "%s(%d): command=[%s]", szFunc, lineNo, cmd.c_str());
    bool ok = UPDTExecute(full.c_str()) == 0;
    if (out.Ok())
        LogOutput(out.Get(), szFunc);
    return ok;
}

std::string RootedDevice(const char *szDev)
{
    return updt::HostPath(szDev ? szDev : "");
}

std::string PatchPath(const std::string &name)
{
    // The patch directory lies on a volume: each file of it is opened without following a
    // link or waiting on a FIFO, and reached through that descriptor until it is asked again.
    static std::map<std::string, vlib::UniqueFd> held;
    vlib::UniqueFd fd(vlib::WalkOpenAt(AT_FDCWD, name, O_RDONLY));
    if (!fd.Ok()) {
        int err = errno;
        held.erase(name);
        errno = err;
        return "";
    }
    std::string path = vlib::FdPath(fd.Get());
    held[name] = std::move(fd);
    return path;
}

std::string BackupPath(const std::string &partName)
{
    return BackupCopy("mtd_" + partName, false);
}

std::string FisName(const FIS_DIR_ENTRY &rec)
{
    return std::string(rec.name, strnlen(rec.name, sizeof(rec.name)));
}

static int gLastProgress = -1;

void ResetProgress()
{
    gLastProgress = -1;
}

void WriteProgress()
{
    // Nothing to write (every image empty) leaves the bar at the start of the write.
    uint64_t part = gullFlashBytesTotal ? 40 * gullFlashBytesDone / gullFlashBytesTotal : 0;
    int value = 60 + (int)(part > 40 ? 40 : part);
    // The same record again would leave the file as it is: only changes are written.
    if (value == gLastProgress)
        return;
    gLastProgress = value;
    UPDTSetProgress(UPDT_STAGE_PATCH, value);
}

uint32_t BlocksFor(uint64_t n, uint32_t ebs)
{
    return ebs ? (uint32_t)((n + ebs - 1) / ebs) : 0;
}

}  // namespace updtflash

// The updater's shared helpers log under the name of their library source, "updater_lib".
#define EXECUTE_LOG(cmd, ret)                                                                \
    VLIBCLog(LOG_ERR, "%s:%d %s(%d): failed to execute cmd=[%s], ret = %d", "updater_lib", \
             __LINE__, __func__, __LINE__, (cmd), (ret))

int UPDTExecute(const char *szCmd)
{
    if (!szCmd)
        return -1;
    int ret = UPDTSystemHeld(szCmd);
    if (ret == -1) {
        EXECUTE_LOG(szCmd, -1);
        return -1;
    }
    // A command ended by a signal (status -1 here) has not done its work either.
    int status = updt::ExitStatus(ret);
    if (status != 0) {
        EXECUTE_LOG(szCmd, status);
        return -1;
    }
    return 0;
}
