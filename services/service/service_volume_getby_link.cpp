#include <errno.h>
#include <string.h>
#include <syslog.h>
#include <unistd.h>

#include <string>

#include "services_int.hpp"
#include "velm/service.h"
#include "velm/share.h"
#include "vlib/error.h"
#include "vlib/log.h"
#include "vlib/root.h"

namespace {

const int kErrNotALink = 0xE200;
const int kErrTooLong = 0xBF00;

/* The volume of a link target: its parent folder, or the parent of an "@database" folder
 * (/volume1/@database/mysql lies on /volume1). Empty for a target without a folder. */
/* The target with doubled slashes made single and trailing ones dropped, so that its last
 * component is its folder's name ("/volume1//web/" is "/volume1/web"). */
std::string Normalized(const std::string &target)
{
    std::string out;
    for (char c : target)
        if (c != '/' || out.empty() || out.back() != '/')
            out += c;
    while (out.size() > 1 && out.back() == '/')
        out.pop_back();
    return out;
}

std::string VolumeOf(const std::string &linkTarget)
{
    std::string target = Normalized(linkTarget);
    size_t slash = target.rfind('/');
    if (slash == std::string::npos)
        return std::string();
    std::string parent = target.substr(0, slash);
    size_t up = parent.rfind('/');
    if (up != std::string::npos && parent.compare(up + 1, std::string::npos, "@database") == 0)
        parent.resize(up);
    return parent;
}

int ReadLink(const char *szLinkPath, char *szTarget, int cbTarget, char *szVolume, int cbVolume)
{
    ssize_t n = readlink(szLinkPath, szTarget, (size_t)cbTarget);
    if (n < 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return 0;
        if (errno == EINVAL) {
            VLIB_ERR(kErrNotALink);
            return -1;
        }
        VLOG_ERR("szLinkPath = %s ,link value = %s , errno=%m", szLinkPath, "");
        VLIB_ERR(VLIB_ERR_UNICODE);
        return -1;
    }
    // A text that fills the buffer may have been cut: it is refused, never used.
    if (n >= cbTarget) {
        szTarget[0] = '\0';
        VLIB_ERR(kErrTooLong);
        return -1;
    }
    szTarget[n] = '\0';
    // A folder reached through a link on the way (one a user made on a volume whose share
    // folder is its root) is not the service's data.
    int isFolder = velm::ServiceFolderState(szTarget) == 1 ? 1 : 0;
    std::string volume = VolumeOf(szTarget);
    if (volume.size() >= (size_t)cbVolume) {
        VLIB_ERR(kErrTooLong);
        return -1;
    }
    memcpy(szVolume, volume.c_str(), volume.size() + 1);
    return isFolder;
}

}  // namespace

int VELMServiceVolumeGetByLink(const char *szLinkPath, char *szTarget, int cbTarget,
                               char *szVolume, int cbVolume)
{
    if (!szLinkPath || !*szLinkPath || !szTarget || !szVolume || cbTarget < 1 || cbVolume < 1) {
        VLIB_ERR(VLIB_ERR_BAD_PARAM);
        return -1;
    }
    szTarget[0] = '\0';
    szVolume[0] = '\0';
    return velm::Guarded(-1, [&] {
        return ReadLink(szLinkPath, szTarget, cbTarget, szVolume, cbVolume);
    });
}
