// The NFS settings gain "nfsv4_enable", on by default, where the old build had none.
#include "step_files.hpp"
#include "step_log.hpp"
#include "updt/steps.h"
#include "vlib/kvfile.h"

int UpdateNfsV4Enable(void)
{
    const char *const szNfsConf = "/etc/nfs/velm_nfs_conf";
    const char *const szKey = "nfsv4_enable";
    if (!steps::files::IsRegular(szNfsConf))
        return 0;
    std::string path = vlib::rooted(szNfsConf);
    // A key whose value does not fit still counts as present: only a missing one is added.
    char szValue[4];
    if (VLIBCFileGetKeyValue(path.c_str(), szKey, szValue, sizeof(szValue), 0) != 0)
        return 0;
    if (VLIBCFileSetKeyValue(path.c_str(), szKey, "yes", nullptr) < 0) {
        STEP_ERR("VLIBCFileSetKeyValue fail szFile=[%s], szKey=[%s], velmerr=[0x%04X]",
                 szNfsConf, szKey, VLIBCErrGet());
        return -1;
    }
    return 0;
}
