/*
 * Runs start-up scripts, signals daemons through their pid files, and wraps the velminfo lock in
 * an object whose destructor lets go of it if Release has not done so.
 */
#include <string>

#include "control_int.hpp"
#include "vlib/error.h"
#include "vlib/filelock.h"
#include "vlib/proc.h"
#include "vlib/proc_run.hpp"
#include "vlib/root.h"

namespace velm {

int RunRcScript(const char *szScript, const char *szWord)
{
    std::string abs = std::string("/usr/velm/etc/rc.d/") + szScript;
    return vlib::RunRooted(abs.c_str(), szWord);
}

bool SignalByPidFile(const char *szAbs, int sig)
{
    return VLIBCProcSignalByPidFile(vlib::rooted(szAbs).c_str(), sig) == 0;
}

VelminfoLock::VelminfoLock(unsigned int request, int timeoutSec)
{
    held_ = VLIBCFileLock(request, timeoutSec) == 0;
}

VelminfoLock::~VelminfoLock()
{
    Release();
}

bool VelminfoLock::Release()
{
    if (!held_)
        return true;
    // Cleared before the unlock, so a failed release is reported once and neither a second call
    // nor the destructor tries again.
    held_ = false;
    return VLIBCFileUnlock(VLIB_LOCK_VELMINFO) == 0;
}

}  // namespace velm
