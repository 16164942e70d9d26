#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ea_int.hpp"
#include "platform/fattr.h"

int VELMEAArchiveBitSet(const char *szPath)
{
    if (!szPath)
        return -1;
    // The path lies in a share: a link or a FIFO planted in a file's place is never
    // followed or waited on, and only files and folders are marked.
    velm::ea::Fd fd(open(szPath, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat st;
    if (!fd.Ok() || fstat(fd.Get(), &st) != 0 || !(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)))
        return -1;
    return PLATFileAttrCtl(fd.Get(), F_SETSMB_ARCHIVE);
}
