// Command lines of the flash phase and their runner.
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>

#include <string>

#include "flash_int.hpp"
#include "updt/main.h"
#include "updt/status.h"
#include "vlib/root.h"

namespace updtflash {

bool CommandFits(const std::string &cmd, const char *szFunc, int lineNo)
{
    if (cmd.size() + 1 > kCmdMax) {
        VLIBCLog(LOG_ERR, "%s(%d): command line too long (%zu bytes)", szFunc, lineNo, cmd.size());
        return false;
    }
    return true;
}

std::string RootedDevice(const char *szDev)
{
    return updt::HostPath(szDev ? szDev : "");
}

std::string PatchPath(const std::string &name)
{
    return std::string(gszPatchDir) + "/" + name;
}

std::string BackupPath(const std::string &partName)
{
    return std::string(gszPatchDir) + "/" + UPDT_BACKUP_DIR + "/mtd_" + partName;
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

int UPDTExecute(const char *szCmd)
{
    if (!szCmd)
        return -1;
    int ret = system(szCmd);
    if (ret == -1) {
        VLOG_ERR("%s(%d): failed to execute cmd=[%s], ret = %d", __func__, __LINE__, szCmd, -1);
        return -1;
    }
    // A command ended by a signal (status -1 here) has not done its work either.
    int status = updt::ExitStatus(ret);
    if (status != 0) {
        VLOG_ERR("%s(%d): failed to execute cmd=[%s], ret = %d", __func__, __LINE__, szCmd, status);
        return -1;
    }
    return 0;
}
