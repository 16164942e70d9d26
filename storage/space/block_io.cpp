/*
 * Finds the whole disk behind a path, opens it at the super block and moves bytes in full.
 * BlockOpen leaves the descriptor at VELM_BLOCK_OFFSET, so the first read or write after it starts
 * at the block's byte 0.
 */
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "block_int.hpp"
#include "storage_int.hpp"
#include "velm/disk.h"
#include "velm/extdisk.h"
#include "velm/storage_err.h"
#include "vlib/error.h"
#include "vlib/log.h"
#include "vlib/root.h"

bool velm::BlockDiskOf(const char *szPath, std::string &disk)
{
    DISK_PORT_TYPE port = VELMExternalDiskPortCheck(szPath);
    if (port == DISK_PORT_TYPE_UNKNOWN || port == DISK_PORT_TYPE_VELMBOOT) {
        VLOG_ERR("bad paramters: disk path: %s", szPath);
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return false;
    }
    char whole[64] = "";
    VELMDiskPartitionNumRemove(szPath, whole, sizeof(whole));
    // A bare name gets the directory in front, so "sda" becomes "/dev/sda"; a full path stays as
    // it is.
    disk = whole[0] == '/' ? whole : std::string("/dev/") + whole;
    return true;
}

// On success the caller owns the descriptor and must close it.
int velm::BlockOpen(const std::string &disk, int flags)
{
    int fd = open(vlib::HostPath(disk).c_str(), flags | O_CLOEXEC);
    if (fd < 0) {
        VLOG_ERR("Failed to open path: %s, errno=%m", disk.c_str());
        VLIB_ERR(VELM_ERR_DISK_IO);
        return -1;
    }
    if (lseek64(fd, VELM_BLOCK_OFFSET, SEEK_SET) != VELM_BLOCK_OFFSET) {
        VLOG_ERR("lseek failed: %s,  msg:%m", disk.c_str());
        VLIB_ERR(VELM_ERR_DISK_IO);
        close(fd);
        return -1;
    }
    return fd;
}

// An error and the end of the data both just end the loop, so the caller must compare the count
// with len.
ssize_t velm::BlockReadFull(int fd, void *buf, size_t len)
{
    size_t done = 0;
    while (done < len) {
        ssize_t n = read(fd, (char *)buf + done, len - done);
        // A signal that came before any byte was moved is no failure; the same call is made again.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += (size_t)n;
    }
    return (ssize_t)done;
}

ssize_t velm::BlockWriteFull(int fd, const void *buf, size_t len)
{
    size_t done = 0;
    while (done < len) {
        ssize_t n = write(fd, (const char *)buf + done, len - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += (size_t)n;
    }
    return (ssize_t)done;
}
