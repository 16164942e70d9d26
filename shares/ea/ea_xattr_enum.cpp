/*
 * Collects the extended attribute names of a file or folder into a caller's string list. The path
 * is walked once to a descriptor, and List then asks through that descriptor's path, first for the
 * size of the names and then for the names themselves. A missing file, or one without attributes,
 * is a success that resets the list.
 */
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>

#include "ea_int.hpp"
#include "platform/xattr.h"
#include "vlib/log.h"
#include "vlib/walk.hpp"

namespace {

// The names of the attributes, appended to the list.
int List(const char *szPath, PVLIB_SZLIST *ppList)
{
    ssize_t cb = PLATListxattr(szPath, nullptr, 0);
    if (cb == 0 || (cb < 0 && (errno == ENOENT || errno == ENODATA))) {
        VLIBCSzListReset(*ppList);
        return 0;
    }
    if (cb < 0) {
        VLIB_ERR(VLIB_ERR_CHILD);
        return -1;
    }
    // The extra zero byte ends the last name in any case, so strlen below stays inside the buffer.
    char *names = (char *)calloc(1, (size_t)cb + 1);
    if (!names) {
        VLIB_ERR(VLIB_ERR_BUFFER_SMALL);
        return -1;
    }
    ssize_t got = PLATListxattr(szPath, names, (size_t)cb);
    int ret = 0;
    if (got < 0) {
        VLIB_ERR(VLIB_ERR_CHILD);
        ret = -1;
    }
    // The names lie end to end, each with its NUL: for "user.a" and "user.b" got is 14, and at
    // runs 0, 7, 14. A failed push ends the loop through ret.
    for (ssize_t at = 0; ret == 0 && at < got;) {
        const char *name = names + at;
        if (VLIBCSzListPush(ppList, name) < 0)
            ret = -1;
        at += (ssize_t)strlen(name) + 1;
    }
    free(names);
    return ret;
}

}  // namespace

int VELMEAXattrEnum(const char *szPath, PVLIB_SZLIST *ppList)
{
    VLIB_CHECK_ARG(((void *)0) != szPath, -1);
    VLIB_CHECK_ARG(((void *)0) != ppList, -1);
    VLIB_CHECK_ARG(NULL != *ppList, -1);
    // The file is reached with no link at any component; its names through its descriptor.
    try {
        velm::ea::Fd fd(velm::ea::WalkPath(szPath, O_RDONLY, 0, vlib::kWalkFileOrFolder));
        if (!fd.Ok() && errno == ENOENT) {
            VLIBCSzListReset(*ppList);
            return 0;
        }
        if (!fd.Ok())
            return -1;
        return List(velm::ea::SelfFdPath(fd.Get()).c_str(), ppList);
    } catch (...) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return -1;
    }
}
