/*
 * Grows a logical volume with lvextend and sends the tool's output to a log file.
 */
#include <unistd.h>

#include <string>
#include <vector>

#include "lvm_int.hpp"
#include "storage_int.hpp"
#include "velm/lvm.h"
#include "vlib/log.h"

int VELMLvmLVExpand(const char *szVGPath, const char *szLVName, uint64_t ullSizeMB)
{
    if (!szVGPath || !szLVName) {
        VLOG_ERR("Bad parameters");
        return -1;
    }
    std::vector<std::string> args = {"--alloc", "inherit",
                                     velm::LvmDeviceArg(std::string(szVGPath) + "/" + szLVName)};
    // Either size is the volume's new total, not an amount to add, as neither has a leading plus;
    // 0 asks for the size of the whole group.
    if (ullSizeMB == 0) {
        args.push_back("-l100%VG");
    } else {
        args.push_back("--size");
        args.push_back(std::to_string(ullSizeMB) + "M");
    }
    // A log that cannot be opened does not stop the call: with -1, LvmRun uses the null device.
    int fd = velm::OpenProgramLog("/var/log/lv_log_expand", false);
    int status = velm::LvmRun("/sbin/lvextend", args, fd);
    if (fd >= 0)
        close(fd);
    if (status != 0) {
        VLOG_ERR("Failed to do '%s'", velm::LvmCommandText("/sbin/lvextend", args).c_str());
        return -1;
    }
    return 0;
}
