/*
 * Finds the volume of a share from its database record: the share's path without its last
 * component goes to the caller's buffer, with 1. A share that is not known gives 0 and an empty
 * buffer, and bad arguments or a path that does not fit give -1.
 */
#include <syslog.h>

#include <string>

#include "placement_int.hpp"
#include "services_int.hpp"
#include "velm/share.h"
#include "vlib/error.h"
#include "vlib/log.h"

namespace {

int VolumeGetByShare(const char *szShareName, char *szBuf, int cbBuf)
{
    PVELMSHARE pShare = nullptr;
    if (VELMShareGet(szShareName, &pShare) != 0 || !pShare) {
        VELMShareFree(pShare);
        return 0;
    }
    std::string path = pShare->szPath;
    VELMShareFree(pShare);
    // For /volume1/docs the last slash is at index 8, which leaves /volume1.
    size_t slash = path.rfind('/');
    std::string parent = slash == std::string::npos ? std::string() : path.substr(0, slash);
    return velm::ServicePathCopy(parent, szBuf, cbBuf) ? 1 : -1;
}

}  // namespace

int VELMServiceVolumeGetByShare(const char *szShareName, char *szBuf, int cbBuf)
{
    if (!szShareName || !*szShareName || !szBuf || cbBuf < 1) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        VLOG(LOG_DEBUG, "Bad parameters");
        return -1;
    }
    szBuf[0] = '\0';
    return velm::Guarded(-1, [&] { return VolumeGetByShare(szShareName, szBuf, cbBuf); });
}
