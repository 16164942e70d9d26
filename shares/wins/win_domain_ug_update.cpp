// Starts a domain user or group list build in a detached process.
#include <dirent.h>
#include <errno.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "vlib/log.h"
#include "vlib/proc.h"
#include "wins_fetch.hpp"
#include "wins_int.hpp"

/* After a whole build of every domain: removes each file of the private folder whose name
 * begins with the prefix, but the lists of the domains just built. Before the build they
 * are the only lists there are, so they go only once their replacements stand. */
/* A builder's temporary list ("<prefix>.tmp.<domain>.<pid>") while its builder lives. */
static bool FetchInProgress(const std::string &name, const char *szPrefix)
{
    if (name.rfind(std::string(szPrefix) + ".tmp.", 0) != 0)
        return false;
    const int pid = atoi(name.c_str() + name.rfind('.') + 1);
    return pid > 0 && (kill(pid, 0) == 0 || errno == EPERM);
}

static void RemoveOtherListFiles(int type, const VLIB_SZLIST *pDomains)
{
    const char *szPrefix = velm::ListPrefix(type);
    std::vector<std::string> kept;
    for (int i = 0; i < pDomains->nItem; i++)
        kept.push_back(std::string(szPrefix) + "." + velm::DomainKey(VLIBCSzListGet(pDomains, i)));
    const std::string dirPath = velm::PrivatePath("");
    DIR *dir = opendir(dirPath.c_str());
    if (!dir)
        return;
    std::vector<std::string> names;
    while (struct dirent *ent = readdir(dir))
        if (strncmp(ent->d_name, szPrefix, strlen(szPrefix)) == 0 &&
            std::find(kept.begin(), kept.end(), ent->d_name) == kept.end() &&
            !FetchInProgress(ent->d_name, szPrefix))
            names.emplace_back(ent->d_name);
    closedir(dir);
    for (const std::string &name : names)
        unlink(velm::PrivatePath(name).c_str());
}

static int Update(int type, const char *szDomain)
{
    PVLIB_SZLIST pList = VLIBCSzListAlloc(512);
    if (!pList) {
        VLIB_ERR(VLIB_ERR_NO_MEMORY);
        return -1;
    }
    int ret = szDomain ? (VLIBCSzListPush(&pList, szDomain) < 0 ? -1 : 0)
                       : VELMWinTrustDomainListGet(&pList);
    if (ret == 0 && !velm::BuilderRunning(type)) {
        int forked = VLIBCProcForkNoWaitChild();
        if (forked == 0) {
            int built = VELMWinGetDomainUGEx(&pList, type);
            if (built != 0)
                VLOG_ERR("query domain user/group fail using specify domain=%s",
                         szDomain ? szDomain : "(all)");
            else if (!szDomain)
                RemoveOtherListFiles(type, pList);
            _exit(built == 0 ? 0 : 1);
        }
        if (forked < 0) {
            VLOG_ERR("Failed to fork(). errno=[%d/%m]", errno);
            ret = -1;
        } else {
            VLOG(LOG_INFO, "domain %s starts building.",
                 type == VELM_DOMAIN_UG_GROUP ? "group" : "user");
        }
    }
    VLIBCSzListFree(pList);
    return ret;
}

int VELMWinDomainUGUpdate(int type, const char *szDomain)
{
    if (!velm::TrustSupported())
        return -1;
    VLIB_CHECK_ARG(VELM_DOMAIN_UG_USER == type || VELM_DOMAIN_UG_GROUP == type, -1);
    return velm::NoThrow([&] { return Update(type, szDomain); });
}
