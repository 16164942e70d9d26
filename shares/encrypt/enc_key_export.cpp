// Action 5: the exported key file sent to standard output as a download.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include "enc_int.hpp"
#include "vlib/fileutil.h"
#include "vlib/log.h"
#include "vlib/root.h"

namespace velm::enc {

namespace {

bool WriteAll(const char *data, size_t len)
{
    while (len > 0) {
        ssize_t n = write(STDOUT_FILENO, data, len);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        len -= (size_t)n;
    }
    return true;
}

int Send(int fd, const char *szName)
{
    fflush(stdout);
    std::string head = std::string("Content-Type:application/octet-stream\n"
                                   "Content-Disposition:inline; filename=\"") +
                       szName + ".key\"\n\n";
    if (!WriteAll(head.data(), head.size())) {
        VLOG_ERR("after write");
        VLIB_ERR(VLIB_ERR_WRITE);
        return -1;
    }
    char block[64];
    for (;;) {
        ssize_t n = read(fd, block, sizeof(block));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            VLIB_ERR(VLIB_ERR_READ);
            return -1;
        }
        if (n == 0)
            return 0;
        if (!WriteAll(block, (size_t)n)) {
            VLOG_ERR("after write");
            VLIB_ERR(VLIB_ERR_WRITE);
            return -1;
        }
    }
}

}  // namespace

int KeyExport(VELMSHAREENC &ctx)
{
    if (!NameUsable(ctx))
        return -1;
    const std::string path = vlib::rooted(VELM_ENC_EXPORT_FILE) + ctx.szName;
    /* Only a file of this system (the superuser's, of one name, closed to others): a
     * planted link, FIFO, hard link or another user's file is refused. */
    int fd = VLIBCFileRootOwnedOpen(path.c_str(), O_RDONLY, 0);
    int ret = fd < 0 ? -1 : Send(fd, ctx.szName);
    if (fd >= 0)
        close(fd);
    unlink(path.c_str());
    return ret;
}

}  // namespace velm::enc
