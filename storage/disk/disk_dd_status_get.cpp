// The progress of a running disk copy, from the line "done/total" (bytes) of its status file.
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <string>

#include "disk_int.hpp"
#include "velm/disk.h"
#include "vlib/fileutil.h"

int VELMDiskDdStatusGet(const char *szDisk, uint64_t *pDoneMB, uint64_t *pTotalMB)
{
    if (!szDisk || !pDoneMB || !pTotalMB)
        return -1;
    std::string path;
    pid_t pid = 0;
    // With no running copy the answer is still 0, and neither output is written.
    if (velm::DiskDdStatusFileFind(szDisk, path, &pid) != 0)
        return 0;
    int fd = VLIBCFileRootOwnedOpen(path.c_str(), O_RDONLY, 0);
    FILE *fp = fd >= 0 ? fdopen(fd, "r") : nullptr;
    if (!fp) {
        // A failed fdopen does not take over the descriptor, so it is closed here; once fdopen
        // succeeds, fclose closes both.
        if (fd >= 0)
            close(fd);
        return 0;
    }
    unsigned long long done = 0, total = 0;
    int got = fscanf(fp, "%llu/%llu\n", &done, &total);
    fclose(fp);
    // Both numbers must parse before either output is written. The shifts by 20 then give whole
    // MiB, rounded down: 3145727 bytes become 2.
    if (got != 2)
        return -1;
    *pDoneMB = done >> 20;
    *pTotalMB = total >> 20;
    return 0;
}
