#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <string>

#include "services_int.hpp"
#include "velm/service.h"
#include "vlib/error.h"
#include "vlib/log.h"
#include "vlib/root.h"
#include "vlib/walk.hpp"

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

enum class Replaced { No, Yes, NotDurable };

/* The link made under a name of its own beside the old one, then renamed over it and its
 * folder synced: the service has its old link or its new one at every moment, and the new
 * one stays after a power cut (a data move removes the old copy only once it does). A folder
 * that could not be synced leaves the new link standing, not known to stay. */
Replaced LinkReplace(const std::string &link, const char *szTarget)
{
    const size_t slash = link.rfind('/');
    const std::string leaf = link.substr(slash + 1);
    vlib::UniqueFd dir(open(link.substr(0, slash).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!dir.Ok())
        return Replaced::No;
    std::string temp;
    for (int tries = 0; tries < 20 && temp.empty(); ++tries) {
        unsigned int random = 0;
        if (getrandom(&random, sizeof(random), 0) != sizeof(random))
            return Replaced::No;
        char name[64];
        snprintf(name, sizeof(name), ".%s.%08x", leaf.c_str(), random);
        if (symlinkat(szTarget, dir.Get(), name) == 0)
            temp = name;
        else if (errno != EEXIST)
            return Replaced::No;
    }
    if (temp.empty())
        return Replaced::No;
    if (renameat(dir.Get(), temp.c_str(), dir.Get(), leaf.c_str()) != 0) {
        unlinkat(dir.Get(), temp.c_str(), 0);
        return Replaced::No;
    }
    return fsync(dir.Get()) == 0 ? Replaced::Yes : Replaced::NotDurable;
}

int LinkSet(int id, const char *szTarget)
{
    VELM_SERVICE_INFO info;
    if (VELMServiceSettingGet(id, &info) < 0) {
        VLIBCLog(LOG_ERR, "%s(%d)[%X] Failed to get service info : id = %d", VLIB_SRC_FILE,
                 __LINE__, VLIBCErrGet(), id);
        return -1;
    }
    // A target the link's own reader cannot take whole could be neither read, changed nor
    // removed through the service afterwards.
    if (strlen(szTarget) >= sizeof(info.szLinkTarget)) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        VLOG_ERR("Link target of service %d is too long: %s", id, szTarget);
        return -1;
    }
    if (velm::ServiceFolderState(szTarget) < 0 || !ServicesDir())
        return -1;
    std::string link = vlib::rooted(info.szLinkPath);
    Replaced replaced = LinkReplace(link, szTarget);
    if (replaced == Replaced::Yes)
        return 0;
    VLIB_ERR(errno == ENOSPC ? VLIB_ERR_NO_SPACE : VLIB_ERR_WRITE);
    if (replaced == Replaced::NotDurable)
        VLIBCLog(LOG_ERR, "%s(%d)The link %s names %s now, but its folder could not be synced", VLIB_SRC_FILE,
                 __LINE__, info.szLinkPath, szTarget);
    else
        VLIBCLog(LOG_ERR, "%s(%d)Failed to create link of %s for share=%s", VLIB_SRC_FILE, __LINE__,
                 info.szLinkPath, szTarget);
    return -1;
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
