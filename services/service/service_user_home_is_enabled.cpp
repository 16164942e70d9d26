#include <limits.h>
#include <string.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <string>

#include "services_int.hpp"
#include "velm/service.h"
#include "vlib/kvfile.h"
#include "vlib/log.h"
#include "vlib/root.h"
#include "vlib/velminfo.h"

namespace {

/* The link the system leaves while no volume holds the homes. */
const char kFakeHomeLink[] = "/volume1/@fake_home_link";

bool SettingYes(const std::string &conf, const char *szKey)
{
    return VLIBCFileCheckKeyValue(conf.c_str(), szKey, "yes", 0) == 1;
}

bool HomesLinked()
{
    std::string link = vlib::rooted("/var/services/homes");
    struct stat st;
    if (lstat(link.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
        return false;
    char szTarget[PATH_MAX];
    ssize_t n = readlink(link.c_str(), szTarget, sizeof(szTarget) - 1);
    if (n < 0) {
        VLOG_ERR("readlink(%s) failed (%m)", link.c_str());
        return false;
    }
    szTarget[n] = '\0';
    // Root makes and hands over the users' homes in the folder the link names: one reached
    // through a user's link (a volume whose share folder users write) serves no homes.
    return strcmp(szTarget, kFakeHomeLink) != 0 && velm::ServiceFolderState(szTarget) == 1;
}

int HomeIsEnabled(int userKind, const uint32_t *pUid)
{
    if (userKind != VELM_HOME_USER_LOCAL && userKind != VELM_HOME_USER_DOMAIN &&
        userKind != VELM_HOME_USER_LDAP)
        return 0;
    std::string conf = vlib::rooted(VLIB_VELMINFO_CONF);
    if (!SettingYes(conf, "userHomeEnable") || !HomesLinked())
        return 0;
    if (userKind == VELM_HOME_USER_DOMAIN && !SettingYes(conf, "enableduserhome"))
        return 0;
    if (userKind == VELM_HOME_USER_LDAP && !SettingYes(conf, "enableluserhome"))
        return 0;
    // System accounts and the guest account (1025) have no home.
    if (userKind == VELM_HOME_USER_LOCAL && pUid &&
        ((*pUid >= 1 && *pUid <= 1023) || *pUid == 1025))
        return 0;
    return 1;
}

}  // namespace

int VELMServiceUserHomeIsEnabled(int userKind, const uint32_t *pUid)
{
    return velm::Guarded(0, [&] { return HomeIsEnabled(userKind, pUid); });
}
