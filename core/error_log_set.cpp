// Appends one line to a log: whole or not at all, so that a full file system never leaves a
// cut line for the next append to run into.
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "kvfile_internal.hpp"
#include "vlib/error.h"
#include "vlib/rewrite.hpp"
#include "vlib/walk.hpp"

static int AppendLine(const char *szPath, const char *szText)
{
    struct stat st;
    const bool made = lstat(szPath, &st) != 0;
    vlib::UniqueFd fd(open(szPath, O_RDWR | O_CREAT | O_CLOEXEC, 0666));
    if (!fd.Ok() || fstat(fd.Get(), &st) != 0) {
        VLIB_ERR(VLIB_ERR_OPEN);
        return -1;
    }
    if (!vlib::AppendWhole(fd.Get(), st.st_size, std::string(szText) + "\n")) {
        if (made)
            unlink(szPath);
        VLIB_ERR(VLIB_ERR_WRITE);
        return -1;
    }
    // A log made here keeps its lines through a power cut only once its name is durable too.
    if (made)
        vlib::SyncFolderHolding(szPath);
    return 0;
}

int VLIBCErrorLogSet(const char *szPath, const char *szText)
{
    if (!szPath || !szText) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    return vlib::NoThrow([&] { return AppendLine(szPath, szText); });
}
