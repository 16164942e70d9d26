// Whether the SCSI device of a disk is running, from its sysfs state.
#include <string.h>

#include <string>

#include "disk_int.hpp"
#include "velm/disk.h"
#include "vlib/root.h"

int VELMDiskIsRunning(const char *szDevPath)
{
    if (!szDevPath)
        return 0;
    const char *dev = strstr(szDevPath, "/dev/");
    const char *name = dev ? dev + 5 : velm::DiskBaseName(szDevPath);
    std::string file = std::string("/sys/block/") + name + "/device/state";
    char line[1024] = "";
    if (!velm::FirstLineRead(vlib::rooted(file), line, sizeof(line)))
        return 0;
    return strncmp(line, "running", 7) == 0 ? 1 : 0;
}
