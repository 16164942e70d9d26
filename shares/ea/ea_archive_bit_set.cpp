#include <fcntl.h>
#include <unistd.h>

#include "ea_int.hpp"
#include "platform/fattr.h"
#include "vlib/walk.hpp"

int VELMEAArchiveBitSet(const char *szPath)
{
    if (!szPath)
        return -1;
    // The path lies in a share: a link at any of its components or a FIFO planted in a
    // file's place is never followed or waited on, and only files and folders are marked.
    try {
        velm::ea::Fd fd(velm::ea::WalkPath(szPath, O_RDONLY, 0, vlib::kWalkFileOrFolder | vlib::kWalkChange));
        if (!fd.Ok())
            return -1;
        return PLATFileAttrCtl(fd.Get(), F_SETSMB_ARCHIVE);
    } catch (...) {
        return -1;
    }
}
