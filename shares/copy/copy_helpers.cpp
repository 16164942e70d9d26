#include <errno.h>
#include <unistd.h>

#include "copy_int.hpp"

namespace velm::copy {

ssize_t CopyWriteAll(int fd, const char *pBuf, size_t cb)
{
    size_t done = 0;
    while (done < cb) {
        ssize_t n = write(fd, pBuf + done, cb - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        done += (size_t)n;
    }
    return (ssize_t)done;
}

}  // namespace velm::copy
