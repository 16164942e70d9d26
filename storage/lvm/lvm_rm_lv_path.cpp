#include <string.h>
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
#include "vlib/szlist.h"

namespace {

// A removal step; false (logged, 0x2A00) when the program failed: nothing after it runs.
bool RunLogged(const std::string &prog, const std::vector<std::string> &args)
{
    if (velm::LvmRun(prog, args) == 0)
        return true;
    VLOG_ERR("Failed to %s", velm::LvmCommandText(prog, args).c_str());
    VLIB_ERR(VLIB_ERR_CHILD);
    return false;
}

// Unmounts and removes the snapshot volumes of the volume ("<volume>s..." devices); a
// snapshot that stays mounted is not removed, and ends the removal.
bool RemoveSnapshots(const std::string &lv)
{
    velm::MountTable table;
    if (!table.IsOpen()) {
        VLOG_ERR("Failed to open %s", "/proc/mounts");
        VLIB_ERR(VLIB_ERR_OPEN);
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
        if (!RunLogged("/bin/umount", {"-f", "-k", dir}))
            return false;
        PLATPause(1);
        // The folder left behind holds nothing once unmounted; the removal goes on.
        if (rmdir(dir.c_str()) != 0)
            VLOG_ERR("Failed to rmdir(%s)", snap.dir.c_str());
        if (!RunLogged("/sbin/lvremove", {"-f", velm::LvmDeviceArg(snap.device)}))
            return false;
    }
    return true;
}

// Whether the group lies on the PV alone. One that spans other PVs holds what they hold (a
// volume mounted on another array): its volumes and the group go only with the space that
// owns it, never from one of its PVs. false (logged) when it spans others, cannot be listed
// or is listed without the PV.
bool GroupOnlyOn(const std::string &group, const char *szPVPath)
{
    PVLIB_SZLIST pvs = VLIBCSzListAlloc(512);
    if (!pvs) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return false;
    }
    bool only = VELMLvmVGSBEnumPV(group.c_str(), &pvs) == 0;
    if (!only)
        VLOG_ERR("Failed to list the PVs of %s [0x%04X]", group.c_str(), VLIBCErrGet());
    const std::string arg = velm::LvmDeviceArg(szPVPath);
    bool named = false;
    for (int i = 0; only && i < pvs->nItem; ++i) {
        const char *pv = VLIBCSzListGet(pvs, i);
        if (strcmp(pv, szPVPath) == 0 || arg == pv) {
            named = true;
        } else {
            VLOG_ERR("%s spans %s too: it is not removed from %s", group.c_str(), pv, szPVPath);
            VLIB_ERR(VLIB_ERR_REFUSED);
            only = false;
        }
    }
    // A listing that does not name the PV itself is no picture of the group to act on.
    if (only && !named) {
        VLOG_ERR("The PVs of %s listed do not name %s", group.c_str(), szPVPath);
        VLIB_ERR(VLIB_ERR_MALFORMED);
        only = false;
    }
    VLIBCSzListFree(pvs);
    return only;
}

int RmLVPath(const char *szPVPath)
{
    char lvPath[512];
    if (VELMLvmGetLVPath(szPVPath, lvPath, sizeof(lvPath)) != 0) {
        // Only a listing that names no volume there is "nothing to remove".
        if (VLIBCErrGet() == VLIB_ERR_NOT_FOUND)
            return 0;
        VLOG_ERR("Failed to find the volume on %s [0x%04X %s:%d]", szPVPath, VLIBCErrGet(), VLIBCErrFileGet(),
                 VLIBCErrLineGet());
        return -1;
    }
    const std::string lv = lvPath;
    size_t slash = lv.rfind('/');
    if (slash == std::string::npos || slash == 0) {
        VLOG_ERR("szLVPath=[%s]", lvPath);
        VLIB_ERR(VLIB_ERR_MALFORMED);
        return -1;
    }
    const std::string group = lv.substr(0, slash);
    if (!GroupOnlyOn(group, szPVPath) || !RemoveSnapshots(lv) ||
        !RunLogged("/sbin/lvremove", {"-f", velm::LvmDeviceArg(lv)}) ||
        !RunLogged("/sbin/vgremove", {"-f", velm::LvmDeviceArg(group)}) ||
        !RunLogged("/sbin/pvremove", {"-f", velm::LvmDeviceArg(szPVPath)}))
        return -1;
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
