#include <unistd.h>

#include <string>
#include <vector>

#include "lvm_int.hpp"
#include "platform/clock.h"
#include "storage_int.hpp"
#include "velm/lvm.h"
#include "vlib/error.h"
#include "vlib/log.h"
#include "vlib/root.h"

namespace {

void RunLogged(const std::string &prog, const std::vector<std::string> &args)
{
    if (velm::LvmRun(prog, args) != 0)
        VLOG_ERR("Failed to %s", velm::LvmCommandText(prog, args).c_str());
}

// Unmounts and removes the snapshot volumes of the volume ("<volume>s..." devices).
bool RemoveSnapshots(const std::string &lv)
{
    velm::MountTable table;
    if (!table.IsOpen()) {
        VLOG_ERR("Failed to open %s", "/proc/mounts");
        return false;
    }
    const std::string prefix = lv + "s";
    std::vector<velm::MountEntry> snaps;
    velm::MountEntry ent;
    while (table.Next(ent))
        if (ent.device.compare(0, prefix.size(), prefix) == 0)
            snaps.push_back(ent);
    for (const velm::MountEntry &snap : snaps) {
        std::string dir = vlib::HostPath(snap.dir);
        RunLogged("/bin/umount", {"-f", "-k", dir});
        PLATPause(1);
        if (rmdir(dir.c_str()) != 0)
            VLOG_ERR("Failed to rmdir(%s)", snap.dir.c_str());
        RunLogged("/sbin/lvremove", {"-f", velm::LvmDeviceArg(snap.device)});
    }
    return true;
}

int RmLVPath(const char *szPVPath)
{
    char lvPath[512];
    if (VELMLvmGetLVPath(szPVPath, lvPath, sizeof(lvPath)) != 0)
        return 0;
    const std::string lv = lvPath;
    if (!RemoveSnapshots(lv))
        return -1;
    RunLogged("/sbin/lvremove", {"-f", velm::LvmDeviceArg(lv)});
    size_t slash = lv.rfind('/');
    if (slash == std::string::npos || slash == 0) {
        VLOG_ERR("szLVPath=[%s]", lvPath);
        return -1;
    }
    RunLogged("/sbin/vgremove", {"-f", velm::LvmDeviceArg(lv.substr(0, slash))});
    RunLogged("/sbin/pvremove", {"-f", velm::LvmDeviceArg(szPVPath)});
    return 0;
}

}  // namespace

int VELMLvmRmLVPath(const char *szPVPath)
{
    if (!szPVPath) {
        VLOG_ERR("Bad parameters");
        return -1;
    }
    try {
        return RmLVPath(szPVPath);
    } catch (const std::bad_alloc &) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return -1;
    }
}
