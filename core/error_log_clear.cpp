#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include "vlib/error.h"

void VLIBCErrorLogClear(const char *szPath)
{
    if (!szPath)
        return;
    // Never waiting on a FIFO at the name, and emptying only a regular file.
    int fd = open(szPath, O_WRONLY | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0)
        return;
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ftruncate(fd, 0) == 0)
        fsync(fd);
    close(fd);
}
