#include <dirent.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "services_int.hpp"
#include "velm/serviceconf.h"
#include "vlib/error.h"
#include "vlib/log.h"
#include "vlib/root.h"
#include "vlib/walk.hpp"

namespace {

/* The definition file name in the folder dirFd, opened for reading when it is a regular file
 * (through a link or not): a FIFO, a device or a folder there is passed over (logged), never
 * opened where an open could block or act. -1 when it is not one. */
int DefinitionOpen(int dirFd, const std::string &dir, const char *szName)
{
    struct stat st;
    if (fstatat(dirFd, szName, &st, 0) != 0 || !S_ISREG(st.st_mode)) {
        VLOG_ERR("%s/%s is not a regular file, passed over", dir.c_str(), szName);
        return -1;
    }
    vlib::UniqueFd fd(openat(dirFd, szName, O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd.Ok() || fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) {
        VLOG_ERR("%s/%s cannot be opened as a regular file, passed over", dir.c_str(), szName);
        return -1;
    }
    return fd.Release();
}

/* Reads every regular file of one folder in alphabetical order; the number of files read. */
int ReadFolder(const char *szDir, VELM_SERVICE_CONF **ppList)
{
    std::string dir = vlib::rooted(szDir);
    vlib::UniqueFd dirFd(open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct dirent **ppEntries = nullptr;
    int n = dirFd.Ok() ? scandirat(dirFd.Get(), ".", &ppEntries, nullptr, alphasort) : -1;
    if (n < 0) {
        VLIB_ERR(VLIB_ERR_CHILD);
        VLOG_ERR("Failed to list %s, velmerr=[0x%04X %s:%d]", dir.c_str(), VLIBCErrGet(),
                 VLIBCErrFileGet(), VLIBCErrLineGet());
        return 0;
    }
    int count = 0;
    for (int i = 0; i < n; i++) {
        const char *szName = ppEntries[i]->d_name;
        if (strcmp(szName, ".") != 0 && strcmp(szName, "..") != 0) {
            // Read through the descriptor of the file checked, whatever the name leads to by then.
            vlib::UniqueFd fd(DefinitionOpen(dirFd.Get(), dir, szName));
            if (fd.Ok() && VELMServiceConfGet(vlib::FdPath(fd.Get()).c_str(), ppList) == 0)
                count++;
        }
        free(ppEntries[i]);
    }
    free(ppEntries);
    return count;
}

}  // namespace

int VELMServiceConfEnum(VELM_SERVICE_CONF **ppList, unsigned int selector)
{
    if (!ppList || !(selector & (VELM_SERVICE_CONF_DIR_SYSTEM | VELM_SERVICE_CONF_DIR_LOCAL))) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        VLOG_ERR("Bad Parameters![0x%04X %s:%d]", VLIBCErrGet(), VLIBCErrFileGet(),
                 VLIBCErrLineGet());
        return -1;
    }
    return velm::Guarded(-1, [&] {
        int count = 0;
        if (selector & VELM_SERVICE_CONF_DIR_SYSTEM)
            count += ReadFolder(VELM_SERVICE_CONF_SYSTEM_DIR, ppList);
        if (selector & VELM_SERVICE_CONF_DIR_LOCAL)
            count += ReadFolder(VELM_SERVICE_CONF_LOCAL_DIR, ppList);
        return count;
    });
}
