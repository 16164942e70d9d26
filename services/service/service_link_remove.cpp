/*
 * Removes the link of a service, taking its path from the service's settings; a link that does not
 * exist counts as success.
 */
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

static int LinkRemove(int id)
{
    VELM_SERVICE_INFO info;
    // This read also fails when the path holds something other than a link, so a plain file there
    // is left in place.
    if (VELMServiceSettingGet(id, &info) < 0) {
        VLIBCLog(LOG_ERR, "%s(%d)[%X] Failed to get service info : id = %d", VLIB_SRC_FILE,
                 __LINE__, VLIBCErrGet(), id);
        return -1;
    }
    std::string link = vlib::rooted(info.szLinkPath);
    struct stat st;
    // lstat looks at the link itself, so a link whose target is gone is still found and removed.
    if (lstat(link.c_str(), &st) != 0)
        return 0;
    if (unlink(link.c_str()) == 0)
        return 0;
    VLIB_ERR(errno == ENOENT ? VLIB_ERR_NO_FILE : VLIB_ERR_WRITE);
    VLIBCLog(LOG_ERR, "%s(%d)[%X] unlink : %s", VLIB_SRC_FILE, __LINE__, VLIBCErrGet(),
             link.c_str());
    return -1;
}

int VELMServiceLinkRemove(int id)
{
    return velm::Guarded(-1, [&] { return LinkRemove(id); });
}
