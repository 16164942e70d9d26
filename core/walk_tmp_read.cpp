// Reads files in /tmp that other programs of the system write, only when they are files
// of this system: a table, progress or pid file planted there by someone else says nothing.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include "vlib/kvfile.h"
#include "vlib/walk.hpp"

FILE *vlib::TmpFopen(std::string_view path)
{
    UniqueFd fd(TmpOpen(path, O_RDONLY));
    FILE *fp = fd.Ok() ? fdopen(fd.Get(), "r") : nullptr;
    if (fp)
        fd.Release();
    return fp;
}

int vlib::TmpGetKeyValue(std::string_view path, const char *szKey, char *szBuf, int cbBuf, int flags)
{
    UniqueFd fd(TmpOpen(path, O_RDONLY));
    if (!fd.Ok())
        return -1;
    return VLIBCFileGetKeyValue(FdPath(fd.Get()).c_str(), szKey, szBuf, cbBuf, flags);
}
