#include <dirent.h>
#include <stdlib.h>
#include <string.h>

#include <string>

#include "services_int.hpp"
#include "velm/serviceconf.h"
#include "vlib/error.h"
#include "vlib/log.h"
#include "vlib/root.h"

namespace {

/* Reads every entry of one folder in alphabetical order; the number of files read. */
int ReadFolder(const char *szDir, VELM_SERVICE_CONF **ppList)
{
    std::string dir = vlib::rooted(szDir);
    struct dirent **ppEntries = nullptr;
    int n = scandir(dir.c_str(), &ppEntries, nullptr, alphasort);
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
            std::string path = dir + "/" + szName;
            if (VELMServiceConfGet(path.c_str(), ppList) == 0)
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
