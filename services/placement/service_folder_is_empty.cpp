/*
 * Tells whether a folder has no entries besides "." and "..": 1 when empty, 0 otherwise. A failure
 * also gives 0, and the error record then tells a missing folder from other failures.
 */
#include <dirent.h>
#include <errno.h>
#include <string.h>

#include <string>

#include "services_int.hpp"
#include "velm/serviceplace.h"
#include "vlib/error.h"
#include "vlib/root.h"

namespace {

const int kErrOther = 0x8000;  // an error other than a missing folder

int FolderIsEmpty(const char *szPath)
{
    DIR *pDir = opendir(vlib::HostPath(szPath).c_str());
    if (!pDir) {
        VLIB_ERR(errno == ENOENT || errno == ENOTDIR ? VELM_ERR_SERVICE_NOT_DIR : kErrOther);
        return 0;
    }
    int empty = 1;
    // readdir returns null both at the end and on an error, so errno must be 0 before the loop for
    // the check after it to tell them apart.
    errno = 0;
    while (struct dirent *pEnt = readdir(pDir)) {
        if (strcmp(pEnt->d_name, ".") != 0 && strcmp(pEnt->d_name, "..") != 0) {
            empty = 0;
            break;
        }
    }
    if (empty && errno != 0) {
        VLIB_ERR(kErrOther);
        empty = 0;
    }
    closedir(pDir);
    return empty;
}

}  // namespace

int ServiceFolderIsEmpty(const char *szPath)
{
    if (!szPath || !*szPath) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return 0;
    }
    return velm::Guarded(0, [&] { return FolderIsEmpty(szPath); });
}
