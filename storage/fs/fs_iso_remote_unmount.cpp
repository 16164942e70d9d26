/*
 * Unmounts file systems of the chosen types at a path, or also below it. Matching mount points are
 * first gathered from the mount table, then handed one by one to the mount helper program. The
 * first failure ends the run with -1, and what was unmounted before stays so. Finding nothing to
 * unmount is a success.
 */
#include <string.h>

#include <string>
#include <vector>

#include "fs_int.hpp"
#include "storage_int.hpp"
#include "velm/fs.h"
#include "vlib/error.h"
#include "vlib/log.h"
#include "vlib/proc.h"
#include "vlib/root.h"

namespace {

constexpr int kIsoRemoteMask = FS_TYPE_BIT(FS_TYPE_CIFS) | FS_TYPE_BIT(FS_TYPE_ISO9660) |
                               FS_TYPE_BIT(FS_TYPE_UDF);

}  // namespace

int VELMFSIsoRemoteUnmount(const char *szPath, int typeMask, int below)
{
    if (!szPath) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    // A mask without CIFS, ISO 9660 or UDF asks for nothing here. Once one of them is present, the
    // other types in the mask are matched as well.
    if (!(typeMask & kIsoRemoteMask))
        return 0;
    VLIB_SZLIST *pList = VLIBCSzListAlloc(512);
    if (!pList) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return -1;
    }
    std::string path = velm::SysPath(szPath);
    // Turns "/mnt/iso/" into "/mnt/iso", as the exact comparison with a table entry would
    // otherwise miss; the size test keeps "/" whole.
    if (path.size() > 1 && path.back() == '/')
        path.pop_back();
    if (strlen(szPath) >= 4095) {
        VLIBCSzListFree(pList);
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return -1;
    }
    {
        // Lives only in this block, so the table is no longer being read when the unmounts start
        // to change it.
        velm::MountTable table;
        if (!table.IsOpen()) {
            VLIBCSzListFree(pList);
            VLIB_ERR(VLIB_ERR_OPEN);
            return -1;
        }
        velm::MountEntry ent;
        while (table.Next(ent)) {
            int code = velm::FSTypeCodeByName(ent.type.c_str());
            if (code < 0 || !(typeMask & FS_TYPE_BIT(code)))
                continue;
            bool chosen = below ? velm::PathAtOrBelow(ent.dir, path) : ent.dir == path;
            if (!chosen)
                continue;
            if (VLIBCSzListPush(&pList, ent.dir.c_str()) < 0) {
                VLIBCSzListFree(pList);
                return -1;
            }
            // One entry is enough for an exact path, so of several mounts stacked there a single
            // removal is asked for.
            if (!below)
                break;
        }
    }
    std::string helper = vlib::rooted("/usr/velm/bin/velmmount");
    for (int i = 0; i < pList->nItem; ++i) {
        std::string mnt = velm::HostPath(VLIBCSzListGet(pList, i));
        if (VLIBCExec(helper.c_str(), "--remove", mnt.c_str(), nullptr, nullptr) != 0) {
            VLOG_ERR("Fail to umount %s[0x%04X %s:%d]", mnt.c_str(), VLIBCErrGet(),
                     VLIBCErrFileGet(), VLIBCErrLineGet());
            VLIBCSzListFree(pList);
            return -1;
        }
    }
    VLIBCSzListFree(pList);
    return 0;
}
