// Whether a disk about to be wiped serves a running array or a volume group now: read from
// the live md arrays and LVM, never from the space map, which may lag behind or be lost.
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "raid/raid_int.hpp"
#include "space_prep_int.hpp"
#include "velm/lvm.h"
#include "velm/raid.h"
#include "velm/space_ops.h"
#include "velm/storage_err.h"
#include "vlib/error.h"
#include "vlib/log.h"
#include "vlib/velminfo.h"

namespace {

// The whole disk of a device path or name, without "/dev/": "sda" for /dev/sda3 and sda.
std::string DiskName(const char *szPath)
{
    std::string path = strncmp(szPath, "/dev/", 5) == 0 ? szPath + 5 : szPath;
    return path.substr(0, path.find_first_of("0123456789"));
}

// 1 and the array when a member of a running array other than the system ones lies on the
// disk; the members are named by their sysfs folders, so one whose state cannot be read
// still counts.
int ArrayMember(const std::string &disk, std::string &where)
{
    PVLIB_SZLIST arrays = VLIBCSzListAlloc(128);
    if (!arrays || VELMRaidPathEnum(&arrays) != 0) {
        if (!arrays)
            VLIB_ERR(VLIB_ERR_NO_MEMORY);
        VLIBCSzListFree(arrays);
        return -1;
    }
    int rc = 0;
    for (int i = 0; rc == 0 && i < arrays->nItem; ++i) {
        const char *szArray = VLIBCSzListGet(arrays, i);
        int md = 0;
        if (!velm::RaidPathNumber(szArray, md) || md <= 1)
            continue;
        std::vector<std::string> members;
        if (!velm::RaidMemberNames(szArray, md, members)) {
            VLOG_ERR("Failed to list the members of %s", szArray);
            rc = -1;
            break;
        }
        for (const std::string &m : members) {
            if (DiskName(m.c_str() + 4) == disk) {
                where = szArray;
                rc = 1;
                break;
            }
        }
    }
    VLIBCSzListFree(arrays);
    return rc;
}

// 1 and the group when a physical volume of a volume group lies on the disk itself.
int GroupMember(const std::string &disk, std::string &where)
{
    if (!VLIBCConfSupportRaid())
        return 0;
    LVM_PV_SB_LIST *pList = nullptr;
    if (VELMLvmPVSBEnum(&pList) < 0)
        return -1;
    int rc = 0;
    for (const LVM_PV_SB_LIST *p = pList; p && rc == 0; p = p->pNext) {
        if (p->pPV->szVGUUID[0] && DiskName(p->pPV->szPVPath) == disk) {
            where = p->pPV->szVGUUID;
            rc = 1;
        }
    }
    VELMLvmPVSBListFree(pList);
    return rc;
}

}  // namespace

int velm::SpaceDisksRefuseLive(const VLIB_SZLIST *pDisks)
{
    for (int i = 0; pDisks && i < pDisks->nItem; ++i) {
        const char *szDisk = VLIBCSzListGet(pDisks, i);
        std::string disk = DiskName(szDisk), where;
        int rc = ArrayMember(disk, where);
        if (rc == 0)
            rc = GroupMember(disk, where);
        if (rc < 0) {
            VLOG_ERR("Cannot tell whether disk %s is in use [0x%04X %s:%d]", szDisk, VLIBCErrGet(), VLIBCErrFileGet(),
                     VLIBCErrLineGet());
            return -1;
        }
        if (rc == 1) {
            VLOG_ERR("Disk %s is in use by %s: it is not wiped", szDisk, where.c_str());
            VLIB_ERR(VELM_ERR_DISK_IN_USE);
            return -1;
        }
    }
    return 0;
}
