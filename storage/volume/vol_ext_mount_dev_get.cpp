// The mounted device behind a USB or eSATA volume path.
#include <new>
#include <string>

#include "velm/fs.h"
#include "velm/storage_err.h"
#include "vlib/error.h"
#include "vlib/log.h"
#include "volume_int.hpp"

bool velm::VolPathCut(const std::string &path, int n, std::string &out)
{
    if (path.empty() || path[0] != '/' || n < 1)
        return false;
    // pos is the slash that ends the components taken so far. For "/a/b/c" and 2 it moves from 0
    // to 2 to 4, and the first four characters are "/a/b".
    size_t pos = 0;
    for (int i = 0; i < n; ++i) {
        size_t start = pos + 1;
        // An empty component is refused, as in "//a" or in "/a/" when two are asked for.
        if (start >= path.size() || path[start] == '/')
            return false;
        pos = path.find('/', start);
        if (pos == std::string::npos) {
            // The path may end without a slash only after the last component wanted.
            if (i != n - 1)
                return false;
            pos = path.size();
        }
    }
    out = path.substr(0, pos);
    return true;
}

/* The device of the mount at exactly this mount point: 0, or -1 with 0x0600. */
static int MountDevice(const std::string &mountPoint, std::string &device)
{
    FS_INFO *pInfo = nullptr;
    int found = VELMFSInfoGet(mountPoint.c_str(), &pInfo);
    if (found < 0)
        VLOG_ERR("Failed to FSInfoGet (%s)", mountPoint.c_str());
    if (found <= 0 || !pInfo) {
        VLIB_ERR(VELM_ERR_NOT_MOUNTED);
        return -1;
    }
    // The device name is copied into the string before the record that holds it is freed.
    device = pInfo->szDevPath;
    VELMFSInfoFree(pInfo);
    return 0;
}

int velm::ExtVolMountDevGet(const std::string &path, std::string &device)
{
    std::string mountPoint;
    // A failed first try leaves its error code behind even when the second succeeds, so only the
    // return value tells the outcome.
    if (VolPathCut(path, 2, mountPoint) && MountDevice(mountPoint, device) == 0)
        return 0;
    if (!VolPathCut(path, 1, mountPoint)) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    return MountDevice(mountPoint, device);
}
