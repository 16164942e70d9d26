#include <errno.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <string>

#include "services_int.hpp"
#include "velm/service.h"
#include "vlib/error.h"
#include "vlib/log.h"
#include "vlib/root.h"

namespace {

const int kErrMkdir = 0x3C00;

/* /var/services as a folder; whatever else has that name goes. */
bool ServicesDir()
{
    std::string dir = vlib::rooted(VELM_SERVICES_DIR);
    struct stat st;
    if (stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
        return true;
    unlink(dir.c_str());
    if (mkdir(dir.c_str(), 0755) == 0)
        return true;
    VLIB_ERR(errno == ENOSPC ? VLIB_ERR_NO_SPACE : kErrMkdir);
    VLIBCLog(LOG_ERR, "%s(%d)Failed to mkdir : %s", VLIB_SRC_FILE, __LINE__, dir.c_str());
    return false;
}

int LinkSet(int id, const char *szTarget)
{
    VELM_SERVICE_INFO info;
    if (VELMServiceSettingGet(id, &info) < 0) {
        VLIBCLog(LOG_ERR, "%s(%d)[%X] Failed to get service info : id = %d", VLIB_SRC_FILE,
                 __LINE__, VLIBCErrGet(), id);
        return -1;
    }
    if (!ServicesDir())
        return -1;
    std::string link = vlib::rooted(info.szLinkPath);
    unlink(link.c_str());
    if (symlink(szTarget, link.c_str()) != 0) {
        VLIB_ERR(VLIB_ERR_WRITE);
        VLIBCLog(LOG_ERR, "%s(%d)Failed to create link of %s for share=%s", VLIB_SRC_FILE,
                 __LINE__, info.szLinkPath, szTarget);
        return -1;
    }
    return 0;
}

}  // namespace

int VELMServiceLinkSet(int id, const char *szTarget)
{
    if (!szTarget || !*szTarget) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    return velm::Guarded(-1, [&] { return LinkSet(id, szTarget); });
}
