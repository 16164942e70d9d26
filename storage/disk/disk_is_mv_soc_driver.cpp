// Whether a disk hangs on the SoC's built-in Marvell SATA controller: the driver name
// of its SCSI host is exactly "mvSata".
#include <glob.h>
#include <string.h>

#include <string>

#include "disk_int.hpp"
#include "velm/disk.h"
#include "vlib/log.h"
#include "vlib/root.h"

int VELMDiskIsMvSocDriver(const char *szDisk)
{
    if (!szDisk) {
        VLOG_ERR("bad parameter");
        return -1;
    }
    // This form, without the system root or escapes, is only for the log; the search uses
    // hostPattern.
    std::string pattern = std::string("/sys/block/") + velm::DiskBaseName(szDisk) +
                          "/device/../../scsi*/proc_name";
    std::string hostPattern = vlib::rooted("/sys/block/") + velm::GlobEscaped(velm::DiskBaseName(szDisk)) +
                              "/device/../../scsi*/proc_name";
    glob_t g;
    // glob also returns nonzero when nothing matches, so a disk without such a host entry gives
    // -1, not 0.
    if (glob(hostPattern.c_str(), 0, nullptr, &g) != 0) {
        globfree(&g);
        VLOG_ERR("Can't get sata chip name from pattern %s", pattern.c_str());
        return -1;
    }
    int found = 0;
    for (size_t i = 0; i < g.gl_pathc && !found; ++i) {
        // Room for 15 characters is enough: a longer driver name is cut, but what remains still
        // differs from the six letters of mvSata.
        char line[16] = "";
        if (!velm::FirstLineRead(g.gl_pathv[i], line, sizeof(line))) {
            VLOG_ERR("can't open %s", vlib::SysPath(g.gl_pathv[i]).c_str());
            continue;
        }
        // FirstLineRead keeps the line feed, which would make the exact comparison fail.
        line[strcspn(line, "\n")] = '\0';
        found = strcmp(line, "mvSata") == 0;
    }
    globfree(&g);
    return found;
}
