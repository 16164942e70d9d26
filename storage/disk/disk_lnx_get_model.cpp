// The kernel's model text of a disk, from its sysfs entry.
#include <errno.h>
#include <fcntl.h>
#include <string.h>

#include <string>

#include "disk_int.hpp"
#include "velm/disk.h"
#include "vlib/log.h"
#include "vlib/root.h"

int VELMLnxDiskGetModel(const char *szDevPath, char *szModel, int cbModel)
{
    if (!szDevPath || !szModel || cbModel <= 0) {
        VLOG_ERR("Bad parameters.");
        return -1;
    }
    {
        // Opened only to prove that the device answers; the inner block closes it again before
        // sysfs is read.
        velm::Fd fd(velm::DiskDeviceOpen(szDevPath, O_RDONLY));
        if (!fd.ok()) {
            // Saved first, because later calls such as strerror may change errno.
            int err = errno;
            VLOG_ERR("Failed to open %s. %d (%s)", szDevPath, err, strerror(err));
            return -1;
        }
    }
    // Needs the name of a whole disk, as partitions have no entry of their own directly under
    // /sys/block.
    std::string file = std::string("/sys/block/") + velm::DiskBaseName(szDevPath) + "/device/model";
    szModel[0] = '\0';
    if (!velm::FirstLineRead(vlib::rooted(file), szModel, cbModel)) {
        VLOG_ERR("Failed to open %s", file.c_str());
        return -1;
    }
    if (szModel[0] == '\0') {
        VLOG_ERR("Failed get disk model");
        return -1;
    }
    szModel[strcspn(szModel, "\n")] = '\0';
    return 0;
}
