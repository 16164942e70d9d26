/*
 * Sums done and total rebuild work over the arrays in a list, giving one overall progress. The
 * outputs are written only after every array has answered; the first failure returns -1.
 */
#include <fcntl.h>

#include "raid_int.hpp"
#include "velm/raid.h"
#include "vlib/error.h"
#include "vlib/log.h"
#include "vlib/root.h"

int VELMRaidRebuildProgressCaculate(const VLIB_SZLIST *pPaths, uint64_t *pullDone,
                                    uint64_t *pullTotal)
{
    if (!pPaths || !pullDone || !pullTotal) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    // An empty list or one of idle arrays leaves 0 of 0, so a caller that divides must check the
    // total.
    uint64_t done = 0, total = 0;
    for (int i = 0; i < pPaths->nItem; ++i) {
        const char *path = VLIBCSzListGet(pPaths, i);
        velm::RaidFd fd(open(vlib::HostPath(path).c_str(), O_RDONLY | O_CLOEXEC));
        if (fd.fd < 0) {
            VLOG(LOG_DEBUG, "Failed to open %s, errno=%m", path);
            VLIB_ERR(VLIB_ERR_OPEN);
            return -1;
        }
        RAID_REBUILD_STATUS st;
        if (VELMRaidRebuildStatusGet(fd.fd, &st) != 0) {
            VLOG(LOG_DEBUG, "Failed to get rebuilding status for %s, errno=0X%X", path, VLIBCErrGet());
            return -1;
        }
        // One array at 30 of 100 and one pending with 100 give 30 of 200; idle arrays add nothing.
        if (st.state == RAID_REBUILD_RUNNING) {
            done += st.ullDone;
            total += st.ullTotal;
        } else if (st.state == RAID_REBUILD_PENDING) {
            total += st.ullTotal;
        }
    }
    *pullDone = done;
    *pullTotal = total;
    return 0;
}
