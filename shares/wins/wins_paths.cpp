// Files of the domain functions.
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <string.h>
#include <unistd.h>

#include <vector>

#include "vlib/fileutil.h"
#include "vlib/kvfile.h"
#include "vlib/log.h"
#include "vlib/proc.h"
#include "vlib/root.h"
#include "vlib/smbconf.hpp"
#include "vlib/velminfo.h"
#include "vlib/walk.hpp"
#include "wins_int.hpp"

namespace velm {

std::string PrivatePath(const std::string &name)
{
    return vlib::rooted(std::string(VELM_WIN_PRIVATE_DIR) + "/" + name);
}

bool TrustSupported()
{
    if (VLIBCConfSupportCheck("supporttrustdomain") == 1)
        return true;
    VLIB_ERR(VELM_ERR_NO_TRUST_SUPPORT);
    return false;
}

int SmbConfValue(const char *szKey, size_t cbMax, std::string &value)
{
    value.clear();
    std::vector<vlib::SmbSetting> global;
    const int read = vlib::SmbSectionRead(vlib::rooted(VELM_WIN_SMB_CONF).c_str(), "global", global);
    if (read < 0) {
        VLOG_ERR("smb.conf cannot be read for [%s] [0x%04X]", szKey, VLIBCErrGet());
        return -1;
    }
    const vlib::SmbSetting *setting = read == 1 ? vlib::SmbSettingFind(global, szKey) : nullptr;
    if (!setting || setting->value.empty()) {
        VLIB_ERR(VLIB_ERR_NOT_FOUND);
        return 0;
    }
    /* A value cut to the buffer would be another one. */
    if (setting->value.size() >= cbMax) {
        VLOG_ERR("[%s] of smb.conf is longer than %zu bytes", szKey, cbMax - 1);
        VLIB_ERR(VLIB_ERR_BUFFER_SMALL);
        return -1;
    }
    value = setting->value;
    return 1;
}

const char *ListPrefix(int type)
{
    return type == VELM_DOMAIN_UG_GROUP ? "domain_group" : "domain_user";
}

std::string BuilderPidFile(int type)
{
    return vlib::rooted(type == VELM_DOMAIN_UG_GROUP ? "/tmp/domain_group.pid"
                                                     : "/tmp/domain_user.pid");
}

bool BuilderRunning(int type)
{
    const std::string path = BuilderPidFile(type);
    /* Only a pid file this system wrote names a builder; anything planted at its name (a
     * FIFO, another user's file naming a live process) is set aside. */
    if (VLIBCFileRootOwnedSetAside(path.c_str()) < 0)
        return false;
    vlib::UniqueFd fd(VLIBCFileRootOwnedOpen(path.c_str(), O_RDONLY, 0));
    int pid = fd.Ok() ? VLIBCProcReadPidFile(vlib::FdPath(fd.Get()).c_str()) : -1;
    if (pid < 0)
        return false;
    if (pid > 0 && (kill(pid, 0) == 0 || errno == EPERM))
        return true;
    VLOG(LOG_WARNING, "%s names no running builder, removed.", path.c_str());
    unlink(path.c_str());
    return false;
}

bool DomainNameUsable(const std::string &domain)
{
    return !domain.empty() && domain.find('/') == std::string::npos;
}

/* The trust file when the appliance is an ADS member and the file exists. */
bool TrustInfoReady(std::string &path)
{
    if (!TrustSupported())
        return false;
    if (VELMWinIsADS() != 1) {
        VLIB_ERR(VLIB_ERR_NOT_FOUND);
        return false;
    }
    path = PrivatePath("trust_domain_info");
    if (!VLIBCFileExist(path.c_str())) {
        VLOG_ERR("trust domain info miss");
        VLIB_ERR(VLIB_ERR_NO_FILE);
        return false;
    }
    return true;
}

/* Copies a value read into a larger buffer only when it fits whole. */
int CopyWhole(const char *szValue, char *szBuf, size_t cbBuf)
{
    size_t len = strlen(szValue);
    if (len >= cbBuf) {
        VLIB_ERR(VLIB_ERR_BUFFER_SMALL);
        return -1;
    }
    memcpy(szBuf, szValue, len + 1);
    return 0;
}

}  // namespace velm
