#include <fcntl.h>
#include <unistd.h>

#include "ea_int.hpp"
#include "platform/fattr.h"

int VELMEAArchiveBitSet(const char *szPath)
{
    if (!szPath)
        return -1;
    velm::ea::Fd fd(open(szPath, O_RDONLY | O_CLOEXEC));
    if (!fd.Ok())
        return -1;
    return PLATFileAttrCtl(fd.Get(), F_SETSMB_ARCHIVE);
}
