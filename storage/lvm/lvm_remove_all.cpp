#include <string.h>

#include <set>
#include <string>

#include "velm/extdisk.h"
#include "velm/lvm.h"
#include "vlib/error.h"
#include "vlib/log.h"

namespace {

// Only volumes on the appliance's own disks (internal bays and expansion units) are
// removed, never those of a USB or eSATA disk a user plugged in.
bool OwnDisk(const char *szPVPath)
{
    DISK_PORT_TYPE type = VELMExternalDiskPortCheck(szPVPath);
    return type == DISK_PORT_TYPE_INTERNAL || type == DISK_PORT_TYPE_EUNIT;
}

// One pass: removes the groups and volumes of every own PV listed. The PVs seen go to
// seen; false when a removal failed.
bool Pass(LVM_PV_SB_LIST *pList, std::set<std::string> &seen)
{
    bool ok = true;
    for (LVM_PV_SB_LIST *p = pList; p; p = p->pNext) {
        if (!OwnDisk(p->pPV->szPVPath))
            continue;
        seen.insert(p->pPV->szPVPath);
        // A group that stays keeps its physical volume.
        if ((strncmp(p->pPV->szVGPath, "/dev/vg", 7) == 0 && VELMLvmRemove(p->pPV->szVGPath, nullptr) != 0) ||
            VELMLvmPVRemove(p->pPV->szPVPath) != 0)
            ok = false;
    }
    return ok;
}

int RemoveAll()
{
    std::set<std::string> last;
    for (;;) {
        LVM_PV_SB_LIST *pList = nullptr;
        if (VELMLvmPVScan() != 0 || VELMLvmPVSBEnum(&pList) < 0)
            return -1;
        std::set<std::string> seen;
        bool ok = Pass(pList, seen);
        VELMLvmPVSBListFree(pList);
        if (seen.empty())
            return 0;
        // The same volumes listed again: the last pass removed nothing.
        if (seen == last)
            return ok ? 0 : -1;
        last = seen;
    }
}

}  // namespace

int VELMLvmRemoveAll(void)
{
    try {
        return RemoveAll();
    } catch (const std::bad_alloc &) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return -1;
    }
}
