// Internal helpers of the disk family (not part of the library's C interface).
#ifndef VELM_DISK_INT_HPP
#define VELM_DISK_INT_HPP

#include <sys/types.h>
#include <unistd.h>

#include <string>

#include "vlib/szlist.h"

namespace velm {

/* A descriptor closed when it goes out of scope. */
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd()
    {
        if (fd_ >= 0)
            close(fd_);
    }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    int get() const { return fd_; }
    bool ok() const { return fd_ >= 0; }

private:
    int fd_;
};

/* Opens a device path of the appliance's namespace ("/dev/sdb") under the system root. */
int DiskDeviceOpen(const char *szDevPath, int flags);

/* The text after the last '/' of a path (the whole text when it has none). */
const char *DiskBaseName(const char *szPath);

/* The text with the glob pattern characters escaped, so that it matches only itself. */
std::string GlobEscaped(const char *szText);

/* The first line of a file (at most cb - 1 bytes, line feed kept) into szBuf; false when
 * the file cannot be opened. An empty file gives "". */
bool FirstLineRead(const std::string &hostPath, char *szBuf, int cb);

/* The status file of a running copy of the disk and the copying process: 0, or -1 when
 * no copy runs. Files of ended copies are removed on the way. */
int DiskDdStatusFileFind(const char *szDisk, std::string &path, pid_t *pPid);

/* The swap list's key and its settings file. */
constexpr const char *kSwapKey = "swap_disks";

/* The swap-list index of a disk: 1 with *pIdx for an internal disk, 0 for any other
 * disk, -1 when the disk cannot be parsed (logged). */
int DiskSwapIndex(const char *szDisk, int *pIdx);

/* Splits a swap list value at blanks onto *ppList; -1 logged. */
int DiskSwapSplit(const char *szValue, PVLIB_SZLIST *ppList);

/* Tests: the next VELMDiskIsAssignedToSwap counts as the first of the process. */
void DiskSwapFirstCallReset();

}  // namespace velm

#endif
